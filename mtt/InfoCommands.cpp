#include "mtt/InfoCommands.h"

#include "core/sys/usb/Constants.h"
#include "core/sys/usb/Handle.h"
#include "mtt/Labels.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace qx::vorn::qx3::mtt::infocommands {

namespace {

using qx::modular::mtt::BackupPackageInfoResults;
using qx::modular::mtt::BLOCK_HEADER_SIZE;
using qx::modular::mtt::ConfigInfoResults;
using qx::modular::mtt::OtpErrorTableResults;
using qx::modular::mtt::OtpInfoResults;
using qx::modular::mtt::PackageInfoResults;

constexpr int COMMAND_REQUEST_TYPE =
    qx::sys::usb::ENDPOINT_OUT | qx::sys::usb::TYPE_VENDOR | qx::sys::usb::RECIP_INTERFACE;
constexpr int RESULT_REQUEST_TYPE =
    qx::sys::usb::ENDPOINT_IN | qx::sys::usb::TYPE_VENDOR | qx::sys::usb::RECIP_INTERFACE;
constexpr int MTT_INTERFACE = 0;
constexpr int ERROR_NO_DEVICE = -4; // LIBUSB_ERROR_NO_DEVICE

// Answers that stop before the last version byte carry no version.
constexpr int VERSION_END = 7;
constexpr std::size_t VERSION_FIELDS_BEGIN = 4;
constexpr std::size_t VERSION_FIELDS_END = 23;

// Short configuration-information layout of older firmware, and where its parts go
// in the full one.
constexpr std::size_t SHORT_KEPT_END = 118;
constexpr std::size_t SHORT_MOVED_BEGIN = 132;
constexpr std::size_t SHORT_MOVED_END = 148;
constexpr std::size_t SHORT_VERSION_BEGIN = 148;
constexpr std::size_t FULL_MOVED_BEGIN = 118;
constexpr std::size_t FULL_VERSION_BEGIN = 364;
constexpr std::size_t SHORT_VERSION_END = SHORT_VERSION_BEGIN + 3;
constexpr std::size_t FULL_VERSION_END = FULL_VERSION_BEGIN + 3;
constexpr std::size_t CONFIG_INFO_FULL_LAYOUT_MIN = CONFIG_INFO_SHORT_SIZE + 1;
constexpr char CONFIG_INFO_FAILED[] = "Get flash info failed";

int Checked(int result, bool throwOnError, const char* failureText) {
    if (result < 0 && throwOnError) {
        throw std::runtime_error(failureText);
    }
    return result;
}

template <std::size_t Size>
void ClearBytes(std::array<std::uint8_t, Size>& bytes, std::size_t begin, std::size_t end) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(begin, end)),
              bytes.begin() + static_cast<std::ptrdiff_t>(end), 0);
}

template <typename Results>
int ReadResult(const std::shared_ptr<qx::sys::usb::Handle>& handle, std::uint16_t resultId, Results& results) {
    results.presetHeader(resultId);
    return UsbGetResult(handle, resultId, results.bytes.data(), static_cast<std::uint16_t>(Results::SIZE), false, "");
}

void RequireHandle(const std::shared_ptr<qx::sys::usb::Handle>& handle) {
    if (!handle) {
        throw std::runtime_error(labels::ErrorMsgInvalidMttDevice);
    }
}

// Bytes 0-117 stay, 132-147 move to 118, the required version 148-151 moves to
// 364; everything else of the full layout is zero.
ConfigInfoResults FromShortLayout(const ConfigInfoResults& received) {
    ConfigInfoResults full;
    const auto& in = received.bytes;
    std::copy(in.begin(), in.begin() + SHORT_KEPT_END, full.bytes.begin());
    std::copy(in.begin() + SHORT_MOVED_BEGIN, in.begin() + SHORT_MOVED_END, full.bytes.begin() + FULL_MOVED_BEGIN);
    std::copy(in.begin() + SHORT_VERSION_BEGIN, in.begin() + CONFIG_INFO_SHORT_SIZE,
              full.bytes.begin() + FULL_VERSION_BEGIN);
    return full;
}

