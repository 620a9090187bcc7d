#pragma once

// Reading raw device flash. The maintenance-mode reader asks for each range with
// command 8 and reads the bytes back as result 8, a chunk at a time.

#include "mtt/InfoResults.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qx::sys::usb {
class Handle;
}

namespace qx::vorn::qx3::mtt {

class RawFlashReader {
public:
    virtual ~RawFlashReader();
    // Exactly `size` bytes of flash from `address` on, or an exception.
    [[nodiscard]] virtual std::vector<std::uint8_t> readRawFlashData(std::uint32_t address, std::uint32_t size) = 0;

    // A maintenance-mode reader over the handle; throws for an empty handle.
    [[nodiscard]] static std::unique_ptr<RawFlashReader> Create(std::shared_ptr<qx::sys::usb::Handle> handle);
};

// Result 8 as read back, with the number of bytes that the device actually sent.
struct RawFlashDataResults {
    // wLength of the result transfer and the payload length the host presets.
    static constexpr std::uint16_t TRANSFER_LENGTH = 4096;
    // A result transfer carries the block header, so this much flash fits into one.
    static constexpr std::uint16_t MAX_DATA = TRANSFER_LENGTH - qx::modular::mtt::BLOCK_HEADER_SIZE;

    std::array<std::uint8_t, qx::modular::mtt::BLOCK_HEADER_SIZE + TRANSFER_LENGTH> block{};
    int received = 0;

    [[nodiscard]] std::uint16_t id() const { return ReadLe16(&block[0]); }
    [[nodiscard]] std::uint16_t length() const { return ReadLe16(&block[2]); }
    [[nodiscard]] const std::uint8_t* data() const { return &block[qx::modular::mtt::BLOCK_HEADER_SIZE]; }
};

// Command 8 as every reader of raw flash sends it: {u16 8, u16 6, u32 address, u16 count}.
inline constexpr std::size_t RAW_FLASH_COMMAND_SIZE = qx::modular::mtt::BLOCK_HEADER_SIZE + 6;
[[nodiscard]] std::array<std::uint8_t, RAW_FLASH_COMMAND_SIZE> RawFlashReadCommand(std::uint32_t address,
                                                                                   std::uint16_t count);

// Whether `block`, the answer to command 8 for `count` bytes of which `received` bytes
// arrived (a negative libusb status brings none), carries those bytes: it is result 8, it
// holds its header and at least `count` bytes, and its length field covers them. Exactly
// `count` bytes after the header are then flash. Every reader of command 8 judges its
// answers by this, so that firmware whose length field always names a whole page, or a
// longer answer than asked for, reads the same through each of them.
[[nodiscard]] bool RawFlashAnswerHolds(std::span<const std::uint8_t> block, int received, std::uint16_t count);

class MttRawFlashReader : public RawFlashReader {
public:
    explicit MttRawFlashReader(std::shared_ptr<qx::sys::usb::Handle> handle);

    // Reads in chunks of at most RawFlashDataResults::MAX_DATA bytes at rising
    // addresses. Throws ErrorMsgUsbSendCmdFailed or ErrorMsgUsbGetResultFailed for a
    // failed request, and an "ERROR: " text naming address and counts when the device
    // answers fewer bytes than asked for or another result.
    [[nodiscard]] std::vector<std::uint8_t> readRawFlashData(std::uint32_t address, std::uint32_t size) override;

    void sendReadRawFlashDataTestCommand(std::uint32_t address, std::uint16_t count);
    [[nodiscard]] RawFlashDataResults obtainReadRawFlashDataResults();

private:
    void readChunk(std::uint32_t address, std::uint16_t count, std::uint8_t* destination);

    std::shared_ptr<qx::sys::usb::Handle> m_handle;
};

} // namespace qx::vorn::qx3::mtt
