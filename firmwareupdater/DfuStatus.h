#pragma once

#include "core/sys/libutils/Clock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace qx::sys::usb {
class Handle;
}

namespace qx::vorn::qx3::libfirmwareupdater {

// DFU 1.1 state numbers that the waits look at.
namespace DfuState {
inline constexpr std::uint8_t IDLE = 2;
inline constexpr std::uint8_t DNBUSY = 4;
inline constexpr std::uint8_t DNLOAD_IDLE = 5;
inline constexpr std::uint8_t MANIFEST_SYNC = 6;
inline constexpr std::uint8_t MANIFEST = 7;
inline constexpr std::uint8_t ERROR = 10;
} // namespace DfuState

inline constexpr int DFU_STATUS_LENGTH = 6;
inline constexpr int DFU_STATUS_TIMEOUT_MS = 1000;
// Longest wait for the device to write a downloaded image back into flash.
inline constexpr std::int64_t FLASH_WRITE_BACK_LIMIT_MS = 60000;
inline constexpr std::int64_t FLASH_WRITE_BACK_POLL_MS = 500;

// The 6-byte GETSTATUS record.
struct DfuStatusRecord {
    std::uint8_t status = 0;       // DFU status code, 0 = OK
    std::uint32_t pollTimeout = 0; // ms the device asks the host to wait before the next request
    std::uint8_t state = 0;
    std::uint8_t iString = 0;

    [[nodiscard]] static DfuStatusRecord FromBytes(const std::array<std::uint8_t, DFU_STATUS_LENGTH>& bytes);
};

// One GETSTATUS request to the interface; nothing unless exactly 6 bytes came back.
[[nodiscard]] std::optional<DfuStatusRecord> getDfuStatus(qx::sys::usb::Handle& handle, int interface);

// Waits until the device took one downloaded block: true on dfuIDLE or dfuDNLOAD-IDLE; while it
// reports dfuDNBUSY, sleeps its poll timeout and asks again, without an overall limit. False on a
// failed or short status request, on any other state, and for an empty handle. Never throws.
[[nodiscard]] bool waitWhileBusy(std::shared_ptr<qx::sys::usb::Handle> handle, int interface,
                                 qx::sys::Clock& clock = qx::sys::DefaultClock());

// Waits until the device wrote the image back after the final zero-length download: true on
// dfuDNLOAD-IDLE or dfuMANIFEST. Asks every 500 ms (failed requests included) and gives false after
// the first request at which more than 60 s have passed; false at once for an empty handle.
// Throws std::runtime_error "ERROR: DFU failed with error code: <status>" on dfuERROR.
[[nodiscard]] bool waitForDeviceToCompleteFlashWriteBack(std::shared_ptr<qx::sys::usb::Handle> handle, int interface,
                                                         qx::sys::Clock& clock = qx::sys::DefaultClock());

} // namespace qx::vorn::qx3::libfirmwareupdater
