/*
 * Moves an EDID's raw bytes to and from a binary file and a hexadecimal text, and builds a file
 * name from the monitor name, monitor id and tile index. Both readers fill a zeroed MAX_LENGTH
 * buffer and pass it to the EDID constructor, together with the number of bytes actually obtained.
 * NibbleToAscii encodes the hex text. AsciiToNibble decodes it, but only after readFromHexString
 * has checked the length and every character. Name parts pass through orDefault and fileNameSafe,
 * so empty or odd monitor strings still give a name.
 */
#include "core/sys/display/EdidSerialiser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>


namespace qx::sys {

namespace {

using EdidConstants::BLOCK_SIZE;
using EdidConstants::MAX_LENGTH;

constexpr char DIGITS[] = "0123456789ABCDEF";
constexpr char REPLACEMENT = '#';
constexpr char DELETE = 0x7F;
constexpr std::string_view REFUSED_BY_FILE_SYSTEMS = "\\/:*?\"<>";
constexpr const char* EXTENSION = ".edid";

// Closes the file when the handle leaves scope, also when the EDID constructor throws. writeToFile
// closes by hand instead, because it needs the result of fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes from 0x80 up count as control characters too: names are taken byte by
// byte from the EDID, and such bytes are no text of a known encoding.
std::string fileNameSafe(std::string text) {
    std::replace_if(
        text.begin(), text.end(),
        [](char c) {
            // The signed cast turns bytes from 0x80 up negative, so they fall under the below-0x20
            // test whatever the signedness of char.
            return static_cast<std::int8_t>(c) < 0x20 || c == DELETE ||
                   REFUSED_BY_FILE_SYSTEMS.find(c) != std::string_view::npos;
        },
        REPLACEMENT);
    return text;
}

std::string orDefault(std::string const& text, const char* fallback) { return text.empty() ? fallback : text; }

} // namespace

bool EdidSerialiser::writeToFile(EDID const& edid, std::string const& fileName) {
    if (edid.getLength() == 0) {
        return false;
    }
    // "wb" truncates an existing file. A short fwrite makes the result false but leaves the partly
    // written file in place.
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const auto length = static_cast<std::size_t>(edid.getLength());
    const bool written = std::fwrite(edid.raw.data(), 1, length, file) == length;
    // A full disk may show only when the buffered bytes are flushed by the close.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool EdidSerialiser::readFromFile(EDID& edid, std::string const& fileName) {
    const File file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        return false;
    }
    std::array<std::uint8_t, MAX_LENGTH> bytes{};
    // Bytes past MAX_LENGTH are never read, and a read error is not told apart from a short file:
    // the EDID gets whatever count arrived.
    const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
    edid = EDID(bytes.data(), count);
    return true;
}

void EdidSerialiser::writeToHexString(EDID const& edid, std::string& text) {
    text.clear();
    const auto length = static_cast<std::size_t>(edid.getLength());
    // Two digits per byte, high nibble first: 0x3A becomes "3A".
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        text += NibbleToAscii(static_cast<std::uint8_t>(edid.raw[i] >> 4));
        text += NibbleToAscii(static_cast<std::uint8_t>(edid.raw[i] & 0x0F));
    }
}

bool EdidSerialiser::readFromHexString(EDID& edid, std::string const& text) {
    const std::size_t length = text.size() / 2;
    // All checks come before decoding, because AsciiToNibble rejects nothing. For example, 256
    // digits pass as 128 bytes, while 255 fail on parity.
    const bool lengthFits = text.size() % 2 == 0 && length >= BLOCK_SIZE && length <= MAX_LENGTH;
    if (!lengthFits || !std::all_of(text.begin(), text.end(), isHexDigit)) {
        edid = EDID();
        return false;
    }
    std::array<std::uint8_t, MAX_LENGTH> bytes{};
    for (std::size_t i = 0; i < length; ++i) {
        // "a7" gives 10 << 4 | 7 = 0xA7.
        bytes[i] = static_cast<std::uint8_t>(AsciiToNibble(text[2 * i]) << 4 | (AsciiToNibble(text[2 * i + 1]) & 0x0F));
    }
    edid = EDID(bytes.data(), length);
    return true;
}

std::string EdidSerialiser::getFileName(EDID const& edid) {
    if (edid.getLength() == 0) {
        return std::string("zero") + EXTENSION;
    }
    std::string name = fileNameSafe(orDefault(edid.getMonitorName(), "noName")) + "_" +
                       fileNameSafe(orDefault(edid.getMonitorId().toString(), "noID"));
    const MonitorTileSpecification tile = edid.getMonitorTileSpecification();
    if (!(tile == NO_TILING_INFORMATION)) {
        name += "_" + fileNameSafe(std::to_string(tile.index.x) + "x" + std::to_string(tile.index.y));
    }
    return name + EXTENSION;
}

std::uint8_t AsciiToNibble(char c) {
    const auto value = static_cast<std::int8_t>(c);
    // Three ranges in ASCII order: values below ':' are digits ('7' - 0x30 = 7), values below '['
    // are upper case ('F' - 0x37 = 15), and the rest are taken as lower case ('f' - 0x57 = 15).
    if (value < ':') {
        return static_cast<std::uint8_t>(value - 0x30);
    }
    if (value < '[') {
        return static_cast<std::uint8_t>(value - 0x37);
    }
    return static_cast<std::uint8_t>(value - 0x57);
}

char NibbleToAscii(std::uint8_t value) {
    // Checked first because DIGITS holds only sixteen digits to index.
    if (value > 0x0F) {
        throw std::invalid_argument("Not a hexadecimal digit value: " + std::to_string(value));
    }
    return DIGITS[value];
}

} // namespace qx::sys
