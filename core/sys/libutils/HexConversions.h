#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Hexadecimal digits and numbers. Output always uses the upper-case digits
// "0123456789ABCDEF", all digits of the width, no base prefix; input accepts
// '0'-'9', 'a'-'f' and 'A'-'F'.
namespace qx::sys {

// Digit of the low four bits of the byte.
[[nodiscard]] char nibbleToHexChar(std::uint8_t value);
[[nodiscard]] char LowNibbleToHexChar(std::uint8_t value);
// Digit of the high four bits of the byte.
[[nodiscard]] char HighNibbleToHexChar(std::uint8_t value);

// Value 0-15 of a digit; 0 for any other character.
[[nodiscard]] std::uint8_t HexCharToNibble(char digit);
[[nodiscard]] std::uint8_t HexCharToLowNibble(char digit);
// Value of a digit shifted left by four (0x00-0xF0); 0 for any other character.
[[nodiscard]] std::uint8_t HexCharToHighNibble(char digit);
// high * 16 + low; an invalid character counts as 0.
[[nodiscard]] std::uint8_t HexCharsToByte(char high, char low);

// Writes the high and the low digit to out[0] and out[1]; no terminator.
void ByteToHexChars(std::uint8_t value, char* out);

[[nodiscard]] std::string ByteToHexString(std::uint8_t value);
[[nodiscard]] std::string U8ToHexString(std::uint8_t value);
[[nodiscard]] std::string U16ToHexString(std::uint16_t value);
[[nodiscard]] std::string U32ToHexString(std::uint32_t value);
[[nodiscard]] std::string U64ToHexString(std::uint64_t value);
// 16 digits of the address value.
[[nodiscard]] std::string PointerToHexString(const void* pointer);

// Two digits per byte, in order, no separators.
[[nodiscard]] std::string BytesToHexString(const std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::string BytesToHexString(const std::uint8_t* bytes, std::size_t length);

// One byte per pair of characters, first character the high nibble; a
// character that is not a digit counts as 0. An odd length gives no bytes.
[[nodiscard]] std::vector<std::uint8_t> HexStringToBytes(const std::string& text);

// Up to 4 (8) digits, most significant first; the empty text gives 0.
// Throw std::invalid_argument when the text is too long or holds a character
// that is not a digit (no prefix, no white space).
[[nodiscard]] std::uint16_t HexStringToU16(const std::string& text);
[[nodiscard]] std::uint32_t HexStringToU32(const std::string& text);

} // namespace qx::sys
