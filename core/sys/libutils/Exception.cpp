/*
 * Implements the type-keeping copies and text access of the library exceptions, and turns whatever
 * exception is being handled into narrow text.
 */
#include "core/sys/libutils/Exception.h"

#include <stdexcept>

namespace qx::sys {

namespace {

std::unique_ptr<Exception> cloneOf(std::unique_ptr<Exception> const& exception) {
    return exception ? exception->clone() : nullptr;
}

std::string textOrUnknown(const char* text) { return text != nullptr ? text : "Unknown exception type"; }

} // namespace

const char* ExceptionBase::what() const noexcept {
    // The narrowed text is stored in the object so that the returned pointer outlives this call.
    narrowText = ToNarrowString(wwhat());
    return narrowText.c_str();
}

ExceptionHolder::ExceptionHolder(Exception const& exception) : held(exception.clone()) {}

ExceptionHolder::ExceptionHolder(ExceptionHolder const& other) : held(cloneOf(other.held)) {}

ExceptionHolder& ExceptionHolder::operator=(ExceptionHolder const& other) {
    // Clone before releasing: `other` may be this holder, or hold an exception
    // whose only owner is the one about to be destroyed.
    std::unique_ptr<Exception> copy = cloneOf(other.held);
    held = std::move(copy);
    return *this;
}

ExceptionHolder::~ExceptionHolder() = default;

// A held exception is rethrown with its own dynamic type and never comes back, so only an empty
// holder reaches the logic_error.
void ExceptionHolder::rethrow() const {
    if (held) {
        held->rethrow();
    }
    throw std::logic_error("ExceptionHolder::rethrow with no exception held");
}

String ExceptionHolder::wwhat() const { return held ? held->wwhat() : String(); }

SystemException::~SystemException() = default;

std::string describeException() {
    try {
        throw;
    } catch (Exception const& e) {
        return ToNarrowString(e.wwhat());
    } catch (std::exception const& e) {
        return e.what();
    } catch (const char* text) {
        return textOrUnknown(text);
    } catch (SystemException const& e) {
        return textOrUnknown(e.what());
    } catch (...) {
        return "Unknown exception type";
    }
}

} // namespace qx::sys
