// check: read every molecule; report each that fails or causes messages.
#include <cstdio>
#include <string_view>

#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "sd_file.hpp"
#include "text.hpp"

namespace vyrsd {

int run_check(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no);
    Wanted wanted(file.fields());
    int failed = 0;
    int with_messages = 0;
    int read = 0;
    Molecule molecule;
    for (int i = 0; i < file.count(); ++i) {
        if (interrupt_requested()) break;
        g_progress.reading(i + 1, file.count());
        MessageCapture capture;
        bool ok = file.read(i, molecule, wanted);
        ++read;
        if (ok && capture.messages().empty()) continue;
        g_progress.clear();
        (ok ? with_messages : failed) += 1;
        std::printf("molecule %d at offset %d: %s\n", i + 1, file.offset(i),
                    ok ? "read with messages" : "failed");
        for (const std::string &message : capture.messages()) {
            std::string_view text = message;
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            std::printf("  %s\n", printable(text).c_str());
        }
    }
    g_progress.clear();
    std::printf("%d molecules read: %d failed, %d with messages\n", read, failed, with_messages);
    if (file.partial() || interrupt_requested()) return interrupted();
    return failed ? exit_failure : 0;
}

}  // namespace vyrsd
