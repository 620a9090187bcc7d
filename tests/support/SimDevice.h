#pragma once

// A simulated USB device, free of any transport: it holds its descriptors and
// strings and answers requests given as setup packets and data. Adapters put it
// behind the USB layer: FakeDriver (a substitute driver table) for unit tests;
// a umockdev handler can drive the very same model through the real libusb.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

using Bytes = std::vector<std::uint8_t>;

struct SimEndpoint {
    std::uint8_t address = 0;    // direction bit 0x80 included
    std::uint8_t attributes = 2; // bulk
    std::uint16_t maxPacketSize = 512;
    std::uint8_t interval = 0;
    Bytes extra; // class-specific descriptors after the endpoint descriptor
};

struct SimAltSetting {
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::uint8_t iInterface = 0;
    std::vector<SimEndpoint> endpoints;
    Bytes extra; // class-specific descriptors after the interface descriptor
};

// Interface and alternate-setting numbers are their positions.
struct SimInterface {
    std::vector<SimAltSetting> altSettings;
};

struct SimConfiguration {
    std::uint8_t value = 1;
    std::uint8_t iConfiguration = 0;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 250;
    std::vector<SimInterface> interfaces;
    Bytes extra; // descriptors between the configuration and its first interface
};

struct SimDeviceDescriptor {
    std::uint16_t bcdUSB = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t iManufacturer = 0;
    std::uint8_t iProduct = 0;
    std::uint8_t iSerialNumber = 0;
};

// libusb on Linux refuses a control transfer that carries more data than this, in either
// direction, with LIBUSB_ERROR_INVALID_PARAM before anything reaches the device. The
// substitutes for the stack (FakeDriver, SimUsbHandle) refuse it the same way, so that no
// request passes a test that a real run would fail.
inline constexpr std::uint16_t MAX_CONTROL_DATA = 4096;

struct SimSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    [[nodiscard]] bool isIn() const { return (bmRequestType & 0x80) != 0; }
    bool operator==(const SimSetup&) const = default;
};

// status: bytes moved (>= 0) or a negative libusb status. For an IN request
// `data` is the answer; status then equals its size.
struct SimControlResult {
    int status = 0;
    Bytes data;

    static SimControlResult Reply(Bytes data);
    static SimControlResult Accept(int count);
    static SimControlResult Fail(int status);
};

// A bulk or interrupt transfer: status 0 or a negative libusb status, with the
// bytes moved (also on a timeout after a partial transfer).
struct SimTransferResult {
    int status = 0;
    int transferred = 0;
};

struct SimRecord {
    enum class Kind { Control, Transfer, SetConfiguration, SetAltSetting, ClearHalt, Reset };
    Kind kind = Kind::Control;
    SimSetup setup;        // Control
    std::uint8_t endpoint = 0; // Transfer, ClearHalt
    int value = 0;         // SetConfiguration: configuration; SetAltSetting: interface
    int altSetting = 0;    // SetAltSetting
    Bytes out;             // data sent to the device
    Bytes in;              // data the device answered
    int status = 0;        // what the requester got
};

class SimDevice;

// Answers the requests that the model does not answer itself (everything but
// standard GET_DESCRIPTOR). Called with the device's lock held: it may use the
// device, but must not wait for another thread that uses it.
class SimResponder {
public:
    virtual ~SimResponder();
    virtual SimControlResult control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) = 0;
    // `data` holds the OUT bytes or receives the IN bytes (endpoint & 0x80). Default: stall.
    virtual SimTransferResult transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data);
    // The device was reset (USB bus reset).
    virtual void reset(SimDevice& device);
};

class SimDevice {
public:
    SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Setup: set these before the device is plugged into an adapter.
    SimDeviceDescriptor descriptor;
    std::vector<SimConfiguration> configurations;
    std::uint8_t busNumber = 1;
    std::uint8_t address = 2;
    std::vector<std::uint8_t> portNumbers{1};

    // A string whose bytes become UTF-16 units one by one, so NUL and bytes above
    // 0x7E reach the host as they are.
    void setString(std::uint8_t index, std::string_view bytes);
    // A string descriptor given whole (bLength and type included), possibly malformed.
    void setStringDescriptor(std::uint8_t index, Bytes raw);
    // The bytes that GET_DESCRIPTOR answers for configuration `index` (which must exist),
    // given whole and possibly malformed, in place of the serialised configuration.
    void setConfigDescriptor(std::size_t index, Bytes raw);
    void setResponder(std::shared_ptr<SimResponder> responder);

    // GET_DESCRIPTOR views; the adapters derive every parsed structure from these.
    [[nodiscard]] Bytes deviceDescriptorBytes() const;
    [[nodiscard]] std::optional<Bytes> configDescriptorBytes(std::size_t index) const;
    [[nodiscard]] std::optional<Bytes> stringDescriptorBytes(std::uint8_t index) const;
    // The device descriptor followed by every configuration (sysfs "descriptors").
    [[nodiscard]] Bytes allDescriptorBytes() const;