bool Contains(const auto& values, std::uint32_t value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

} // namespace

bool ReplyHolds(int received, std::size_t needed) {
    return received >= 0 && static_cast<std::size_t>(received) >= needed;
}

void RequireReply(int received, std::size_t needed, const std::string& failureText) {
    if (!ReplyHolds(received, needed)) {
        throw std::runtime_error(failureText + ": " + std::to_string(received) + " bytes received, at least " +
                                 std::to_string(needed) + " needed");
    }
}

int UsbSendCmd(std::shared_ptr<qx::sys::usb::Handle> handle, const void* block, std::uint16_t blockLength,
               bool throwOnError, const char* failureText) {
    // An OUT transfer only reads the block; the handle's interface is typed for both directions.
    const int result = handle ? handle->controlMsg(COMMAND_REQUEST_TYPE, MTT_COMMAND_REQUEST, 0, MTT_INTERFACE,
                                                   const_cast<void*>(block), blockLength, MTT_CONTROL_TIMEOUT_MS)
                              : ERROR_NO_DEVICE;
    return Checked(result, throwOnError, failureText);
}

int UsbGetResult(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint16_t resultId, void* buffer,
                 std::uint16_t bufferLength, bool throwOnError, const char* failureText) {
    const int result = handle ? handle->controlMsg(RESULT_REQUEST_TYPE, MTT_RESULT_REQUEST, resultId, MTT_INTERFACE,
                                                   buffer, bufferLength, MTT_CONTROL_TIMEOUT_MS)
                              : ERROR_NO_DEVICE;
    return Checked(result, throwOnError, failureText);
}

template <typename Results>
int GetPackageInfo(std::shared_ptr<qx::sys::usb::Handle> handle, std::uint16_t resultId, Results& results,
                   bool throwOnError) {
    if (!handle) {
        std::cerr << labels::ErrorMsgInvalidMttDevice << std::endl;
        return 0;
    }
    std::array<std::uint8_t, BLOCK_HEADER_SIZE> command{};
    WriteLe16(command.data(), CMD_GET_PACKAGE_INFO);
    // Without the throw flag a failed command is not fatal: the result read tells.
    (void)UsbSendCmd(handle, command.data(), static_cast<std::uint16_t>(command.size()), throwOnError,
                     "Get flash info failed");
    return ReadResult(handle, resultId, results);
}

template int GetPackageInfo(std::shared_ptr<qx::sys::usb::Handle>, std::uint16_t, PackageInfoResults&, bool);
template int GetPackageInfo(std::shared_ptr<qx::sys::usb::Handle>, std::uint16_t, BackupPackageInfoResults&, bool);
template int GetPackageInfo(std::shared_ptr<qx::sys::usb::Handle>, std::uint16_t, ConfigInfoResults&, bool);

namespace {

// A package-information record and the bytes received. Its version reads 0.0.0 unless the
// answer reached the last version byte: a failed or cut answer may have left part of one
// behind. Only an answer of no bytes throws `noAnswerText`, and only with `throwOnError`.
template <typename Results>
std::pair<Results, int> ReadVersionRecord(std::shared_ptr<qx::sys::usb::Handle> handle, bool throwOnError,
                                          const char* noAnswerText) {
    Results results;
    // Also an empty handle, which reads nothing, answers a record that says what it is.
    results.presetHeader(Results::ID);
    const int received = GetPackageInfo(std::move(handle), Results::ID, results, throwOnError);
    if (received == 0 && throwOnError) {
        throw std::runtime_error(noAnswerText);
    }
    if (!ReplyHolds(received, VERSION_END)) {
        ClearBytes(results.bytes, VERSION_FIELDS_BEGIN, VERSION_FIELDS_END);
    }
    return {results, received};
}

} // namespace

PackageInfoResults GetPrimaryFirmwareVersion(std::shared_ptr<qx::sys::usb::Handle> handle, bool throwOnError) {
    auto [results, received] =
        ReadVersionRecord<PackageInfoResults>(std::move(handle), throwOnError, "Get primary firmware version failed");
    if (received == 0 || received == static_cast<int>(PackageInfoResults::LAST_FIELD_OFFSET)) {
        results.bytes[PackageInfoResults::LAST_FIELD_OFFSET] = 0xFF;
    }
    return results;
}

