#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "core/sys/libutils/String.h"
#include "core/sys/libutils/logger/StoredText.h"

// Assertions of the system's libraries. The call site tests its condition; only a
// failed one builds the text of its operands' values and calls AssertFail, which
// runs the failure handlers that the handler setting chooses (by default: log and
// crash hook) and then returns to the call site, unless a handler throws or aborts.
namespace qx::sys {

// Text: the expression, then " with expansion: " and the expansion, then
// " with message: " and the message in double quotes (each only when not empty).
void AssertFail(const char* expression, const std::string& expansion, const std::string& message,
                const String& file, std::uint32_t line);
void AssertFail(const String& file, std::uint32_t line);

// Does nothing on this platform.
void RegisterCustomCrashDumpHandler(const std::function<void()>& handler);

namespace qxassert {

[[nodiscard]] std::string toString(const std::string& text);
[[nodiscard]] std::string toString(const std::wstring& text);
[[nodiscard]] std::string toString(const char* text);
[[nodiscard]] std::string toString(const wchar_t* text);
[[nodiscard]] std::string toString(bool value);
[[nodiscard]] std::string toString(char value);
[[nodiscard]] std::string toString(signed char value);
[[nodiscard]] std::string toString(unsigned char value);
[[nodiscard]] std::string toString(std::nullptr_t);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& value) { os << value; };

// Operands without a toString overload: written by a default-formatted string stream
// when they can be, else shown as "{?}".
template <typename T, bool IsStreamable>
struct StringMaker
{
    [[nodiscard]] static std::string convert(const T&) { return "{?}"; }
};

template <typename T>
struct StringMaker<T, true>
{
    [[nodiscard]] static std::string convert(const T& value)
    {
        std::ostringstream os;
        os << value;
        return os.str();
    }
};

template <typename T>
inline constexpr bool HasOwnText =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring> || std::is_same_v<T, bool> ||
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    std::is_same_v<T, const wchar_t*> || std::is_same_v<T, wchar_t*>;

// The text of one operand; object pointers show only whether they are null.
template <typename T>
[[nodiscard]] std::string operandText(const T& operand)
{
    using D = std::decay_t<const T>; // const first: an array of const char decays to const char*
    const D value = operand;
    if constexpr (HasOwnText<D>) {
        return toString(value);
    } else if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
        return value != nullptr ? "{not null pointer}" : "{null ptr}";
    } else {
        return StringMaker<D, Streamable<D>>::convert(value);
    }
}

} // namespace qxassert

// The text of a failed comparison's operands, built by AssertArgument.
struct AssertExpression
{
    std::string expansion;
};

// Appends operand texts to an expansion; the operators only build text, the call
// site has already evaluated the condition.
template <typename T>
class AssertArgument
{
public:
    AssertArgument(AssertExpression& expression, const T& operand) : AssertArgument(expression.expansion, operand) {}
    AssertArgument(std::string& text, const T& operand) : expansion(text)
    {
        expansion += qxassert::operandText(operand);
    }

    template <typename U>
    AssertArgument<U> operator==(const U& right) const
    {
        expansion += " == ";
        return AssertArgument<U>(expansion, right);
    }
    template <typename U>
    AssertArgument<U> operator!=(const U& right) const
    {
        expansion += " != ";
        return AssertArgument<U>(expansion, right);
    }

private:
    std::string& expansion;
};

namespace test {

// While alive, failed assertions of the calling thread throw std::logic_error
// instead of running the handler setting. Its end clears the thread's mark, also
// when an outer guard is still alive.
class QxAssertsAsExceptions
{
public:
    QxAssertsAsExceptions();
    ~QxAssertsAsExceptions();
    QxAssertsAsExceptions(const QxAssertsAsExceptions&) = delete;
    QxAssertsAsExceptions& operator=(const QxAssertsAsExceptions&) = delete;
};

} // namespace test

} // namespace qx::sys

// The expression text and the file name reach AssertFail in their stored
// (encrypted) form, like every fixed text that ends up in a log line.
#define QX_ASSERT_CALL(expressionText, expansion, message)                                                          \
    ::qx::sys::AssertFail(QX_LOG_TEXT(expressionText), (expansion), (message),                                     \
                          ::qx::sys::ToWideString(QX_LOG_FILE), static_cast<std::uint32_t>(__LINE__))

#define QX_ASSERT(condition)                                                                                        \
    do {                                                                                                            \
        if (!(condition)) {                                                                                         \
            QX_ASSERT_CALL(#condition, std::string(), std::string());                                               \
        }                                                                                                           \
    } while (false)

#define QX_ASSERT_MSG(condition, message)                                                                           \
    do {                                                                                                            \
        if (!(condition)) {                                                                                         \
            QX_ASSERT_CALL(#condition, std::string(), std::string(message));                                        \
        }                                                                                                           \
    } while (false)

// Each operand is evaluated once; a failure shows both values.
#define QX_ASSERT_OP(left, op, right)                                                                               \
    do {                                                                                                            \
        const auto& qxAssertLeft_ = (left);                                                                         \
        const auto& qxAssertRight_ = (right);                                                                       \
        if (!(qxAssertLeft_ op qxAssertRight_)) {                                                                   \
            ::qx::sys::AssertExpression qxAssertExpression_;                                                        \
            (void)(::qx::sys::AssertArgument<std::decay_t<decltype(qxAssertLeft_)>>(qxAssertExpression_,            \
                                                                                     qxAssertLeft_)                 \
                       op qxAssertRight_);                                                                          \
            QX_ASSERT_CALL(#left " " #op " " #right, qxAssertExpression_.expansion, std::string());                 \
        }                                                                                                           \
    } while (false)

#define QX_ASSERT_EQ(left, right) QX_ASSERT_OP(left, ==, right)
#define QX_ASSERT_NE(left, right) QX_ASSERT_OP(left, !=, right)
