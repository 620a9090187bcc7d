#pragma once

// Adapters that put simulated devices (SimDevice) behind the abstract USB layer
// without any driver: a Device, a Handle and a Bus. For code above the USB layer
// (naming, recognition, lookups, DFU and maintenance requests) that needs device
// objects but not the libusb implementation. Every request, string reads included,
// goes through the model's control(), so its transcript shows what was sent.

#include "core/sys/usb/BaseDevice.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Handle.h"
#include "tests/support/SimDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace qx::test {

// The model's configurations as the libusb device copies them.
[[nodiscard]] std::vector<qx::sys::usb::Configuration> CopyConfigurations(const SimDevice& device);

class SimUsbHandle : public qx::sys::usb::Handle {
public:
    explicit SimUsbHandle(std::shared_ptr<SimDevice> device);

    int setConfiguration(int configuration) override;
    int claimInterface(int interfaceNumber) override;
    int releaseInterface(int interfaceNumber) override;
    int setAltInterface(int altSetting) override;
    int setUsbSuspend(bool suspend) override;
    int setSelectiveSuspend(bool enable) override;
    int getSelectiveSuspend(bool& enabled) override;
    std::unique_ptr<qx::sys::usb::SelectiveSuspendGuard> getSelectiveSuspendGuard() override;
    int controlMsg(int requestType, int request, int value, int index, void* data, int length, int timeout) override;
    int resetEndpoint(std::uint32_t endpoint) override;
    int clearHalt(std::uint32_t endpoint) override;
    int bulkWrite(std::uint32_t endpoint, const void* data, int length, int timeout) override;
    int bulkRead(std::uint32_t endpoint, void* data, int length, int timeout) override;
    int interruptRead(std::uint32_t endpoint, void* data, int length, int timeout) override;
    bool isEventBased() override;
    // No asynchronous transfers: an empty owner.
    std::shared_ptr<qx::sys::usb::AsyncContext> createAsyncContext(
        int contextId, std::uint8_t endpoint, qx::sys::usb::AsyncTransferEventTracker& tracker) override;
    int reapAsyncContexts(int* contextId, int timeout) override;
    const char* strerror() override;
    int getConfigDescriptors(int configIndex, std::vector<std::uint8_t>& descriptor) override;

    [[nodiscard]] const std::shared_ptr<SimDevice>& device() const { return m_device; }

private:
    int transfer(std::uint32_t endpoint, void* data, int length);

    std::shared_ptr<SimDevice> m_device;
    int m_claimedInterface = 0;
};

struct SimUsbOptions {
    bool openable = true;  // false: open() gives an empty owner, strings read empty
    bool mausb = false;    // isMausbInTopology
};

class SimUsbDevice : public qx::sys::usb::BaseDevice {
public:
    explicit SimUsbDevice(std::shared_ptr<SimDevice> device, SimUsbOptions options = {});

    std::string productName() const override;
    std::string vendorName() const override;
    std::string serialNumber() const override;
    // GET_DESCRIPTOR string (language 0x0409) through the model; each UTF-16 unit
    // gives its low byte, so NUL and bytes above 0x7E reach the naming rule as they
    // are. Opens the device first; empty when it cannot be opened.
    std::string getString(int index) const override;
    const std::vector<qx::sys::usb::Configuration>& configurations() const override;
    std::shared_ptr<qx::sys::usb::Handle> open() const override;
    const char* getDevicePath() const override;
    qx::sys::usb::LibUsbDevicePath getLibUsbDevicePath() const override;
    bool isMausbInTopology() const override;

    [[nodiscard]] const std::shared_ptr<SimDevice>& model() const { return m_device; }

private:
    std::shared_ptr<SimDevice> m_device;
    SimUsbOptions m_options;
    std::vector<qx::sys::usb::Configuration> m_configurations;
    mutable std::shared_ptr<qx::sys::usb::Handle> m_handle;
};

// Lists a fresh SimUsbDevice per attached model on every call, in attach order.
class SimUsbBus : public qx::sys::usb::Bus {
public:
    void attach(std::shared_ptr<SimDevice> device, SimUsbOptions options = {});

    qx::sys::usb::DeviceList devices(bool flag) override;
    const char* strerror() override;

    [[nodiscard]] int listings() const { return m_listings; }
    [[nodiscard]] bool lastFlag() const { return m_lastFlag; }

private:
    struct Entry {
        std::shared_ptr<SimDevice> device;
        SimUsbOptions options;
    };
    std::vector<Entry> m_entries;
    int m_listings = 0;
    bool m_lastFlag = false;
};

} // namespace qx::test
