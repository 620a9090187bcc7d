/*
 * Converts between bytes or unsigned integers and upper-case hex text. The writers fill a preset
 * string of '0's, four bits at a time. The readers map each character through HexCharToNibble.
 * Byte-pair decoding counts a bad character as 0, while the numeric parsers reject it with
 * std::invalid_argument.
 */
#include "core/sys/libutils/HexConversions.h"

#include <cctype>
#include <stdexcept>

namespace qx::sys {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

template <typename T>
std::string fixedWidthHex(T value)
{
    // Two digits per byte: for a uint16 of 0x2A the loop writes 'A' at index 3 and '2' at index 2,
    // leaving "002A".
    constexpr std::size_t digits = sizeof(T) * 2;
    std::string text(digits, '0');
    for (std::size_t i = digits; i-- > 0;) {
        text[i] = nibbleToHexChar(static_cast<std::uint8_t>(value & 0x0F));
        // The shift promotes an 8- or 16-bit value to int, and the cast returns it to T for the
        // next mask.
        value = static_cast<T>(value >> 4);
    }
    return text;
}

// isxdigit only accepts values of unsigned char (or EOF); a plain char of
// 0x80 and above would be negative.
bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

template <typename T>
T parseHexNumber(const std::string& text, const char* tooLong, const char* invalidDigit)
{
    // Checking the length first means at most sizeof(T)*2 digits are shifted in, so no digit is
    // lost off the top: "FFFF" fits a uint16, while "10000" throws.
    if (text.size() > sizeof(T) * 2) {
        throw std::invalid_argument(tooLong);
    }
    T value = 0;
    for (char c : text) {
        if (!isHexDigit(c)) {
            throw std::invalid_argument(invalidDigit);
        }
        // Each digit shifts the value up one nibble: "1A" gives 0x1, then 0x1A.
        value = static_cast<T>((value << 4) | HexCharToNibble(c));
    }
    return value;
}

} // namespace

char nibbleToHexChar(std::uint8_t value)
{
    return HEX_DIGITS[value & 0x0F];
}

char LowNibbleToHexChar(std::uint8_t value)
{
    return nibbleToHexChar(value);
}

char HighNibbleToHexChar(std::uint8_t value)
{
    return nibbleToHexChar(static_cast<std::uint8_t>(value >> 4));
}

std::uint8_t HexCharToNibble(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return static_cast<std::uint8_t>(digit - '0');
    }
    if (digit >= 'a' && digit <= 'f') {
        return static_cast<std::uint8_t>(digit - 'a' + 10);
    }
    if (digit >= 'A' && digit <= 'F') {
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    }
    // Any other character, including a sign or white space, maps to 0 instead of failing.
    return 0;
}

std::uint8_t HexCharToLowNibble(char digit)
{
    return HexCharToNibble(digit);
}

std::uint8_t HexCharToHighNibble(char digit)
{
    return static_cast<std::uint8_t>(HexCharToNibble(digit) << 4);
}

std::uint8_t HexCharsToByte(char high, char low)
{
    return static_cast<std::uint8_t>(HexCharToHighNibble(high) | HexCharToLowNibble(low));
}

void ByteToHexChars(std::uint8_t value, char* out)
{
    out[0] = HighNibbleToHexChar(value);
    out[1] = LowNibbleToHexChar(value);
}

std::string ByteToHexString(std::uint8_t value)
{
    return fixedWidthHex(value);
}

std::string U8ToHexString(std::uint8_t value)
{
    return fixedWidthHex(value);
}

std::string U16ToHexString(std::uint16_t value)
{
    return fixedWidthHex(value);
}

std::string U32ToHexString(std::uint32_t value)
{
    return fixedWidthHex(value);
}

std::string U64ToHexString(std::uint64_t value)
{
    return fixedWidthHex(value);
}

std::string PointerToHexString(const void* pointer)
{
    // The address goes through uintptr_t to 64 bits, so on a 32-bit build the first 8 digits are
    // '0'.
    return U64ToHexString(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

std::string BytesToHexString(const std::vector<std::uint8_t>& bytes)
{
    return BytesToHexString(bytes.data(), bytes.size());
}

std::string BytesToHexString(const std::uint8_t* bytes, std::size_t length)
{
    // The string is preset to 2*length characters and each pair is overwritten in place. A length
    // of 0 gives the empty string and reads no byte.
    std::string text(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        ByteToHexChars(bytes[i], &text[i * 2]);
    }
    return text;
}

std::vector<std::uint8_t> HexStringToBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    if (text.size() % 2 != 0) {
        return bytes;
    }
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // i+1 stays inside the text because the length is even.
        bytes.push_back(HexCharsToByte(text[i], text[i + 1]));
    }
    return bytes;
}

std::uint16_t HexStringToU16(const std::string& text)
{
    return parseHexNumber<std::uint16_t>(text, "String passed to HexStringToU16 is too long",
                                         "Invalid hex digit in HexStringToU16");
}

std::uint32_t HexStringToU32(const std::string& text)
{
    return parseHexNumber<std::uint32_t>(text, "String passed to HexStringToU32 is too long",
                                         "Invalid hex digit in HexStringToU32");
}

} // namespace qx::sys
