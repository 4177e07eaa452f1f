// Runs a fuzz target over files and directories of inputs, so that the seed
// corpus and the regression inputs run as ordinary tests in builds without
// libFuzzer (gcc, mingw). Portable C++ only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool run_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "running %s (%lu bytes)\n", path.string().c_str(),
                 static_cast<unsigned long>(bytes.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()),
                           static_cast<unsigned long>(bytes.size()));
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path argument(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(argument)) {
            for (const auto &entry : std::filesystem::directory_iterator(argument)) {
                // Dot files keep empty directories in version control.
                bool hidden = entry.path().filename().string().rfind('.', 0) == 0;
                if (entry.is_regular_file() && !hidden) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());  // the same order on every system
        } else {
            files.push_back(argument);
        }
        for (const auto &file : files) {
            if (!run_file(file)) return 1;
            ++inputs;
        }
    }
    if (inputs == 0) {
        std::fprintf(stderr, "no inputs given\n");
        return 1;
    }
    std::fprintf(stderr, "%lu inputs ran clean\n", static_cast<unsigned long>(inputs));
    return 0;
}
