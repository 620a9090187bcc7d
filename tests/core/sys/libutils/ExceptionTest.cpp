/*
 * Tests how the exception classes render their text, copy themselves and classify a caught
 * exception. Without an installed message source, a message renders as "Message 0x" followed by
 * its id in eight hex digits. Installing TemplateSource through MessageSource::Use makes each
 * class's parameter fill the %1 placeholder, which shows what the children pass. clone, rethrow
 * and ExceptionHolder are checked to keep both the dynamic type and the text, and
 * describeException is checked against a table of thrown values.
 */
#include "core/sys/libutils/Exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/MessageException.h"
#include "core/sys/libutils/SystemErrorCode.h"

namespace qx::sys {
namespace {

// Templates with placeholders, so the children's parameters become visible.
class TemplateSource : public i18n::MessageSource {
public:
    // Ids 1 and 14 have their own templates, and 20 has no placeholder, so any parameter is
    // dropped. Every other id renders as "msg <id> [%1]", which brackets the parameter so that an
    // empty one shows as "[]".
    String getText(std::uint32_t id) const override {
        switch (id) {
        case 1: return L"error %1";
        case 14: return L"not a directory: %1";
        case 20: return L"fixed text";
        default: return L"msg " + std::to_wstring(id) + L" [%1]";
        }
    }
};

// Converts the wide text to narrow for comparison; as the café case shows, a character outside the
// narrow set comes out as '?'.
std::string narrow(Exception const& e) { return ToNarrowString(e.wwhat()); }

TEST(MessageException, WithoutSourceGivesIdText) {
    const MessageException e(12);
    EXPECT_EQ("Message 0x0000000C", narrow(e));
    EXPECT_STREQ("Message 0x0000000C", e.what());
    // A child's parameter has no placeholder to go to.
    EXPECT_EQ("Message 0x0000000E", narrow(StringException(14, "hidden")));
}

TEST(MessageException, ChildrenFillFirstPlaceholder) {
    const TemplateSource source;
    const i18n::MessageSource::Use use(&source);
    struct Case {
        std::function<std::string()> render;
        std::string expected;
    };
    // MessageException(5) has no parameter, hence the empty brackets; WrappedException passes the
    // inner exception's fully rendered text as its own parameter.
    const std::vector<Case> cases = {
        {[] { return narrow(MessageException(5)); }, "msg 5 []"},
        {[] { return narrow(FileException(14, L"/etc/passwd")); }, "not a directory: /etc/passwd"},
        {[] { return narrow(StringException(3, "narrow")); }, "msg 3 [narrow]"},
        {[] { return narrow(StringException(3, std::string("std"))); }, "msg 3 [std]"},
        {[] { return narrow(StringException(3, L"wide")); }, "msg 3 [wide]"},
        {[] { return narrow(StringException(3, String(L"caf\u00e9"))); }, "msg 3 [caf?]"},
        {[] { return narrow(StringException(20, "dropped")); }, "fixed text"},
        {[] { return narrow(IntException(4, -42)); }, "msg 4 [-42]"},
        {[] { return narrow(WrappedException(6, IntException(4, 7))); }, "msg 6 [msg 4 [7]]"},
        {[] { return narrow(SystemMessageException(7, SystemErrorCode(2))); },
         "msg 7 [posix 0x00000002: No such file or directory]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, c.render());
    }
}

TEST(ErrorCodeException, CodeSelectsMessage) {
    struct Case {
        std::int32_t code;
        std::string expected;
    };
    // Code 0 renders as an empty string and codes 1 to 10 as their own message id. Out-of-range
    // codes such as 11 or -1 fall back to message 1, the same message InternalError (code GENERAL)
    // shows.
    const std::vector<Case> cases = {
        {0, ""},
        {1, "Message 0x00000001"},
        {10, "Message 0x0000000A"},
        {11, "Message 0x00000001"},
        {-1, "Message 0x00000001"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, narrow(ErrorCodeException(static_cast<ErrorCode>(c.code))));
    }
    const TemplateSource source;
    const i18n::MessageSource::Use use(&source);
    // With the source in use, an out-of-range code renders through template 1 with the code itself
    // as the parameter: 11 gives "error 11" and -5 gives "error -5".
    EXPECT_EQ("error 11", narrow(ErrorCodeException(static_cast<ErrorCode>(11))));
    EXPECT_EQ("error -5", narrow(ErrorCodeException(static_cast<ErrorCode>(-5))));
}

TEST(ErrorCodeException, SystemErrorAndInternalErrorTexts) {
    // SystemError joins the message for its code (PIPE, shown as id 10) and the full system-code
    // text for 32 with ", ".
    EXPECT_EQ("Message 0x0000000A, posix 0x00000020: Broken pipe", narrow(SystemError(ErrorCode::PIPE, 32)));
    // InternalError carries code GENERAL and system code 0, with the given description appended;
    // what() returns the same text as wwhat().
    const InternalError internal("Attempt to add to an already full fifo in Fifo::Add()", 0);
    const std::string expected = "Internal error \"Message 0x00000001\", posix 0x00000000: Success\", "
                                 "Attempt to add to an already full fifo in Fifo::Add()";
    EXPECT_EQ(expected, narrow(internal));
    EXPECT_EQ(expected, internal.what());
    EXPECT_EQ(ErrorCode::GENERAL, internal.getCode());
}

// errno is read in the constructor, so setting it back to 0 afterwards leaves the stored system
// code at EAGAIN.
TEST(ErrorCodeException, SocketErrorTakesErrnoAtConstruction) {
    errno = EAGAIN;
    const SocketError e(ErrorCode::GENERAL);
    errno = 0;
    EXPECT_EQ(static_cast<std::uint64_t>(EAGAIN), e.getSystemCode().getNumber());
}

TEST(SystemErrorCode, FullAndSystemTextForms) {
    using F = SystemErrorCode::StringFormat;
    // FULL puts "posix" and the number, in at least eight hex digits, before the system text;
    // SYSTEM_TEXT gives the text alone.
    EXPECT_EQ(String(L"posix 0x00000002: No such file or directory"), SystemErrorCode(2).toString(F::FULL));
    EXPECT_EQ(String(L"No such file or directory"), SystemErrorCode(2).toString(F::SYSTEM_TEXT));
    // All hex digits of the 64-bit number; the system text sees its low 32 bits.
    EXPECT_EQ(String(L"posix 0x123456789: Unknown error 591751049"), SystemErrorCode(0x123456789).toString(F::FULL));
    EXPECT_EQ(String(L"posix 0x00000002: No such file or directory"), SystemErrorCodeException(SystemErrorCode(2)).wwhat());
    // SystemErrorCodeException is not a std::exception, so describeException can only reach it
    // through an Exception clause.
    static_assert(!std::is_base_of_v<std::exception, SystemErrorCodeException>);
}

// Builds one instance of each concrete type behind a base pointer, so that the clone and rethrow
// test can compare dynamic types.
std::vector<std::unique_ptr<Exception>> oneOfEach() {
    std::vector<std::unique_ptr<Exception>> all;
    all.push_back(std::make_unique<MessageException>(1));
    all.push_back(std::make_unique<FileException>(2, L"f"));
    all.push_back(std::make_unique<StringException>(3, "s"));
    all.push_back(std::make_unique<IntException>(4, 4));
    all.push_back(std::make_unique<WrappedException>(5, IntException(4, 4)));
    all.push_back(std::make_unique<SystemMessageException>(6, SystemErrorCode(6)));
    all.push_back(std::make_unique<ErrorCodeException>(ErrorCode::PIPE));
    all.push_back(std::make_unique<SystemError>(ErrorCode::PIPE, 5));
    all.push_back(std::make_unique<InternalError>("internal", 0));
    all.push_back(std::make_unique<SocketError>(ErrorCode::GENERAL));
    all.push_back(std::make_unique<SystemErrorCodeException>(SystemErrorCode(3)));
    return all;
}

TEST(Exception, CloneAndRethrowKeepDynamicType) {
    const TemplateSource source;
    const i18n::MessageSource::Use use(&source);
    for (auto const& original : oneOfEach()) {
        SCOPED_TRACE(typeid(*original).name());
        const auto copy = original->clone();
        EXPECT_EQ(typeid(*original), typeid(*copy));
        EXPECT_EQ(original->wwhat(), copy->wwhat());
        try {
            // rethrow must throw rather than return; catching by base reference then shows whether
            // the thrown object kept its derived type.
            copy->rethrow();
            ADD_FAILURE() << "rethrow returned";
        } catch (Exception const& caught) {
            EXPECT_EQ(typeid(*original), typeid(caught));
            EXPECT_EQ(original->wwhat(), caught.wwhat());
        }
    }
}

// Rethrowing through the holder throws the concrete InternalError, so catch clauses for each of
// its bases, down to std::exception, still match.
TEST(Exception, RethrownInternalErrorIsCaughtAsItsBases) {
    const ExceptionHolder holder(InternalError("misuse", 0));
    EXPECT_THROW(holder.rethrow(), InternalError);
    EXPECT_THROW(holder.rethrow(), SystemError);
    EXPECT_THROW(holder.rethrow(), std::exception);
}

// The holder and the wrapped exception each keep their own copy: the original is destroyed before
// either is used, and self-assignment of other must leave its content intact.
TEST(ExceptionHolder, CopiesAreIndependentOfTheOriginal) {
    auto original = std::make_unique<StringException>(3, "kept");
    ExceptionHolder holder(*original);
    const WrappedException wrapped(7, *original);
    original.reset();
    ExceptionHolder other(IntException(1, 1));
    other = holder;
    other = other;
    const ExceptionHolder copied(other);
    // Rendered before the source is installed, so only the id shows; after Use, the wrapped clone
    // shows both levels, including the parameter "kept".
    EXPECT_EQ(String(L"Message 0x00000003"), copied.wwhat());
    EXPECT_THROW(copied.rethrow(), StringException);
    const TemplateSource source;
    const i18n::MessageSource::Use use(&source);
    EXPECT_EQ(String(L"msg 7 [msg 3 [kept]]"), wrapped.clone()->wwhat());
}

// Gives describeException a SystemException whose what() text tells which clause produced the
// description.
class DescribedSystemException : public SystemException {
public:
    const char* what() const override { return "system exception text"; }
};

// Both an Exception and a standard exception with different texts: shows which
// clause wins.
class DualException : public Exception, public std::runtime_error {
public:
    DualException() : std::runtime_error("standard text") {}
    std::unique_ptr<Exception> clone() const override { return std::make_unique<DualException>(*this); }
    [[noreturn]] void rethrow() const override { throw *this; }
    // Contains a character outside the narrow set, so the expected "?" shows that the text came
    // from wwhat() rather than from the runtime_error text.
    String wwhat() const override { return L"wide text \u00e9"; }
};

// Both a std::logic_error and a SystemException; its what() picks the logic_error text. The
// expected "std first" shows that the std::exception clause is tried before the SystemException
// one.
class StdAndSystem : public std::logic_error, public SystemException {
public:
    StdAndSystem() : std::logic_error("std first") {}
    const char* what() const noexcept override { return std::logic_error::what(); }
};

TEST(DescribeException, ChecksClausesInOrder) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string expected;
    };
    // A null char pointer, an integer and a wide string literal all fall through to the generic
    // "Unknown exception type".
    const std::vector<Case> cases = {
        {"Exception before std::exception", [] { throw DualException(); }, "wide text ?"},
        {"non-standard Exception", [] { throw SystemErrorCodeException(SystemErrorCode(2)); },
         "posix 0x00000002: No such file or directory"},
        {"ExceptionBase", [] { throw MessageException(12); }, "Message 0x0000000C"},
        {"std::exception", [] { throw std::runtime_error("runtime"); }, "runtime"},
        {"std::exception before SystemException", [] { throw StdAndSystem(); }, "std first"},
        {"narrow text literal", [] { throw "literal text"; }, "literal text"},
        {"mutable narrow text", [] { static char text[] = "mutable"; throw static_cast<char*>(text); }, "mutable"},
        {"null narrow text", [] { throw static_cast<const char*>(nullptr); }, "Unknown exception type"},
        {"SystemException", [] { throw DescribedSystemException(); }, "system exception text"},
        {"integer", [] { throw 42; }, "Unknown exception type"},
        {"wide text", [] { throw L"wide"; }, "Unknown exception type"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (...) {
            // Called inside catch(...), so describeException inspects the exception currently
            // being handled.
            EXPECT_EQ(c.expected, describeException());
        }
    }
}

} // namespace
} // namespace qx::sys
