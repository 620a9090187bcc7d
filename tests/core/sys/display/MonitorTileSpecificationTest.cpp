/*
 * Checks the one-line text form of MonitorTileSpecification. It also checks that
 * NO_TILING_INFORMATION equals only the specification whose index, tile counts and size are all
 * zero, whose topology id is empty and whose fit flag is false.
 */
#include "core/sys/display/MonitorTileSpecification.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys {
namespace {

TEST(MonitorTileSpecification, PrintsOnOneLine) {
    // The arguments are tile index, total tiles, tile size in pixels, topology id, and whether one
    // tile can fit the entire display.
    const MonitorTileSpecification right({1, 0}, {2, 1}, {1920, 2160}, "ABC_1234_56789", false);
    std::ostringstream os;
    os << right;
    EXPECT_EQ("MonitorTileSpecification: topologyIdABC_1234_56789; can fit entire display: 0; index 1,0; "
              "total tiles 2x1; dimension 1920x2160",
              os.str());
}

TEST(MonitorTileSpecification, NoTilingEqualsOnlyTheEmptySpecification) {
    EXPECT_EQ(NO_TILING_INFORMATION, MonitorTileSpecification({0, 0}, {0, 0}, {0, 0}, "", false));
    // Each entry changes exactly one component. An id made of a single NUL still differs from the
    // empty id, because std::string comparison covers embedded NULs.
    const std::vector<MonitorTileSpecification> differing = {
        {{1, 0}, {0, 0}, {0, 0}, "", false},  {{0, 1}, {0, 0}, {0, 0}, "", false},
        {{0, 0}, {1, 0}, {0, 0}, "", false},  {{0, 0}, {0, 1}, {0, 0}, "", false},
        {{0, 0}, {0, 0}, {1, 0}, "", false},  {{0, 0}, {0, 0}, {0, 1}, "", false},
        {{0, 0}, {0, 0}, {0, 0}, "A", false}, {{0, 0}, {0, 0}, {0, 0}, std::string(1, '\0'), false},
        {{0, 0}, {0, 0}, {0, 0}, "", true},
    };
    for (std::size_t i = 0; i < differing.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(NO_TILING_INFORMATION == differing[i]);
    }
}

} // namespace
} // namespace qx::sys
