/*
 * Tests the compound-device SKU tables. Each chip number listed is in either the primary or the
 * secondary table. It maps to a numeric family and a model name, and it pairs with the chips of
 * the same family in the other table. Chips outside both tables give empty or false results from
 * the pairing lookups and throw from the family lookups.
 */
#include "mtt/PalloxSkus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

TEST(PalloxSkusTest, EachChipBelongsToItsFamilyAndPairsWithTheOtherChip) {
    struct Case {
        std::uint32_t sku;
        bool primary;
        std::uint32_t family;
        const char* model;
        std::vector<std::uint32_t> paired;
    };
    const std::vector<Case> cases{
        {0x9310, true, 100, "QXM100", {0x9410, 0x9411}},
        {0x9321, true, 200, "QXM200", {0x9420, 0x9421}},
        {0x9430, false, 300, "QXM300", {0x9330, 0x9331}},
        {0x9411, false, 100, "QXM100", {0x9310, 0x9311}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sku);
        EXPECT_EQ(isPrimaryDeviceSku(c.sku), c.primary);
        EXPECT_EQ(isSecondaryDeviceSku(c.sku), !c.primary);
        EXPECT_TRUE(isDeviceSkuPartOfPallox(c.sku));
        // getFamily searches only the table it is given, so the table must match the chip's side.
        EXPECT_EQ(getFamily(c.sku, c.primary ? SkuTable(PrimarySkus) : SkuTable(SecondarySkus)), c.family);
        EXPECT_EQ(getSkuFamily(c.sku), c.family);
        EXPECT_EQ(getSkuFamilyString(c.sku), c.model);
        EXPECT_EQ(getPairedSkus(c.sku), c.paired);
    }
}

TEST(PalloxSkusTest, OtherChipsAreNoCompoundDevice) {
    constexpr std::uint32_t plain = 0x9120;
    EXPECT_FALSE(isDeviceSkuPartOfPallox(plain));
    EXPECT_TRUE(getPairedSkus(plain).empty());
    // The output vector starts with 1 to show that a failed lookup leaves it untouched.
    std::vector<std::uint32_t> skus{1};
    EXPECT_FALSE(getPairedSkusInternal(plain, PrimarySkus, SecondarySkus, skus));
    EXPECT_EQ(skus, std::vector<std::uint32_t>{1});
    // Returns the runtime_error message, or "no exception" when the call returns normally.
    const auto text = [](auto call) {
        try {
            (void)call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // 0x9310 is a primary chip, so the secondary table has no family for it.
    EXPECT_EQ(text([] { return getFamily(0x9310, SecondarySkus); }), "SKU Family not found");
    EXPECT_EQ(text([] { return getSkuFamily(plain); }), "Selected SKU doesn't belong to a compound device");
    EXPECT_EQ(text([] { return getSkuFamilyString(plain); }), "Selected SKU doesn't belong to a compound device");
}

} // namespace
} // namespace qx::vorn::qx3::mtt