BackupPackageInfoResults GetBackupFirmwareVersion(std::shared_ptr<qx::sys::usb::Handle> handle, bool throwOnError) {
    return ReadVersionRecord<BackupPackageInfoResults>(std::move(handle), throwOnError,
                                                       "Get backup firmware version failed")
        .first;
}

ConfigInfoResults GetConfigInfo(std::shared_ptr<qx::sys::usb::Handle> handle) {
    ConfigInfoResults results;
    const int received = GetPackageInfo(std::move(handle), RESULT_CONFIG_INFO, results, true);
    if (received < 0) {
        throw std::runtime_error(CONFIG_INFO_FAILED);
    }
    const auto count = std::min(static_cast<std::size_t>(received), ConfigInfoResults::SIZE);
    // A device without configuration information answers nothing, or its header saying so.
    const bool headerAlone = count == BLOCK_HEADER_SIZE && results.length() == 0;
    if (count == 0 || headerAlone) {
        return ConfigInfoResults{};
    }
    // A cut answer would leave the required version zero-filled, which accepts every firmware.
    if (count >= CONFIG_INFO_FULL_LAYOUT_MIN) {
        RequireReply(received, FULL_VERSION_END, CONFIG_INFO_FAILED);
        ClearBytes(results.bytes, count, ConfigInfoResults::SIZE);
        return results;
    }
    RequireReply(received, SHORT_VERSION_END, CONFIG_INFO_FAILED);
    ClearBytes(results.bytes, count, CONFIG_INFO_SHORT_SIZE);
    return FromShortLayout(results);
}

OtpInfoResults GetOTPInfo(std::shared_ptr<qx::sys::usb::Handle> handle) {
    RequireHandle(handle);
    OtpInfoResults results;
    const int received = ReadResult(handle, RESULT_OTP_INFO, results);
    if (received < 0) {
        throw std::runtime_error("Get OTP info failed");
    }
    // A cut answer would pass the zero check on what did arrive and leave the chip
    // number at zero, which classifies as a real device type.
    RequireReply(received, OtpInfoResults::PUBLIC_DATA_END, "Get OTP info failed");
    if (!results.hasPublicData()) {
        throw std::runtime_error(labels::ErrorMsgOtpError);
    }
    return results;
}

OtpErrorTableResults GetOTPErrorTable(std::shared_ptr<qx::sys::usb::Handle> handle) {
    RequireHandle(handle);
    OtpErrorTableResults results;
    // The table is passed on as the device left it; its users judge it.
    (void)ReadResult(handle, RESULT_OTP_ERROR_TABLE, results);
    return results;
}

std::uint32_t GetDeviceSku(std::shared_ptr<qx::sys::usb::Handle> handle) {
    return GetOTPInfo(std::move(handle)).chipNumber();
}

DeviceType ClassifyChipNumber(std::uint32_t chipNumber) {
    const std::uint32_t family = (chipNumber >> 12) & 0xF;
    if (Contains(chips::TYPE2_FAMILIES, family)) {
        return DeviceType::Type2;
    }
    if (family == chips::TYPE3_FAMILY) {
        return DeviceType::Type3;
    }
    if (Contains(chips::TYPE2_CHIPS, chipNumber & ~1U)) {
        return DeviceType::Type2;
    }
    const bool inTypeOneRun = chipNumber >= chips::TYPE1_CHIP_RUN_FIRST &&
                              chipNumber - chips::TYPE1_CHIP_RUN_FIRST < chips::TYPE1_CHIP_RUN_LENGTH;
    if (Contains(chips::TYPE1_FAMILIES, family) || inTypeOneRun) {
        return DeviceType::Type1;
    }
    return DeviceType::Type0;
}

DeviceType GetDeviceType(std::shared_ptr<qx::sys::usb::Handle> handle) {
    return ClassifyChipNumber(GetDeviceSku(std::move(handle)));
}

} // namespace qx::vorn::qx3::mtt::infocommands