    // Requests, as a transport delivers them. Each is recorded in the transcript.
    SimControlResult control(const SimSetup& setup, std::span<const std::uint8_t> out = {});
    SimTransferResult transfer(std::uint8_t endpoint, std::span<std::uint8_t> data);
    // 0 or LIBUSB_ERROR_NOT_FOUND for a value that no configuration has (0 unconfigures).
    int setConfiguration(int value);
    [[nodiscard]] int activeConfiguration() const;
    // 0 or LIBUSB_ERROR_NOT_FOUND when the active configuration lacks the setting.
    int setAltSetting(int interfaceNumber, int altSetting);
    [[nodiscard]] int altSetting(int interfaceNumber) const;
    // 0 or LIBUSB_ERROR_NOT_FOUND for an endpoint of no alternate setting in use.
    int clearHalt(std::uint8_t endpoint);
    int reset();

    [[nodiscard]] std::vector<SimRecord> transcript() const;
    // Only the control requests of the transcript, by setup packet.
    [[nodiscard]] std::vector<SimSetup> controlSetups() const;
    void clearTranscript();

private:
    [[nodiscard]] const SimConfiguration* active() const;
    SimControlResult standardDescriptor(const SimSetup& setup) const;
    void record(SimRecord entry);

    mutable std::recursive_mutex m_mutex;
    std::map<std::uint8_t, Bytes> m_strings;
    std::map<std::size_t, Bytes> m_rawConfigurations;
    std::shared_ptr<SimResponder> m_responder;
    int m_activeConfiguration = 0;
    std::map<int, int> m_altSettings;
    std::vector<SimRecord> m_transcript;
};

// Answers control and bulk requests from an ordered list of rules: the first rule
// that matches and has uses left answers. Unmatched requests stall.
class ScriptedResponder : public SimResponder {
public:
    struct Match {
        std::optional<std::uint8_t> requestType;
        std::optional<std::uint8_t> request;
        std::optional<std::uint16_t> value;
        std::optional<std::uint16_t> index;
        [[nodiscard]] bool matches(const SimSetup& setup) const;
    };
    using Handler = std::function<SimControlResult(const SimSetup&, std::span<const std::uint8_t>)>;
    static constexpr int FOREVER = -1;

    ScriptedResponder& on(Match match, Handler handler, int times = FOREVER);
    // IN: answers `data`; OUT: accepts everything sent.
    ScriptedResponder& reply(Match match, Bytes data = {}, int times = FOREVER);
    ScriptedResponder& fail(Match match, int status, int times = FOREVER);
    // Bulk/interrupt on an endpoint: IN gets `data`, OUT is accepted; at most
    // `limit` bytes move (-1: all), then `status` is reported.
    ScriptedResponder& onTransfer(std::uint8_t endpoint, Bytes data, int status = 0, int limit = -1,
                                  int times = FOREVER);

    SimControlResult control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) override;
    SimTransferResult transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data) override;

private:
    struct ControlRule {
        Match match;
        Handler handler;
        int timesLeft;
    };
    struct TransferRule {
        std::uint8_t endpoint;
        Bytes data;
        int status;
        int limit;
        int timesLeft;
    };
    std::vector<ControlRule> m_control;
    std::vector<TransferRule> m_transfer;
};

// Device set-ups as the device recognisers expect them (configuration value 1).
struct SimIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    std::string manufacturer = "Sim maker";
    std::string product = "Sim display";
    std::uint8_t busNumber = 1;
    std::uint8_t address = 2;
};

namespace SimProfile {

constexpr std::uint8_t MANUFACTURER_INDEX = 1;
constexpr std::uint8_t PRODUCT_INDEX = 2;
constexpr std::uint8_t SERIAL_INDEX = 3;

// Interface 0 in normal operation: vendor class 0xFF/0x00/0x03, bulk OUT 0x01,
// bulk IN 0x81, interrupt IN 0x82.
SimAltSetting NormalInterface();
// Interface 0 in maintenance mode: 0xFF/0x01/0x00, no endpoints.
SimAltSetting MaintenanceInterface();
// The DFU interface (class 0xFE/0x01/0x02, no endpoints) with its functional
// descriptor (download and manifestation-tolerant, the given transfer size).
SimAltSetting DfuInterface(std::uint16_t transferSize = 1024);
// Configuration 1: the mode's interface 0, and the DFU interface at position 1.
SimConfiguration NormalMode(bool withDfu = true);
SimConfiguration MaintenanceMode(bool withDfu = true);

} // namespace SimProfile

std::shared_ptr<SimDevice> MakeSimDevice(const SimIdentity& identity, std::vector<SimConfiguration> configurations);

} // namespace qx::test
