/*
 * Turns a failed assertion into one text and passes it, with file and line, to the handler set
 * that IAssertFailureHandler::create builds afresh at each failure. The qxassert overloads give
 * the operand texts of an expansion. Strings are put in double quotes, characters in single
 * quotes, and null pointers by name.
 */
#include "core/sys/libutils/Assert.h"

#include "core/sys/libutils/AssertHandlers.h"

namespace qx::sys {

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

void AssertFail(const char* expression, const std::string& expansion, const std::string& message,
                const String& file, std::uint32_t line)
{
    // The handler set is built before the text, so the handler setting is read at this failure.
    // The text then goes to each handler in the order the set holds them.
    const auto handlers = IAssertFailureHandler::create();
    // A null expression gives empty text, so the result may begin directly with " with expansion:
    // ".
    String text = ToWideString(expression != nullptr ? expression : "");
    if (!expansion.empty()) {
        text += ToWideString(" with expansion: " + expansion);
    }
    if (!message.empty()) {
        text += ToWideString(" with message: " + quoted(message));
    }
    handlers->handleAssert(text, file, line);
}

void AssertFail(const String& file, std::uint32_t line)
{
    IAssertFailureHandler::create()->handleAssert(file, line);
}

void RegisterCustomCrashDumpHandler(const std::function<void()>& /*handler*/)
{
}

namespace qxassert {

std::string toString(const std::string& text)
{
    return quoted(text);
}

std::string toString(const std::wstring& text)
{
    return quoted(ToNarrowString(text));
}

std::string toString(const char* text)
{
    // A null pointer shows as {null string}, while an empty string shows as two double quotes, so
    // the two cases stay apart in an expansion.
    return text == nullptr ? "{null string}" : quoted(text);
}

std::string toString(const wchar_t* text)
{
    return text == nullptr ? "{null string}" : quoted(ToNarrowString(text));
}

std::string toString(bool value)
{
    return value ? "true" : "false";
}

std::string toString(char value)
{
    // The text ends at a NUL character: only the opening quote is left.
    return value == '\0' ? std::string("'") : std::string{'\'', value, '\''};
}

std::string toString(signed char value)
{
    // Both byte types are shown as a character, not a number: a value of 65 gives 'A'.
    return toString(static_cast<char>(value));
}

std::string toString(unsigned char value)
{
    return toString(static_cast<char>(value));
}

std::string toString(std::nullptr_t)
{
    return "{null ptr}";
}

} // namespace qxassert

} // namespace qx::sys
