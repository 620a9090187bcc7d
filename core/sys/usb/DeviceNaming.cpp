/*
 * Builds host names and device names from a USB product id and serial number, and reads a product
 * id back out of a device name. Each serial is first narrowed: it is cut at its first NUL and
 * every byte from 0x7F up becomes '?'. The lower-case four-digit hex product id plus '-' is then
 * put in front, unless the narrowed serial already starts with that prefix in any letter case.
 * Host names compare letters through the C locale, while device names use the global C++ locale
 * and add "USB_" at the front.
 */
#include "core/sys/usb/DeviceNaming.h"

#include <cctype>
#include <cstddef>
#include <locale>
#include <string_view>

namespace qx::sys::usb {
namespace {

constexpr std::string_view USB_PREFIX = "USB_";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Digits in lower case with leading zeros, most significant first.
std::string Hex4(std::uint16_t value)
{
    // Starts as "0000" and puts nibble i, counted from the least significant, at position 3 - i:
    // 0x1A2B gives "1a2b" and 0xF gives "000f".
    std::string text(4, '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[text.size() - 1 - i] = HEX_DIGITS[(value >> (4 * i)) & 0xF];
    }
    return text;
}

std::string Decimal3(std::uint8_t value)
{
    // A uint8_t is at most 255, so three digits always fit: 7 gives "007".
    return {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
            static_cast<char>('0' + value % 10)};
}

std::string ProductIdPrefix(std::uint16_t productId)
{
    return Hex4(productId) + '-';
}

char CUpper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Uses the global C++ locale in force at the time of the call, so it can differ from CUpper.
char LocaleUpper(char c)
{
    return std::toupper(c, std::locale());
}

template <typename Upper>
bool StartsWithInUpperCase(std::string_view text, std::string_view prefix, Upper upper)
{
    // Also keeps text[i] below within bounds.
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Both sides are upper-cased, so a serial starting "1A2B-" matches the prefix "1a2b-".
        if (upper(text[i]) != upper(prefix[i])) {
            return false;
        }
    }
    return true;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a character that is not a hex digit; GetProductIdFromDeviceId stops reading there.
    return -1;
}

} // namespace

std::string USBSerialNumberToNarrowString(const std::string& serial)
{
    std::string narrow;
    narrow.reserve(serial.size());
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes after an embedded NUL are dropped, even though std::string holds them.
        if (byte == 0) {
            break;
        }
        narrow += byte >= 0x7F ? '?' : c;
    }
    return narrow;
}

std::string GetHostNameFromUSBSerialNumber(std::uint16_t /*vendorId*/, std::uint16_t productId,
                                           std::uint8_t deviceNumber, const std::string& serial)
{
    // Product id 0x1a2b with device 5 gives "1a2b---#005". A serial made of only a NUL is not
    // empty, so it gives "1a2b-" instead.
    if (serial.empty()) {
        return Hex4(productId) + "---#" + Decimal3(deviceNumber);
    }
    const std::string narrow = USBSerialNumberToNarrowString(serial);
    const std::string prefix = ProductIdPrefix(productId);
    // With product id 0x1a2b, the serial "1A2B-XY" is kept as it is, and "XY" becomes "1a2b-XY".
    return StartsWithInUpperCase(narrow, prefix, CUpper) ? narrow : prefix + narrow;
}

std::uint32_t GetProductIdFromDeviceId(const std::string& deviceId)
{
    constexpr std::size_t FIRST = USB_PREFIX.size();
    constexpr std::size_t DIGITS = 4;
    if (deviceId.find(USB_PREFIX) == std::string::npos || deviceId.size() < FIRST + DIGITS) {
        return 0;
    }
    // Always positions 4 to 7, wherever "USB_" was found; reading stops at the
    // first character that is not a hexadecimal digit.
    std::uint32_t value = 0;
    for (std::size_t i = FIRST; i < FIRST + DIGITS; ++i) {
        const int digit = HexDigitValue(deviceId[i]);
        if (digit < 0) {
            break;
        }
        // For "USB_1a2b-XY" the value grows 0x1, 0x1a, 0x1a2, 0x1a2b, so four digits never exceed
        // 0xFFFF.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

bool hasPrefix(const std::string& text, const std::string& prefix)
{
    return StartsWithInUpperCase(text, prefix, CUpper);
}

std::string MakeDeviceName(std::uint16_t productId, const std::string& serial)
{
    const std::string prefix = ProductIdPrefix(productId);
    const std::string narrow = USBSerialNumberToNarrowString(serial);
    // A serial number that already carries the product id keeps its own letter case.
    if (StartsWithInUpperCase(narrow, prefix, LocaleUpper)) {
        // Product id 0x1a2b and serial "XY" give "USB_1a2b-XY", which GetProductIdFromDeviceId
        // reads back as 0x1a2b.
        return std::string(USB_PREFIX) + narrow;
    }
    return std::string(USB_PREFIX) + prefix + narrow;
}

} // namespace qx::sys::usb
