#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/String.h"

namespace qx::sys {

// A system error number (an errno value).
class SystemErrorCode {
public:
    enum class StringFormat : std::int32_t {
        FULL = 0,        // "posix 0x<hex>: <system text>"
        SYSTEM_TEXT = 1, // the system's text alone
    };

    explicit SystemErrorCode(std::uint64_t systemNumber) : number(systemNumber) {}

    [[nodiscard]] std::uint64_t getNumber() const { return number; }
    [[nodiscard]] String toString(StringFormat format) const;

private:
    std::uint64_t number;
};

// Not a standard exception: only Exception handlers and describeException see it.
class SystemErrorCodeException : public CloneableException<SystemErrorCodeException, Exception> {
public:
    explicit SystemErrorCodeException(SystemErrorCode systemCode) : code(systemCode) {}

    [[nodiscard]] SystemErrorCode getCode() const { return code; }
    [[nodiscard]] String wwhat() const override;

private:
    SystemErrorCode code;
};

// The system's text for an errno value, safe on any thread (unlike std::strerror).
[[nodiscard]] std::string SystemErrorText(int number);

} // namespace qx::sys
