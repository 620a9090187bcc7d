#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/sys/libutils/String.h"

namespace qx::sys {

// Interface of every exception of the system library: a wide message and
// copies that keep the dynamic type.
class Exception {
public:
    virtual ~Exception() = default;
    [[nodiscard]] virtual std::unique_ptr<Exception> clone() const = 0;
    [[noreturn]] virtual void rethrow() const = 0;
    [[nodiscard]] virtual String wwhat() const = 0;

protected:
    Exception() = default;
    Exception(Exception const&) = default;
    Exception& operator=(Exception const&) = default;
};

// Gives `Derived` the clone and rethrow that keep its dynamic type; every
// concrete exception class derives through it.
template <class Derived, class Base>
class CloneableException : public Base {
public:
    using Base::Base;

    [[nodiscard]] std::unique_ptr<Exception> clone() const override {
        return std::make_unique<Derived>(static_cast<Derived const&>(*this));
    }
    [[noreturn]] void rethrow() const override { throw static_cast<Derived const&>(*this); }
};

// An Exception that is also a standard exception; `what` is `wwhat` narrowed.
class ExceptionBase : public Exception, public std::exception {
public:
    // Valid until the next `what` on this object or its destruction.
    const char* what() const noexcept override;

private:
    mutable std::string narrowText;
};

// Keeps a copy of any Exception with its dynamic type.
class ExceptionHolder {
public:
    explicit ExceptionHolder(Exception const& exception);
    ExceptionHolder(ExceptionHolder const& other);
    ExceptionHolder& operator=(ExceptionHolder const& other);
    ~ExceptionHolder();

    [[noreturn]] void rethrow() const;
    // Empty text when nothing is held.
    [[nodiscard]] String wwhat() const;

private:
    std::unique_ptr<Exception> held;
};

// Recognised by describeException; nothing in the library throws it.
class SystemException {
public:
    virtual ~SystemException();
    [[nodiscard]] virtual const char* what() const = 0;
};

// Narrow text of the exception being handled. Call only inside a handler: it
// rethrows the current exception, and with none the process terminates.
[[nodiscard]] std::string describeException();

} // namespace qx::sys
