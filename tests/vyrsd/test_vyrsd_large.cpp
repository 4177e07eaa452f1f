// vyrsd on a sparse file past 4 GiB (ctest label "large"): the offsets it
// prints are exact in 64 bits, and the molecules past the boundary are shown
// and copied from them, plain and through a pipe.
#include <string>
#include <vector>

#include "large_files.hpp"
#include "vyrsd_fixture.hpp"

namespace vyrsdtest {
namespace {

using vyrtest::LargeFile;
using vyrtest::Layout;

class VyrsdLarge : public vyrtest::LargeFiles {};

TEST_F(VyrsdLarge, OffsetsPastFourGiB) {
    Layout layout = vyrtest::past_four_gib();
    LargeFile file(dir_, layout.size, layout.pieces);
    std::string index = "molecule\toffset\n";
    for (size_t k = 0; k + 1 < layout.offsets.size(); ++k) {
        index += std::to_string(k + 1) + "\t" + std::to_string(layout.offsets[k]) + "\n";
    }
    const std::string last = std::to_string(layout.names.size());
    const std::string count = last + "\tlarge.sdf\n";
    Result indexed = run_vyrsd(dir_.path(), {"index", "large.sdf"});
    EXPECT_EQ(indexed.out, index);
    EXPECT_EQ(indexed.status, 0);
    EXPECT_EQ(run_vyrsd(dir_.path(), {"count", "-j", "2", "large.sdf"}).out, count);
    Result shown = run_vyrsd(dir_.path(), {"show", "large.sdf", last});
    EXPECT_EQ(shown.out.substr(0, shown.out.find("\nname")),
              "molecule\t" + last + "\noffset\t" + std::to_string(layout.offsets.end()[-2]));
    EXPECT_EQ(run_vyrsd(dir_.path(), {"extract", "large.sdf", last, "-o", "-"}).out,
              vyrtest::record("last"));
    EXPECT_EQ(
        run_vyrsd(dir_.path(), {"table", "large.sdf", "--fields", "ID"}).out,
        "molecule,name,ID\n1,first,first\n" +
            [&] {
                std::string rows;
                for (size_t k = 1; k + 1 < layout.names.size(); ++k) {
                    rows += std::to_string(k + 1) + ",filler,\n";
                }
                return rows;
            }() +
            last + ",last,last\n");
}

}  // namespace
}  // namespace vyrsdtest
