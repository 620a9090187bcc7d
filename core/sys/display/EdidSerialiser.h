#pragma once

#include <cstdint>
#include <string>

#include "core/sys/display/edid.h"

namespace qx::sys {

// An EDID to and from a binary file of its raw bytes and a text of hexadecimal
// digits (two per byte, high digit first, no separators), and the file name an
// EDID is best stored under.
class EdidSerialiser {
public:
    // False without touching the file system for an empty EDID, and when the
    // file cannot be opened, written in full or closed cleanly.
    [[nodiscard]] static bool writeToFile(EDID const& edid, std::string const& fileName);
    // At most the first 1024 bytes. False, with the EDID unchanged, when the file
    // cannot be opened; fewer than 128 bytes throw std::runtime_error and also
    // leave it unchanged.
    [[nodiscard]] static bool readFromFile(EDID& edid, std::string const& fileName);
    // Upper-case digits; empty for an empty EDID.
    static void writeToHexString(EDID const& edid, std::string& text);
    // Either case. A text of odd length, of other than 128 to 1024 bytes or with a
    // character that is not a hexadecimal digit empties the EDID and gives false.
    [[nodiscard]] static bool readFromHexString(EDID& edid, std::string const& text);
    // "name_id[_XxY].edid" from the monitor name, the monitor id and the tile
    // index, with characters that a file system may refuse replaced by '#';
    // "zero.edid" for an empty EDID.
    [[nodiscard]] static std::string getFileName(EDID const& edid);
};

// The value of a hexadecimal digit of either case. Other characters are not
// refused: they give values outside 0 to 15 ('G' gives 16).
[[nodiscard]] std::uint8_t AsciiToNibble(char c);
// The upper-case digit of a value 0 to 15; other values throw std::invalid_argument.
[[nodiscard]] char NibbleToAscii(std::uint8_t value);

} // namespace qx::sys
