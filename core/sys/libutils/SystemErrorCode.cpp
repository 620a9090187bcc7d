/*
 * Turns an errno value into text through the GNU strerror_r, which fills the buffer or returns a
 * static string. toString puts a zero-padded hex form before that text, SystemErrorText returns
 * the text alone, and the exception's wwhat uses the full form.
 */
#include "core/sys/libutils/SystemErrorCode.h"

#include <cstring>
#include <iomanip>

#include "core/sys/libutils/FormatStream.h"

namespace qx::sys {

namespace {

String hexPart(std::uint64_t number) {
    FormatStream fs(L"posix 0x%1");
    // Eight hex digits padded with zeros, so errno 2 gives "posix 0x00000002".
    fs << std::hex << std::setw(8) << std::setfill(L'0') << number;
    return fs;
}

// GNU strerror_r: thread safe, returns either the buffer or a static text.
const char* systemText(std::uint64_t number, char* buffer, std::size_t size) {
    // Only the low 32 bits count: SystemErrorText passes -1 as 0xFFFFFFFF, and the cast back to
    // int32 makes it -1 again.
    return strerror_r(static_cast<int>(static_cast<std::int32_t>(number)), buffer, size);
}

} // namespace

String SystemErrorCode::toString(StringFormat format) const {
    String hex = hexPart(number);
    char buffer[256] = {};
    const char* text = systemText(number, buffer, sizeof buffer);
    if (text == nullptr) {
        return hex;
    }
    // Any format other than FULL, SYSTEM_TEXT included, returns the text without the hex prefix.
    if (format != StringFormat::FULL) {
        return ToWideString(text);
    }
    FormatStream fs(L"%1: %2");
    fs << hex << ToWideString(text);
    return fs;
}

std::string SystemErrorText(int number) {
    char buffer[256] = {};
    const char* text = systemText(static_cast<std::uint32_t>(number), buffer, sizeof buffer);
    return text != nullptr ? text : std::string();
}

String SystemErrorCodeException::wwhat() const { return code.toString(SystemErrorCode::StringFormat::FULL); }

} // namespace qx::sys
