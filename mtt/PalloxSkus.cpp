/*
 * Answers questions about SKUs of compound devices. PrimarySkus and SecondarySkus hold two SKUs
 * per pair, and a pair's index is also its index into SkuFamilies. A SKU is found by its first
 * occurrence, and that position halved gives its pair. From the pair, the code takes the family or
 * the two SKUs in the same pair of the other table.
 */
#include "mtt/PalloxSkus.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

constexpr const char* FamilyNames[PALLOX_FAMILY_COUNT] = {"QXM100", "QXM200", "QXM300"};

std::optional<std::size_t> pairIndex(std::uint32_t sku, SkuTable table) {
    const auto found = std::find(table.begin(), table.end(), sku);
    if (found == table.end()) {
        return std::nullopt;
    }
    // Positions 2 and 3 both give pair 1.
    return static_cast<std::size_t>(found - table.begin()) / 2;
}

} // namespace

bool isPrimaryDeviceSku(std::uint32_t sku) { return pairIndex(sku, PrimarySkus).has_value(); }

bool isSecondaryDeviceSku(std::uint32_t sku) { return pairIndex(sku, SecondarySkus).has_value(); }

bool isDeviceSkuPartOfPallox(std::uint32_t sku) { return isPrimaryDeviceSku(sku) || isSecondaryDeviceSku(sku); }

std::uint32_t getFamily(std::uint32_t sku, SkuTable table) {
    const std::optional<std::size_t> pair = pairIndex(sku, table);
    if (!pair) {
        throw std::runtime_error("SKU Family not found");
    }
    return SkuFamilies[*pair];
}

bool getPairedSkusInternal(std::uint32_t sku, SkuTable searched, SkuTable taken, std::vector<std::uint32_t>& skus) {
    const std::optional<std::size_t> pair = pairIndex(sku, searched);
    if (!pair) {
        return false;
    }
    skus.push_back(taken[2 * *pair]);
    skus.push_back(taken[2 * *pair + 1]);
    return true;
}

std::vector<std::uint32_t> getPairedSkus(std::uint32_t sku) {
    std::vector<std::uint32_t> skus;
    // The primary table is searched first; a SKU found in neither table gives an empty vector.
    if (!getPairedSkusInternal(sku, PrimarySkus, SecondarySkus, skus)) {
        (void)getPairedSkusInternal(sku, SecondarySkus, PrimarySkus, skus);
    }
    return skus;
}

std::uint32_t getSkuFamily(std::uint32_t sku) {
    std::optional<std::size_t> pair = pairIndex(sku, PrimarySkus);
    if (!pair) {
        pair = pairIndex(sku, SecondarySkus);
    }
    if (!pair) {
        throw std::runtime_error("Selected SKU doesn't belong to a compound device");
    }
    return SkuFamilies[*pair];
}

std::string getSkuFamilyString(std::uint32_t sku) {
    const std::uint32_t family = getSkuFamily(sku);
    const auto found = std::find(std::begin(SkuFamilies), std::end(SkuFamilies), family);
    if (found == std::end(SkuFamilies)) {
        throw std::runtime_error("Device family not recognized");
    }
    // The name is chosen by the family's first position in SkuFamilies, which must fall within the
    // PALLOX_FAMILY_COUNT names.
    return FamilyNames[found - std::begin(SkuFamilies)];
}

} // namespace qx::vorn::qx3::mtt
