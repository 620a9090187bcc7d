/*
 * Tests Message. Its String conversion asks the current MessageSource for the text of its id; with
 * no source it falls back to "Message 0x" followed by eight upper-case hex digits.
 * MessageSource::Use installs a source for its scope and restores the previous one when the scope
 * ends.
 */
#include "core/sys/libutils/Message.h"

#include <gtest/gtest.h>

namespace qx::sys::i18n {
namespace {

class PrefixSource : public MessageSource {
public:
    explicit PrefixSource(String prefixText) : prefix(std::move(prefixText)) {}
    // Returns the prefix followed by the decimal id, so the test can see which source answered.
    String getText(std::uint32_t id) const override { return prefix + std::to_wstring(id); }

private:
    String prefix;
};

TEST(Message, WithoutSourceIsIdInEightUpperCaseHexDigits) {
    EXPECT_EQ(String(L"Message 0x0000000E"), String(Message(14)));
    EXPECT_EQ(String(L"Message 0xDEADBEEF"), String(Message(0xDEADBEEF)));
}

TEST(Message, SourceUsesNestAndRestore) {
    const PrefixSource outer(L"outer ");
    const PrefixSource inner(L"inner ");
    {
        MessageSource::Use useOuter(&outer);
        EXPECT_EQ(String(L"outer 3"), String(Message(3)));
        {
            MessageSource::Use useInner(&inner);
            EXPECT_EQ(String(L"inner 3"), String(Message(3)));
        }
        EXPECT_EQ(String(L"outer 3"), String(Message(3)));
    }
    EXPECT_EQ(String(L"Message 0x00000003"), String(Message(3)));
}

} // namespace
} // namespace qx::sys::i18n
