#pragma once

// The maintenance command transport and the device queries built on it. A command
// block goes out with one vendor request to interface 0, its result block comes back
// with another; both are u16 id, u16 payload length, payload (little-endian).

#include "mtt/InfoResults.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qx::sys::usb {
class Handle;
}

namespace qx::vorn::qx3::mtt::infocommands {

inline constexpr int MTT_CONTROL_TIMEOUT_MS = 1000;
inline constexpr int MTT_COMMAND_REQUEST = 0;
inline constexpr int MTT_RESULT_REQUEST = 2;

// Command ids.
inline constexpr std::uint16_t CMD_GET_PACKAGE_INFO = 6;
inline constexpr std::uint16_t CMD_READ_RAW_FLASH = 8;
inline constexpr std::uint16_t CMD_EDID = 0x30;
inline constexpr std::uint16_t CMD_SELECT_GAMMA = 0x7B;
inline constexpr std::uint16_t CMD_PROGRAMMING_MODE = 0x80;

// Result ids.
inline constexpr std::uint16_t RESULT_PRIMARY_PACKAGE_INFO = 2;
inline constexpr std::uint16_t RESULT_CONFIG_INFO = 3;
inline constexpr std::uint16_t RESULT_OTP_INFO = 4;
inline constexpr std::uint16_t RESULT_BACKUP_PACKAGE_INFO = 5;
inline constexpr std::uint16_t RESULT_RAW_FLASH = 8;
inline constexpr std::uint16_t RESULT_OTP_ERROR_TABLE = 9;
inline constexpr std::uint16_t RESULT_FLASH_DESCRIPTOR = 10;
inline constexpr std::uint16_t RESULT_EDID = 0x30;

// Size of the configuration information in the short layout of older firmware.
inline constexpr int CONFIG_INFO_SHORT_SIZE = 152;

enum class DeviceType : int { Type0 = 0, Type1 = 1, Type2 = 2, Type3 = 3, Type4 = 4 };

// The maker's model numbers that classify a chip number (bits 12 to 15 are the
// family digit).
namespace chips {
inline constexpr std::uint32_t TYPE2_FAMILIES[] = {0x6, 0x7};
inline constexpr std::uint32_t TYPE3_FAMILY = 0x8;
// Compared with bit 0 cleared: the two steppings of each part classify alike.
inline constexpr std::uint32_t TYPE2_CHIPS[] = {0x9142, 0x9154};
inline constexpr std::uint32_t TYPE1_FAMILIES[] = {0x4, 0x5};
inline constexpr std::uint32_t TYPE1_CHIP_RUN_FIRST = 0x9170;
inline constexpr std::uint32_t TYPE1_CHIP_RUN_LENGTH = 4;
} // namespace chips

// One command block out. The request's result: bytes moved or a negative libusb
// status (an empty handle counts as a departed device, -4); with `throwOnError` a
// negative result throws std::runtime_error(failureText).
[[nodiscard]] int UsbSendCmd(std::shared_ptr<qx::sys::usb::Handle> handle, const void* block,
                             std::uint16_t blockLength, bool throwOnError, const char* failureText);
// One result block into `buffer`, which the caller has preset with the header it
// expects. Bytes received or a negative libusb status; throws as UsbSendCmd does.
[[nodiscard]] int UsbGetResult(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint16_t resultId, void* buffer,
                               std::uint16_t bufferLength, bool throwOnError, const char* failureText);

// Whether a reply of `received` bytes (a negative libusb status brings none) reaches
// `needed` bytes. Every reply parser asks this before it takes a field: bytes that the
// device did not send are the buffer's preset or zero fill, never values.
[[nodiscard]] bool ReplyHolds(int received, std::size_t needed);
// A reply that does not hold `needed` bytes is a failed query: throws
// std::runtime_error(failureText + ": N bytes received, at least M needed").
void RequireReply(int received, std::size_t needed, const std::string& failureText);

// Command 6, then result `resultId` into `results`. The bytes received, 0 for an empty
// handle (reported on standard error). With `throwOnError` a failed command throws
// "Get flash info failed"; a failed read never throws here.
template <typename Results>
[[nodiscard]] int GetPackageInfo(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint16_t resultId,
                                 Results& results, bool throwOnError);

// A failed or cut read gives version 0.0.0. Only with `throwOnError`: a failed command
// throws "Get flash info failed", an answer of no bytes (an empty handle included)
// "Get primary firmware version failed" or "Get backup firmware version failed".
[[nodiscard]] qx::modular::mtt::PackageInfoResults GetPrimaryFirmwareVersion(
    std::shared_ptr<qx::sys::usb::Handle> handle, bool throwOnError);
[[nodiscard]] qx::modular::mtt::BackupPackageInfoResults GetBackupFirmwareVersion(
    std::shared_ptr<qx::sys::usb::Handle> handle, bool throwOnError);
// Always in the full 693-byte layout, also when the device answered the short one. An
// answer cut before the required firmware version throws "Get flash info failed: ..."
// (an answer of no bytes, or of its header alone with payload length 0, is the all-zero
// record of a device without one).
[[nodiscard]] qx::modular::mtt::ConfigInfoResults GetConfigInfo(std::shared_ptr<qx::sys::usb::Handle> handle);
[[nodiscard]] qx::modular::mtt::OtpInfoResults GetOTPInfo(std::shared_ptr<qx::sys::usb::Handle> handle);
[[nodiscard]] qx::modular::mtt::OtpErrorTableResults GetOTPErrorTable(std::shared_ptr<qx::sys::usb::Handle> handle);
// The chip number of the OTP information.
[[nodiscard]] std::uint32_t GetDeviceSku(std::shared_ptr<qx::sys::usb::Handle> handle);
[[nodiscard]] DeviceType ClassifyChipNumber(std::uint32_t chipNumber);
[[nodiscard]] DeviceType GetDeviceType(std::shared_ptr<qx::sys::usb::Handle> handle);

} // namespace qx::vorn::qx3::mtt::infocommands
