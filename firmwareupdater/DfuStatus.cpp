/*
 * Asks a DFU interface for its state with GETSTATUS and waits on the answers. getDfuStatus sends
 * one class request and decodes the six-byte reply into a DfuStatusRecord, and both waits are
 * built on it. waitWhileBusy runs after each downloaded block and lets the device's own poll
 * timeout set the pace. waitForDeviceToCompleteFlashWriteBack runs after the final download and
 * polls at a fixed interval under an overall time limit.
 */
#include "firmwareupdater/DfuStatus.h"

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/DfuRequestCodes.h"
#include "core/sys/usb/Handle.h"

#include <stdexcept>
#include <string>

namespace qx::vorn::qx3::libfirmwareupdater {

namespace {

// Device-to-host, class request, addressed to an interface: the setup that GETSTATUS needs.
constexpr int GETSTATUS_REQUEST_TYPE =
    qx::sys::usb::ENDPOINT_IN | qx::sys::usb::TYPE_CLASS | qx::sys::usb::RECIP_INTERFACE;

// Any other state that ends the busy loop makes waitWhileBusy return false.
bool endsBlockWait(std::uint8_t state) { return state == DfuState::IDLE || state == DfuState::DNLOAD_IDLE; }

// dfuMANIFEST-SYNC is not in this set, so the write-back wait keeps polling through it.
bool endsWriteBack(std::uint8_t state) { return state == DfuState::DNLOAD_IDLE || state == DfuState::MANIFEST; }

} // namespace

DfuStatusRecord DfuStatusRecord::FromBytes(const std::array<std::uint8_t, DFU_STATUS_LENGTH>& bytes) {
    DfuStatusRecord record;
    record.status = bytes[0];
    // bwPollTimeout is three bytes with the lowest first: bytes 01 02 00 give 0x000201 = 513 ms.
    record.pollTimeout = static_cast<std::uint32_t>(bytes[1]) | (static_cast<std::uint32_t>(bytes[2]) << 8) |
                         (static_cast<std::uint32_t>(bytes[3]) << 16);
    record.state = bytes[4];
    record.iString = bytes[5];
    return record;
}

std::optional<DfuStatusRecord> getDfuStatus(qx::sys::usb::Handle& handle, int interface) {
    std::array<std::uint8_t, DFU_STATUS_LENGTH> bytes{};
    const int result = handle.controlMsg(GETSTATUS_REQUEST_TYPE, qx::sys::usb::DFU_GETSTATUS, 0, interface,
                                         bytes.data(), DFU_STATUS_LENGTH, DFU_STATUS_TIMEOUT_MS);
    // Any result other than exactly 6 gives no record, so a partial reply is never decoded.
    if (result != DFU_STATUS_LENGTH) {
        return std::nullopt;
    }
    return DfuStatusRecord::FromBytes(bytes);
}

bool waitWhileBusy(std::shared_ptr<qx::sys::usb::Handle> handle, int interface, qx::sys::Clock& clock) {
    if (!handle) {
        return false;
    }
    auto record = getDfuStatus(*handle, interface);
    // The device decides how long a block takes; it says so in every busy answer.
    while (record && record->state == DfuState::DNBUSY) {
        // A zero timeout means the device is asked again at once.
        if (record->pollTimeout != 0) {
            clock.sleep(record->pollTimeout);
        }
        record = getDfuStatus(*handle, interface);
    }
    return record && endsBlockWait(record->state);
}

bool waitForDeviceToCompleteFlashWriteBack(std::shared_ptr<qx::sys::usb::Handle> handle, int interface,
                                           qx::sys::Clock& clock) {
    if (!handle) {
        return false;
    }
    // The start is kept in clock ticks and turned into milliseconds only for the limit check.
    const std::int64_t start = clock.now();
    for (;;) {
        // A failed or short answer is taken as "still writing": the device may not answer while it
        // is busy with its flash.
        if (const auto record = getDfuStatus(*handle, interface)) {
            if (endsWriteBack(record->state)) {
                return true;
            }
            if (record->state == DfuState::ERROR) {
                throw std::runtime_error("ERROR: DFU failed with error code: " + std::to_string(record->status));
            }
        }
        // The limit is checked after each request and before the sleep, so at least one request is
        // always made.
        if (clock.ticksToMs(clock.now() - start) > FLASH_WRITE_BACK_LIMIT_MS) {
            return false;
        }
        clock.sleep(FLASH_WRITE_BACK_POLL_MS);
    }
}

} // namespace qx::vorn::qx3::libfirmwareupdater
