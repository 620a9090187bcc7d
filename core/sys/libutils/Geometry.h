#pragma once

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <type_traits>

namespace qx::sys::geometry {

template <typename T>
struct Point_ {
    T x{};
    T y{};
    bool operator==(const Point_&) const = default;
};

template <typename T>
struct Dimension_ {
    T width{};
    T height{};
    bool operator==(const Dimension_&) const = default;
};

template <typename T>
struct Vector_ {
    T x{};
    T y{};
    bool operator==(const Vector_&) const = default;

    // Members go to double before squaring, so integer vectors cannot overflow.
    [[nodiscard]] double length() const {
        const auto dx = static_cast<double>(x);
        const auto dy = static_cast<double>(y);
        return std::sqrt(dx * dx + dy * dy);
    }
};

using Vector = Vector_<std::int32_t>;
using FVector = Vector_<double>;

struct Scale {
    double x{};
    double y{};
    bool operator==(const Scale&) const = default;
};

template <typename T>
struct Raster_ {
    T first{};
    T second{};
    T third{};
    bool operator==(const Raster_&) const = default;
};

enum class Rotation : std::int32_t {
    Rotate0 = 0,
    Rotate90 = 1,
    Rotate180 = 2,
    Rotate270 = 3,
    HorizontalFlip = 4,
    VerticalFlip = 5,
    DiagonalFlipTRBL = 6,
    DiagonalFlipTLBR = 7,
};

std::ostream& operator<<(std::ostream& os, Rotation value);
std::istream& operator>>(std::istream& is, Rotation& value);

namespace Side {
enum Enum : std::int32_t { None = 0, Top = 1, Bottom = 2, Left = 3, Right = 4 };
std::ostream& operator<<(std::ostream& os, Enum value);
std::istream& operator>>(std::istream& is, Enum& value);
} // namespace Side

// A struct rather than a namespace, so that argument-dependent lookup finds the stream
// operators below in this namespace.
struct Alignment {
    enum Enum : std::int32_t { None = 0, Top = 1, Bottom = 2, Left = 3, Right = 4, Centre = 5 };
};

std::ostream& operator<<(std::ostream& os, Alignment::Enum value);
std::istream& operator>>(std::istream& is, Alignment::Enum& value);

template <typename T>
struct Rect_ {
    T x{};
    T y{};
    T width{};
    T height{};
    bool operator==(const Rect_&) const = default;

    // The side of this rectangle that `other` lies against. The edge tests run left,
    // right, top, bottom and the first edge that matches decides, so two rectangles
    // that share only a corner give None. Exact equality, also for doubles.
    [[nodiscard]] Side::Enum touches(const Rect_& other) const {
        // Edges of integer rectangles are summed in 64 bits so that no edge overflows.
        using Edge = std::conditional_t<std::is_integral_v<T>, std::int64_t, T>;
        const Edge left = x;
        const Edge top = y;
        const Edge right = left + Edge{width};
        const Edge bottom = top + Edge{height};
        const Edge otherLeft = other.x;
        const Edge otherTop = other.y;
        const Edge otherRight = otherLeft + Edge{other.width};
        const Edge otherBottom = otherTop + Edge{other.height};
        const bool overlapX = otherLeft < right && left < otherRight;
        const bool overlapY = otherTop < bottom && top < otherBottom;
        if (left == otherRight) {
            return overlapY ? Side::Left : Side::None;
        }
        if (right == otherLeft) {
            return overlapY ? Side::Right : Side::None;
        }
        if (top == otherBottom) {
            return overlapX ? Side::Top : Side::None;
        }
        if (bottom == otherTop) {
            return overlapX ? Side::Bottom : Side::None;
        }
        return Side::None;
    }
};

namespace detail {
// Members print as numbers, never as characters, whatever their width.
template <typename T>
auto number(T value) {
    if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(int)) {
        return +value;
    } else {
        return value;
    }
}
} // namespace detail

// 10,20
template <typename T>
std::ostream& operator<<(std::ostream& os, const Point_<T>& p) {
    return os << detail::number(p.x) << ',' << detail::number(p.y);
}

// 1920x1080
template <typename T>
std::ostream& operator<<(std::ostream& os, const Dimension_<T>& d) {
    return os << detail::number(d.width) << 'x' << detail::number(d.height);
}

// (3,-4)
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vector_<T>& v) {
    return os << '(' << detail::number(v.x) << ',' << detail::number(v.y) << ')';
}

// x1.5,y2
std::ostream& operator<<(std::ostream& os, const Scale& s);

// 1,2x3
template <typename T>
std::ostream& operator<<(std::ostream& os, const Raster_<T>& r) {
    return os << detail::number(r.first) << ',' << detail::number(r.second) << 'x' << detail::number(r.third);
}

// [0,0 640x480]
template <typename T>
std::ostream& operator<<(std::ostream& os, const Rect_<T>& r) {
    return os << '[' << detail::number(r.x) << ',' << detail::number(r.y) << ' ' << detail::number(r.width) << 'x'
              << detail::number(r.height) << ']';
}

} // namespace qx::sys::geometry
