/*
 * Tests the text forms of the geometry types and enumerations: writing each to a stream, and
 * reading enumerations back by exact name. It also tests that vector length does not overflow int,
 * and Rect_::touches, which reports the side on which another rectangle shares an edge. A helper
 * renders any value through operator<< so that cases compare plain strings.
 */
#include "core/sys/libutils/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace qx::sys::geometry {
namespace {

// Renders a value through its operator<< into a std::string, so the stream's default flags apply.
template <typename T>
std::string print(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

TEST(Geometry, TextForms) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    // Each type has its own separator: a comma for points, 'x' for dimensions, parentheses for
    // vectors, axis letters for Scale, and brackets around a Rect_'s position and size. Unsigned
    // maxima print in full.
    const std::vector<Case> cases = {
        {print(Point_<int>{10, 20}), "10,20"},
        {print(Point_<int>{-3, 0}), "-3,0"},
        {print(Point_<std::uint16_t>{65535, 7}), "65535,7"},
        {print(Point_<double>{1.5, -2}), "1.5,-2"},
        {print(Dimension_<int>{1920, 1080}), "1920x1080"},
        {print(Dimension_<std::uint32_t>{4294967295u, 0}), "4294967295x0"},
        {print(Dimension_<double>{0.5, 2}), "0.5x2"},
        {print(Vector{3, -4}), "(3,-4)"},
        {print(FVector{0.25, 1}), "(0.25,1)"},
        {print(Scale{1.5, 2}), "x1.5,y2"},
        {print(Raster_<int>{1, 2, 3}), "1,2x3"},
        {print(Rect_<int>{0, 0, 640, 480}), "[0,0 640x480]"},
        {print(Rect_<double>{-1.5, 2, 3, 4.25}), "[-1.5,2 3x4.25]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Geometry, NumbersFollowStreamFormatting) {
    std::ostringstream os;
    // The hex flag set on the stream reaches each coordinate, so 255 and 16 print as ff and 10.
    os << std::hex << Point_<int>{255, 16};
    EXPECT_EQ(os.str(), "ff,10");
}

TEST(Geometry, VectorLengthDoesNotOverflow) {
    const int big = std::numeric_limits<int>::max();
    const Vector small{3, -4};
    const FVector unit{0.6, 0.8};
    // Squaring INT_MAX in int would overflow, so the expected sqrt(2) times INT_MAX holds only if
    // length is computed without int arithmetic overflowing.
    const Vector huge{big, big};
    EXPECT_DOUBLE_EQ(small.length(), 5.0);
    EXPECT_DOUBLE_EQ(unit.length(), 1.0);
    EXPECT_DOUBLE_EQ(huge.length(), std::sqrt(2.0) * big);
}

TEST(Geometry, EnumerationsWriteNamesOrUnknown) {
    EXPECT_EQ(print(Rotation::Rotate0), "0");
    EXPECT_EQ(print(Rotation::Rotate270), "270");
    EXPECT_EQ(print(Rotation::DiagonalFlipTLBR), "DiagonalFlipTLBR");
    // Values outside the enumerators, whether above the range or negative, print as a fixed text
    // with the number in parentheses.
    EXPECT_EQ(print(static_cast<Rotation>(8)), "Unknown Enumerator Value (8)");
    EXPECT_EQ(print(static_cast<Rotation>(-1)), "Unknown Enumerator Value (-1)");
    EXPECT_EQ(print(Side::Right), "Right");
    EXPECT_EQ(print(static_cast<Side::Enum>(5)), "Unknown Enumerator Value (5)");
    EXPECT_EQ(print(Alignment::Centre), "Centre");
    EXPECT_EQ(print(static_cast<Alignment::Enum>(6)), "Unknown Enumerator Value (6)");
}

// Reads `text` into an enumeration that held `before`; a failed read keeps `before`.
template <typename E>
void expectRead(const std::string& text, E before, bool succeeds, E after) {
    SCOPED_TRACE("'" + text + "'");
    // The value starts at before, so a failed read can be told apart from a read that stores
    // something.
    E value = before;
    std::istringstream is(text);
    EXPECT_EQ(static_cast<bool>(is >> value), succeeds);
    EXPECT_EQ(value, succeeds ? after : before);
}

TEST(Geometry, EnumerationsReadExactNames) {
    // Leading whitespace is skipped as in any formatted extraction. "45" names no rotation and
    // fails. Matching is case-sensitive, so "centre" fails while "Centre" succeeds.
    expectRead("  180", Rotation::Rotate90, true, Rotation::Rotate180);
    expectRead("DiagonalFlipTRBL", Rotation::Rotate0, true, Rotation::DiagonalFlipTRBL);
    expectRead("45", Rotation::Rotate90, false, Rotation::Rotate90);
    expectRead("centre", Alignment::Top, false, Alignment::Top);
    expectRead("Centre", Alignment::Top, true, Alignment::Centre);
    expectRead("   ", Side::Left, false, Side::Left);
    expectRead("Bottom", Side::Left, true, Side::Bottom);

    Rotation rotation = Rotation::Rotate0;
    std::istringstream words("90 HorizontalFlip");
    // Two reads from one stream: each read takes one word, and the second overwrites the first.
    EXPECT_TRUE(words >> rotation >> rotation);
    EXPECT_EQ(rotation, Rotation::HorizontalFlip);
}

TEST(Geometry, RectTouches) {
    struct Case {
        std::string name;
        Rect_<int> self;
        Rect_<int> other;
        Side::Enum expected;
    };
    const Rect_<int> square{0, 0, 10, 10};
    // Edges that only meet on the shared line count as touching. The right neighbour starts at x
    // 10, exactly where the square's right edge lies.
    const std::vector<Case> cases = {
        {"right neighbour", square, {10, 5, 10, 10}, Side::Right},
        {"below", square, {0, 10, 5, 5}, Side::Bottom},
        {"left neighbour", square, {-4, -3, 4, 5}, Side::Left},
        {"above", square, {9, -2, 8, 2}, Side::Top},
        // this.x == other.right and this.y == other.bottom: the left test decides.
        {"corner only", square, {-5, -5, 5, 5}, Side::None},
        {"right edge, no vertical overlap", square, {10, 10, 3, 3}, Side::None},
        {"apart", square, {20, 20, 5, 5}, Side::None},
        {"overlapping", square, {5, 5, 10, 10}, Side::None},
        {"far edges sum past int range", {2147483000, 0, 647, 10}, {2147483647, 0, 647, 10}, Side::Right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.self.touches(c.other), c.expected);
    }
}

TEST(Geometry, DoubleRectTouchesOnExactEdges) {
    const Rect_<double> a{0, 0, 1.5, 1};
    EXPECT_EQ(a.touches({1.5, 0.5, 1, 1}), Side::Right);
    // Edges must be exactly equal: a gap of 1e-7 is enough to give None.
    EXPECT_EQ(a.touches({1.5000001, 0.5, 1, 1}), Side::None);
    // A NaN coordinate compares unequal to every edge, so nothing touches.
    EXPECT_EQ(a.touches({std::nan(""), 0, 1, 1}), Side::None);
}

} // namespace
} // namespace qx::sys::geometry
