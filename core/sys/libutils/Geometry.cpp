/*
 * Gives the text forms of the geometry enumerations and of Scale. Each enumeration is streamed by
 * the shared enumeration helpers with a table of names listed in the order of its enumerator
 * values, 0, 1, 2 and so on. Reordering a table would therefore change which name belongs to which
 * value.
 */
#include "core/sys/libutils/Geometry.h"

#include "core/sys/libutils/Enumeration.h"

namespace qx::sys::geometry {

namespace {

constexpr const char* ROTATION_NAMES[] = {
    "0", "90", "180", "270", "HorizontalFlip", "VerticalFlip", "DiagonalFlipTRBL", "DiagonalFlipTLBR",
};

constexpr const char* SIDE_NAMES[] = {"None", "Top", "Bottom", "Left", "Right"};

constexpr const char* ALIGNMENT_NAMES[] = {"None", "Top", "Bottom", "Left", "Right", "Centre"};

} // namespace

std::ostream& operator<<(std::ostream& os, Rotation value) {
    return enumeration::StreamOut(os, ROTATION_NAMES, value);
}

std::istream& operator>>(std::istream& is, Rotation& value) {
    return enumeration::StreamIn(is, ROTATION_NAMES, value);
}

// Side's operators are defined inside the Side namespace, where they are declared, so lookup finds
// them for Side::Enum.
std::ostream& Side::operator<<(std::ostream& os, Side::Enum value) {
    return enumeration::StreamOut(os, SIDE_NAMES, value);
}

std::istream& Side::operator>>(std::istream& is, Side::Enum& value) {
    return enumeration::StreamIn(is, SIDE_NAMES, value);
}

std::ostream& operator<<(std::ostream& os, Alignment::Enum value) {
    return enumeration::StreamOut(os, ALIGNMENT_NAMES, value);
}

std::istream& operator>>(std::istream& is, Alignment::Enum& value) {
    return enumeration::StreamIn(is, ALIGNMENT_NAMES, value);
}

std::ostream& operator<<(std::ostream& os, const Scale& s) {
    return os << 'x' << s.x << ",y" << s.y;
}

} // namespace qx::sys::geometry
