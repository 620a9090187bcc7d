#pragma once

// Chip SKUs of the compound devices: each family pairs a primary chip with a secondary one,
// and each chip comes with HDCP (first of a pair) and without (second).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {

inline constexpr std::size_t PALLOX_FAMILY_COUNT = 3;
inline constexpr std::size_t PALLOX_SKU_COUNT = 2 * PALLOX_FAMILY_COUNT;

// Pairs in family order (QXM100, QXM200, QXM300): the SKU with HDCP, then the one without.
inline constexpr std::uint32_t PrimarySkus[PALLOX_SKU_COUNT] = {0x9310, 0x9311, 0x9320, 0x9321, 0x9330, 0x9331};
inline constexpr std::uint32_t SecondarySkus[PALLOX_SKU_COUNT] = {0x9410, 0x9411, 0x9420, 0x9421, 0x9430, 0x9431};
inline constexpr std::uint32_t SkuFamilies[PALLOX_FAMILY_COUNT] = {100, 200, 300};

using SkuTable = std::span<const std::uint32_t, PALLOX_SKU_COUNT>;

[[nodiscard]] bool isPrimaryDeviceSku(std::uint32_t sku);
[[nodiscard]] bool isSecondaryDeviceSku(std::uint32_t sku);
[[nodiscard]] bool isDeviceSkuPartOfPallox(std::uint32_t sku);
// The family of the pair that holds `sku` in `table`; throws std::runtime_error when none does.
[[nodiscard]] std::uint32_t getFamily(std::uint32_t sku, SkuTable table);
// When `sku` is in pair k of `searched`, appends pair k of `taken` to `skus`.
[[nodiscard]] bool getPairedSkusInternal(std::uint32_t sku, SkuTable searched, SkuTable taken,
                                         std::vector<std::uint32_t>& skus);
// The two SKUs of the other chip of the family; empty for a chip of no compound device.
[[nodiscard]] std::vector<std::uint32_t> getPairedSkus(std::uint32_t sku);
// Throw std::runtime_error for a chip of no compound device.
[[nodiscard]] std::uint32_t getSkuFamily(std::uint32_t sku);
[[nodiscard]] std::string getSkuFamilyString(std::uint32_t sku);

} // namespace qx::vorn::qx3::mtt
