/*
 * Builds the wide message texts of the error-code exceptions, each class adding its own part to
 * the text of the class it derives from.
 */
#include "core/sys/libutils/ErrorCodeException.h"

#include <cerrno>

#include "core/sys/libutils/FormatStream.h"
#include "core/sys/libutils/Message.h"

namespace qx::sys {

namespace {

constexpr std::uint32_t LAST_MESSAGE_CODE = 10;

String fullText(SystemErrorCode code) { return code.toString(SystemErrorCode::StringFormat::FULL); }

} // namespace

String ErrorCodeException::wwhat() const {
    const auto number = static_cast<std::uint32_t>(code);
    if (number == 0) {
        return String();
    }
    // The unsigned comparison sends a negative code past this branch: -5 becomes 4294967291 and
    // gets the generic text of message 1 with -5 streamed into it.
    if (number <= LAST_MESSAGE_CODE) {
        return i18n::Message(number);
    }
    FormatStream fs(i18n::Message(1));
    fs << static_cast<std::int32_t>(code);
    return fs;
}

String SystemError::wwhat() const {
    static const String separator = L", ";
    return ErrorCodeException::wwhat() + separator + fullText(systemCode);
}

InternalError::InternalError(const char* description, std::uint64_t systemNumber)
    : CloneableException(ErrorCode::GENERAL, systemNumber), text(ToWideString(description)) {}

String InternalError::wwhat() const {
    static const String prefix = L"Internal error \"";
    static const String separator = L"\", ";
    return prefix + ErrorCodeException::wwhat() + separator + fullText(getSystemCode()) + separator + text;
}

// errno is read here, so the exception must be built before any other call can change it.
SocketError::SocketError(ErrorCode errorCode)
    : CloneableException(errorCode, static_cast<std::uint64_t>(errno)) {}

} // namespace qx::sys
