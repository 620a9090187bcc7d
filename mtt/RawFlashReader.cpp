/*
 * Reads device flash over USB with command 8. readRawFlashData splits a range into chunks of at
 * most MAX_DATA bytes. For each chunk, readChunk sends the command built by RawFlashReadCommand,
 * receives result 8 into a fresh buffer, checks it with RawFlashAnswerHolds and copies out exactly
 * the bytes that were asked for.
 */
#include "mtt/RawFlashReader.h"

#include "core/sys/libutils/StringUtils.h"
#include "mtt/InfoCommands.h"
#include "mtt/Labels.h"

#include <algorithm>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

using qx::modular::mtt::BLOCK_HEADER_SIZE;
using infocommands::CMD_READ_RAW_FLASH;
using infocommands::RESULT_RAW_FLASH;

// Copying `count` bytes after an answer that holds fewer would pass stale buffer bytes
// off as flash.
void CheckAnswer(const RawFlashDataResults& results, std::uint32_t address, std::uint16_t count) {
    if (RawFlashAnswerHolds(results.block, results.received, count)) {
        return;
    }
    throw std::runtime_error(qx::sys::stringprintf(
        "ERROR: Flash read of %u bytes at 0x%08X answered %d bytes as result %u with payload length %u "
        "(expected result %u with at least %u bytes of payload)",
        count, address, results.received, results.id(), results.length(), RESULT_RAW_FLASH, count));
}

} // namespace

std::array<std::uint8_t, RAW_FLASH_COMMAND_SIZE> RawFlashReadCommand(std::uint32_t address, std::uint16_t count) {
    std::array<std::uint8_t, RAW_FLASH_COMMAND_SIZE> command{};
    WriteLe16(&command[0], CMD_READ_RAW_FLASH);
    // The length field counts the payload after the header: 6 bytes, holding the address and the
    // count.
    WriteLe16(&command[2], static_cast<std::uint16_t>(RAW_FLASH_COMMAND_SIZE - BLOCK_HEADER_SIZE));
    WriteLe32(&command[4], address);
    WriteLe16(&command[8], count);
    return command;
}

bool RawFlashAnswerHolds(std::span<const std::uint8_t> block, int received, std::uint16_t count) {
    // Checking the buffer size first keeps the header reads and the `count` data bytes inside
    // `block`. A length field larger than `count` is accepted.
    const std::size_t needed = BLOCK_HEADER_SIZE + count;
    return block.size() >= needed && infocommands::ReplyHolds(received, needed) &&
           ReadLe16(&block[0]) == RESULT_RAW_FLASH && ReadLe16(&block[2]) >= count;
}

RawFlashReader::~RawFlashReader() = default;

std::unique_ptr<RawFlashReader> RawFlashReader::Create(std::shared_ptr<qx::sys::usb::Handle> handle) {
    return std::make_unique<MttRawFlashReader>(std::move(handle));
}

MttRawFlashReader::MttRawFlashReader(std::shared_ptr<qx::sys::usb::Handle> handle) : m_handle(std::move(handle)) {
    // Rejecting an empty handle here lets every later USB call use m_handle without checking it.
    if (!m_handle) {
        throw std::runtime_error(labels::ErrorMsgInvalidMttDevice);
    }
}

std::vector<std::uint8_t> MttRawFlashReader::readRawFlashData(std::uint32_t address, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size);
    // With the 4-byte header MAX_DATA is 4092, so a read of 10000 bytes goes out as chunks of
    // 4092, 4092 and 1816. A size of 0 sends nothing and returns an empty vector.
    for (std::uint32_t offset = 0; offset < size;) {
        const auto count =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(size - offset, RawFlashDataResults::MAX_DATA));
        readChunk(address + offset, count, bytes.data() + offset);
        offset += count;
    }
    return bytes;
}

void MttRawFlashReader::sendReadRawFlashDataTestCommand(std::uint32_t address, std::uint16_t count) {
    const auto command = RawFlashReadCommand(address, count);
    (void)infocommands::UsbSendCmd(m_handle, command.data(), static_cast<std::uint16_t>(command.size()), true,
                                   labels::ErrorMsgUsbSendCmdFailed);
}

RawFlashDataResults MttRawFlashReader::obtainReadRawFlashDataResults() {
    // A new results object per chunk keeps bytes of an earlier answer out of this one.
    RawFlashDataResults results;
    WriteLe16(&results.block[0], RESULT_RAW_FLASH);
    WriteLe16(&results.block[2], RawFlashDataResults::TRANSFER_LENGTH);
    results.received = infocommands::UsbGetResult(m_handle, RESULT_RAW_FLASH, results.block.data(),
                                                  RawFlashDataResults::TRANSFER_LENGTH, true,
                                                  labels::ErrorMsgUsbGetResultFailed);
    return results;
}

void MttRawFlashReader::readChunk(std::uint32_t address, std::uint16_t count, std::uint8_t* destination) {
    sendReadRawFlashDataTestCommand(address, count);
    const RawFlashDataResults results = obtainReadRawFlashDataResults();
    // The check comes before the copy, so a short or foreign answer throws before any of its bytes
    // reach `destination`. A longer answer is cut to `count`.
    CheckAnswer(results, address, count);
    std::copy_n(results.data(), count, destination);
}

} // namespace qx::vorn::qx3::mtt
