/*
 * Tests Identity, which names an object by a module name and an instance name; both are sanitised
 * and joined by '_' to form the full name. The instance name comes from the constructor argument;
 * if that is empty, from the parent; if there is no parent, from the object's own address as 16
 * hex digits. The static getters accept null and return "(NULL)".
 */
#include "core/sys/libutils/Identity.h"

#include "core/sys/libutils/HexConversions.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::sys {
namespace {

// Matches the form PointerToHexString produces: exactly 16 upper-case hex digits.
bool isAddressText(const std::string& text)
{
    return text.size() == 16 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(IdentityTest, SanitiseKeepsOnlyNameCharactersAndTheLength)
{
    struct Case
    {
        std::string input;
        std::string expected;
    };
    // Letters, digits, '^', '-' and '_' are kept. Every other byte becomes '_', including NUL and
    // each byte of a multibyte UTF-8 character, so the length never changes.
    const Case cases[] = {
        {"my module.1", "my_module_1"},
        {"a^b-c_d", "a^b-c_d"},
        {"azAZ09", "azAZ09"},
        {std::string("x\0y", 3), "x_y"},
        {"caf\xc3\xa9", "caf__"},
        {"a/b\\c:d*e", "a_b_c_d_e"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Identity::Sanitise(c.input), c.expected);
    }
}

TEST(IdentityTest, InstanceNameComesFromArgumentParentOrAddress)
{
    const Identity parent("usb", "0");
    const Identity named("my mod", "bus 1", &parent);
    const Identity inheriting("child", "", &parent);
    const Identity inheritingTwoArguments("child", &parent);
    const Identity orphan("orphan", "");
    const Identity orphanTwoArguments("orphan", nullptr);
    const Identity defaulted;

    // Spaces in both parts become '_' and the parts are joined with '_': "my mod" and "bus 1" give
    // "my_mod_bus_1".
    EXPECT_EQ(Identity::GetFullName(&named), "my_mod_bus_1");
    EXPECT_EQ(Identity::GetInstanceName(&inheriting), "0");
    EXPECT_EQ(Identity::GetModuleName(&inheriting), "child"); // the module name is never inherited
    EXPECT_EQ(Identity::GetInstanceName(&inheritingTwoArguments), "0");
    // With no parent, the empty instance name falls back to the object's address.
    EXPECT_EQ(Identity::GetInstanceName(&orphan), PointerToHexString(&orphan));
    EXPECT_EQ(Identity::GetInstanceName(&orphanTwoArguments), PointerToHexString(&orphanTwoArguments));
    EXPECT_TRUE(isAddressText(Identity::GetInstanceName(&defaulted)));
    EXPECT_EQ(Identity::GetInstanceName(&defaulted), PointerToHexString(&defaulted));
    EXPECT_EQ(Identity::GetModuleName(&defaulted), "");
}

TEST(IdentityTest, EmptyInstanceNameIsFilledByALaterParentOnly)
{
    const Identity parent("usb", "bus");
    Identity identity("dev", "x");
    // setInstanceName("") stores the empty name, and no address fallback happens afterwards.
    identity.setInstanceName("");
    EXPECT_EQ(Identity::GetInstanceName(&identity), "");
    identity.setParent(nullptr);
    EXPECT_EQ(Identity::GetInstanceName(&identity), "");
    // Setting a parent fills an empty instance name from it; setting null leaves the name empty.
    identity.setParent(&parent);
    EXPECT_EQ(Identity::GetInstanceName(&identity), "bus");

    identity.setInstanceName("own name");
    identity.setParent(&parent); // a name already set stays
    identity.setModuleName("new.mod");
    // The new module name is sanitised like a constructor argument, so "new.mod" becomes
    // "new_mod".
    EXPECT_EQ(Identity::GetFullName(&identity), "new_mod_own_name");
}

TEST(IdentityTest, CopyKeepsTheOriginalsAddressText)
{
    const Identity original("usb", "");
    const Identity copy(original);
    // The copy keeps the original's address-derived name instead of one made from its own address.
    EXPECT_EQ(Identity::GetFullName(&copy), Identity::GetFullName(&original));
}

TEST(IdentityTest, NullIdentityIsNamedNull)
{
    EXPECT_EQ(Identity::GetFullName(nullptr), "(NULL)");
    EXPECT_EQ(Identity::GetModuleName(nullptr), "(NULL)");
    EXPECT_EQ(Identity::GetInstanceName(nullptr), "(NULL)");
}

} // namespace
} // namespace qx::sys
