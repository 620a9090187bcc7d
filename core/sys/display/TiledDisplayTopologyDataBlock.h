#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/display/MonitorTileSpecification.h"

namespace qx::sys {

// The payload of a DisplayID tiled-display topology data block: where one tile
// sits in a display made of several, and the topology id all its tiles share.
class TiledDisplayTopologyDataBlock {
public:
    static constexpr std::uint8_t V13_BLOCK_TAG = 0x12;
    static constexpr std::uint8_t V20_BLOCK_TAG = 0x28;
    static constexpr std::size_t DATA_BLOCK_PAYLOAD_SIZE = 22;

    // Behaviour when only this tile is driven (bits 2-0 of byte 0).
    enum class OnlyTileBehaviour : std::uint8_t {
        NotDescribed = 0,
        AtTileLocation = 1,
        ScaledToFit = 2, // one tile alone can show the entire display
        Cloned = 3,
    };

    // Behaviour when more than one but not all tiles are driven (bits 4-3 of byte 0).
    enum class TileInSubsetBehaviour : std::uint8_t {
        NotDescribed = 0,
        AtTileLocation = 1,
    };

    // The payload as the block's length gave it. Bytes that a short payload
    // lacks read as 0, so no getter reads past what the monitor supplied.
    explicit TiledDisplayTopologyDataBlock(std::vector<std::uint8_t> payload);
    // Throws std::invalid_argument when the topology id is not VENDOR_PRODUCT_SERIAL
    // or a number part has no leading digits, std::out_of_range when a number
    // part exceeds its conversion. Counts, locations and sizes are cut to their fields.
    explicit TiledDisplayTopologyDataBlock(MonitorTileSpecification const& tile);

    [[nodiscard]] std::vector<std::uint8_t> const& getPayload() const;

    [[nodiscard]] OnlyTileBehaviour getOnlyTileBehaviour() const;
    [[nodiscard]] TileInSubsetBehaviour getTileInSubsetBehaviour() const;
    [[nodiscard]] bool isSingleEnclosure() const;
    [[nodiscard]] bool hasBezelInformation() const;
    [[nodiscard]] std::uint8_t getTotalNumberOfHorizontalTiles() const;
    [[nodiscard]] std::uint8_t getTotalNumberOfVerticalTiles() const;
    // Counted from 1.
    [[nodiscard]] std::uint8_t getHorizontalTileLocation() const;
    [[nodiscard]] std::uint8_t getVerticalTileLocation() const;
    // Stored size plus one in 16 bits (0xFFFF reads as 0).
    [[nodiscard]] std::uint16_t getHorizontalSize() const;
    [[nodiscard]] std::uint16_t getVerticalSize() const;
    [[nodiscard]] std::uint8_t getPixelMultiplier() const;
    [[nodiscard]] std::uint8_t getTopBezelSize() const;
    [[nodiscard]] std::uint8_t getBottomBezelSize() const;
    [[nodiscard]] std::uint8_t getRightBezelSize() const;
    [[nodiscard]] std::uint8_t getLeftBezelSize() const;
    // Exactly three characters; a zero byte stays in the string.
    [[nodiscard]] std::string getVendorId() const;
    [[nodiscard]] std::uint16_t getProductIdCode() const;
    [[nodiscard]] std::uint32_t getDisplaySerialNumber() const;

private:
    [[nodiscard]] std::uint8_t byteAt(std::size_t index) const;
    [[nodiscard]] std::uint8_t sixBits(std::size_t lowByte, unsigned lowShift, unsigned highShift) const;

    std::vector<std::uint8_t> m_payload;
};

std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock const& block);
std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock::TileInSubsetBehaviour behaviour);
std::ostream& operator<<(std::ostream& os, TiledDisplayTopologyDataBlock::OnlyTileBehaviour behaviour);

} // namespace qx::sys
