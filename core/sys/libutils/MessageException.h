/*
 * Defines exceptions that carry a message id plus at most one parameter. Each subclass stores its
 * parameter and overrides formatParameters, which the base wwhat calls with a stream over the
 * message text. Each one derives through CloneableException, with itself as the first argument and
 * MessageException as the second.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/FormatStream.h"
#include "core/sys/libutils/Message.h"
#include "core/sys/libutils/String.h"
#include "core/sys/libutils/SystemErrorCode.h"

namespace qx::sys {

// Message id whose placeholders the children fill with their parameters.
class MessageException : public CloneableException<MessageException, ExceptionBase> {
public:
    explicit MessageException(i18n::Message msg) : message(msg) {}

    // Returns the id as stored; its text is rendered only when wwhat runs.
    [[nodiscard]] i18n::Message getMessage() const { return message; }
    [[nodiscard]] String wwhat() const override;
    // Streams the exception's parameters; this one has none.
    virtual FormatStream& formatParameters(FormatStream& fs) const;

private:
    i18n::Message message;
};

// "%1" is the file name.
class FileException : public CloneableException<FileException, MessageException> {
public:
    // The file name is copied and later streamed unchanged.
    FileException(i18n::Message msg, String const& fileName)
        : CloneableException(msg), file(fileName) {}

    FormatStream& formatParameters(FormatStream& fs) const override;

private:
    String file;
};

// "%1" is the text.
class StringException : public CloneableException<StringException, MessageException> {
public:
    // The narrow forms widen their text with ToWideString, and the wide-pointer form takes null as
    // an empty text.
    StringException(i18n::Message msg, const char* text);
    StringException(i18n::Message msg, std::string const& text);
    StringException(i18n::Message msg, const wchar_t* text);
    StringException(i18n::Message msg, String const& text);

    FormatStream& formatParameters(FormatStream& fs) const override;

private:
    String text;
};

// "%1" is the value in decimal.
class IntException : public CloneableException<IntException, MessageException> {
public:
    IntException(i18n::Message msg, std::int32_t number) : CloneableException(msg), value(number) {}

    FormatStream& formatParameters(FormatStream& fs) const override;

private:
    std::int32_t value;
};

// "%1" is the wrapped exception's message; the exception is copied.
class WrappedException : public CloneableException<WrappedException, MessageException> {
public:
    // inner is kept in an ExceptionHolder, and its text is formed when this exception renders, not
    // when this one is built.
    WrappedException(i18n::Message msg, Exception const& inner) : CloneableException(msg), wrapped(inner) {}

    FormatStream& formatParameters(FormatStream& fs) const override;

private:
    ExceptionHolder wrapped;
};

// "%1" is the system error's full text.
class SystemMessageException : public CloneableException<SystemMessageException, MessageException> {
public:
    // The error code is kept by value and turned into text, in its FULL format, only when
    // rendered.
    SystemMessageException(i18n::Message msg, SystemErrorCode systemCode)
        : CloneableException(msg), code(systemCode) {}

    FormatStream& formatParameters(FormatStream& fs) const override;

private:
    SystemErrorCode code;
};

} // namespace qx::sys
