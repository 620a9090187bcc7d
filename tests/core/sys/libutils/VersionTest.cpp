/*
 * Checks that Version orders its three parts as numbers, from the first part to the last. It also
 * checks that Version prints as dotted decimals whatever the stream's base, and that the two
 * product version constants agree with each other.
 */
#include "core/sys/libutils/Version.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys {
namespace {

TEST(Version, ComparesPartsAsNumbersInOrder) {
    struct Case {
        Version left;
        Version right;
        bool less;
        bool equal;
    };
    // {1,2,3} before {1,10,0} shows numeric rather than text order. {1,255,255} before {2,0,0}
    // shows that an earlier part outranks all later ones. Version() equals {0,0,0}.
    const std::vector<Case> cases = {
        {{1, 2, 3}, {1, 10, 0}, true, false},
        {{2, 0, 0}, {1, 255, 255}, false, false},
        {{1, 255, 255}, {2, 0, 0}, true, false},
        {{1, 2, 3}, {1, 2, 4}, true, false},
        {{1, 2, 200}, {1, 3, 0}, true, false},
        {{4, 5, 6}, {4, 5, 6}, false, true},
        {{0, 0, 0}, Version(), false, true},
    };
    for (auto const& c : cases) {
        std::ostringstream name;
        name << c.left << " vs " << c.right;
        SCOPED_TRACE(name.str());
        EXPECT_EQ(c.less, c.left < c.right);
        EXPECT_EQ(c.equal, c.left == c.right);
        EXPECT_EQ(!c.equal, c.left != c.right);
    }
}

TEST(Version, PrintsPartsAsDecimalNumbers) {
    std::ostringstream os;
    // Under std::hex, 16 and 255 would print as 10 and ff; the expected text keeps them decimal.
    os << Version(200, 0, 255) << ' ' << Version(10, 3, 0) << std::hex << ' ' << Version(16, 0, 255);
    EXPECT_EQ("200.0.255 10.3.0 16.0.255", os.str());
}

TEST(Version, ProductVersionIs6360) {
    EXPECT_EQ((std::array<std::int32_t, 4>{6, 3, 6, 0}), ProductVersion);
    EXPECT_EQ("6.3.6.0", DotDecimalVersionNumber);
}

} // namespace
} // namespace qx::sys
