#pragma once

#include <cstdint>

#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/String.h"
#include "core/sys/libutils/SystemErrorCode.h"

namespace qx::sys {

// Library error codes; codes 1 to 10 have message texts of their own.
enum class ErrorCode : std::int32_t {
    NONE = 0,
    GENERAL = 1, // internal errors and most failed system calls
    NO_CANDIDATE = 3,
    PIPE = 10, // a pipe could not be created, written or drained
};

class ErrorCodeException : public CloneableException<ErrorCodeException, ExceptionBase> {
public:
    explicit ErrorCodeException(ErrorCode errorCode) : code(errorCode) {}

    [[nodiscard]] ErrorCode getCode() const { return code; }
    [[nodiscard]] String wwhat() const override;

private:
    ErrorCode code;
};

// An error code with the system error number that caused it.
class SystemError : public CloneableException<SystemError, ErrorCodeException> {
public:
    SystemError(ErrorCode errorCode, std::uint64_t systemNumber)
        : CloneableException(errorCode), systemCode(systemNumber) {}

    [[nodiscard]] SystemErrorCode getSystemCode() const { return systemCode; }
    [[nodiscard]] String wwhat() const override;

private:
    SystemErrorCode systemCode;
};

// Misuse inside the library: error code GENERAL with a descriptive text.
class InternalError : public CloneableException<InternalError, SystemError> {
public:
    InternalError(const char* description, std::uint64_t systemNumber);

    [[nodiscard]] String wwhat() const override;

private:
    String text;
};

// A SystemError whose number is the calling thread's errno at construction.
class SocketError : public CloneableException<SocketError, SystemError> {
public:
    explicit SocketError(ErrorCode errorCode);
};

} // namespace qx::sys
