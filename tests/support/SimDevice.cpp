/*
 * Serialises a simulated USB device's model into standard descriptor bytes and answers requests
 * against it. Standard device, configuration and string GET_DESCRIPTOR requests are answered from
 * the model; every other control and bulk request goes to the attached responder. Configuration,
 * alternate-setting, clear-halt and reset calls keep their own small state. Each request is
 * appended to a transcript while the device's recursive mutex is held, so a responder called from
 * inside may call back into the device. ScriptedResponder answers from ordered, counted rules, and
 * SimProfile with MakeSimDevice builds ready-made devices whose strings sit at indices 1 to 3.
 */
#include "tests/support/SimDevice.h"

#include <libusb.h>

#include <algorithm>

namespace qx::test {

namespace {

constexpr std::uint8_t DT_DEVICE = 1;
constexpr std::uint8_t DT_CONFIG = 2;
constexpr std::uint8_t DT_STRING = 3;
constexpr std::uint8_t DT_INTERFACE = 4;
constexpr std::uint8_t DT_ENDPOINT = 5;
constexpr std::uint8_t DT_DFU_FUNCTIONAL = 0x21;
constexpr std::uint8_t REQUEST_TYPE_STANDARD_IN_DEVICE = 0x80;
constexpr std::uint8_t REQUEST_GET_DESCRIPTOR = 6;
constexpr std::uint16_t LANGUAGE_US_ENGLISH = 0x0409;

// Writes a 16-bit value low byte first, the byte order USB descriptors use; for example, 0x0200
// becomes 00 02.
void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// An endpoint descriptor is always 7 bytes, followed by its class-specific extra bytes.
void appendEndpoint(Bytes& out, const SimEndpoint& endpoint)
{
    out.insert(out.end(), {7, DT_ENDPOINT, endpoint.address, endpoint.attributes});
    put16(out, endpoint.maxPacketSize);
    out.push_back(endpoint.interval);
    append(out, endpoint.extra);
}

// The interface and alternate numbers come from the positions in the model, and bNumEndpoints is
// taken from the endpoint list. Values above 255 are truncated to 8 bits.
void appendInterface(Bytes& out, std::size_t number, std::size_t alternate, const SimAltSetting& alt)
{
    out.insert(out.end(), {9, DT_INTERFACE, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(alternate),
                           static_cast<std::uint8_t>(alt.endpoints.size()), alt.interfaceClass, alt.interfaceSubClass,
                           alt.interfaceProtocol, alt.iInterface});
    append(out, alt.extra);
    for (const SimEndpoint& endpoint : alt.endpoints) {
        appendEndpoint(out, endpoint);
    }
}

// wTotalLength (bytes 2 and 3) is unknown until everything has been appended, so it starts as 0
// and is patched at the end. For example, NormalMode() gives 9 (config) + 9 (interface 0) + 3 × 7
// (endpoints) + 9 (DFU interface) + 9 (functional descriptor) = 57.
Bytes serialiseConfiguration(const SimConfiguration& config)
{
    Bytes out{9, DT_CONFIG, 0, 0, static_cast<std::uint8_t>(config.interfaces.size()), config.value,
              config.iConfiguration, config.attributes, config.maxPower};
    append(out, config.extra);
    // Every alternate setting of an interface follows the one before it, so the host sees each
    // interface number repeated once per alternate.
    for (std::size_t i = 0; i < config.interfaces.size(); ++i) {
        const auto& alts = config.interfaces[i].altSettings;
        for (std::size_t a = 0; a < alts.size(); ++a) {
            appendInterface(out, i, a, alts[a]);
        }
    }
    out[2] = static_cast<std::uint8_t>(out.size() & 0xFF);
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}

// Each input byte becomes one UTF-16LE unit with a zero high byte, so "ab" gives 06 03 61 00 62
// 00.
Bytes stringDescriptor(std::string_view bytes)
{
    Bytes out{static_cast<std::uint8_t>(2 + 2 * bytes.size()), DT_STRING};
    for (char c : bytes) {
        put16(out, static_cast<std::uint8_t>(c));
    }
    return out;
}

// Truncates to what the host asked for, as a device does when wLength is shorter. A 57-byte
// configuration asked for with wLength 9 returns only the 9-byte header, from which the host reads
// wTotalLength.
Bytes cut(Bytes data, std::uint16_t length)
{
    if (data.size() > length) {
        data.resize(length);
    }
    return data;
}

} // namespace

// The status is the number of bytes answered, which keeps the header's rule that an IN reply's
// status equals its size.
SimControlResult SimControlResult::Reply(Bytes data)
{
    const int size = static_cast<int>(data.size());
    return {size, std::move(data)};
}

SimControlResult SimControlResult::Accept(int count) { return {count, {}}; }
SimControlResult SimControlResult::Fail(int status) { return {status, {}}; }

SimResponder::~SimResponder() = default;

// The default stalls every bulk or interrupt transfer and moves no bytes.
SimTransferResult SimResponder::transfer(SimDevice&, std::uint8_t, std::span<std::uint8_t>)
{
    return {LIBUSB_ERROR_PIPE, 0};
}

void SimResponder::reset(SimDevice&) {}

SimDevice::SimDevice()
{
    // String index 0 is the list of supported language IDs; here it holds one language, so hosts
    // asking for other strings get a valid language to use.
    m_strings[0] = Bytes{4, DT_STRING, LANGUAGE_US_ENGLISH & 0xFF, LANGUAGE_US_ENGLISH >> 8};
}

void SimDevice::setString(std::uint8_t index, std::string_view bytes)
{
    setStringDescriptor(index, stringDescriptor(bytes));
}

void SimDevice::setStringDescriptor(std::uint8_t index, Bytes raw)
{
    std::lock_guard lock(m_mutex);
    m_strings[index] = std::move(raw);
}

void SimDevice::setConfigDescriptor(std::size_t index, Bytes raw)
{
    std::lock_guard lock(m_mutex);
    m_rawConfigurations[index] = std::move(raw);
}

void SimDevice::setResponder(std::shared_ptr<SimResponder> responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

// Builds the 18-byte device descriptor on every call, so changes made to `descriptor` or
// `configurations` show up at once. bNumConfigurations is the size of `configurations`.
Bytes SimDevice::deviceDescriptorBytes() const
{
    std::lock_guard lock(m_mutex);
    const SimDeviceDescriptor& d = descriptor;
    Bytes out{18, DT_DEVICE};
    put16(out, d.bcdUSB);
    out.insert(out.end(), {d.deviceClass, d.deviceSubClass, d.deviceProtocol, d.maxPacketSize0});
    put16(out, d.vendorId);
    put16(out, d.productId);
    put16(out, d.bcdDevice);
    out.insert(out.end(), {d.iManufacturer, d.iProduct, d.iSerialNumber,
                           static_cast<std::uint8_t>(configurations.size())});
    return out;
}

// An index beyond the model answers nothing, even when raw bytes were stored for it. Raw bytes
// replace the serialised configuration whole, malformed or not.
std::optional<Bytes> SimDevice::configDescriptorBytes(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    if (index >= configurations.size()) {
        return std::nullopt;
    }
    const auto raw = m_rawConfigurations.find(index);
    if (raw != m_rawConfigurations.end()) {
        return raw->second;
    }
    return serialiseConfiguration(configurations[index]);
}

std::optional<Bytes> SimDevice::stringDescriptorBytes(std::uint8_t index) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_strings.find(index);
    if (found == m_strings.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Calls the other views, which lock the same mutex again; this works only because the mutex is
// recursive. The dereference relies on every index below the configuration count answering.
Bytes SimDevice::allDescriptorBytes() const
{
    std::lock_guard lock(m_mutex);
    Bytes out = deviceDescriptorBytes();
    for (std::size_t index = 0; index < configurations.size(); ++index) {
        append(out, *configDescriptorBytes(index));
    }
    return out;
}

// wValue carries the descriptor type in its high byte and the index in its low byte; for example,
// 0x0302 asks for string 2. A device descriptor exists only at index 0, so any other index stalls.
SimControlResult SimDevice::standardDescriptor(const SimSetup& setup) const
{
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    std::optional<Bytes> answer;
    if (type == DT_DEVICE && index == 0) {
        answer = deviceDescriptorBytes();
    } else if (type == DT_CONFIG) {
        answer = configDescriptorBytes(index);
    } else if (type == DT_STRING) {
        answer = stringDescriptorBytes(index);
    }
    if (!answer) {
        return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    return SimControlResult::Reply(cut(std::move(*answer), setup.wLength));
}

// Only standard, device-recipient IN GET_DESCRIPTOR requests for the three modelled types are
// answered here. Any other request, including other descriptor types, goes to the responder, or
// stalls when there is none.
SimControlResult SimDevice::control(const SimSetup& setup, std::span<const std::uint8_t> out)
{
    std::lock_guard lock(m_mutex);
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const bool modelAnswers = setup.bmRequestType == REQUEST_TYPE_STANDARD_IN_DEVICE &&
                              setup.bRequest == REQUEST_GET_DESCRIPTOR &&
                              (type == DT_DEVICE || type == DT_CONFIG || type == DT_STRING);
    SimControlResult result;
    if (modelAnswers) {
        result = standardDescriptor(setup);
    } else if (m_responder) {
        result = m_responder->control(*this, setup, out);
    } else {
        result = SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    // A device that sends more than the host asked for babbles.
    if (setup.isIn() && result.status >= 0 && result.data.size() > setup.wLength) {
        result = SimControlResult::Fail(LIBUSB_ERROR_OVERFLOW);
    }
    // The transcript records the request even when it failed, along with the status the requester
    // finally got.
    SimRecord entry;
    entry.kind = SimRecord::Kind::Control;
    entry.setup = setup;
    entry.out.assign(out.begin(), out.end());
    entry.in = result.data;
    entry.status = result.status;
    record(std::move(entry));
    return result;
}

SimTransferResult SimDevice::transfer(std::uint8_t endpoint, std::span<std::uint8_t> data)
{
    // Bit 0x80 of the endpoint address marks IN. For OUT the bytes are recorded before the
    // responder sees them, and for IN they are recorded after it has filled the buffer.
    std::lock_guard lock(m_mutex);
    const bool in = (endpoint & 0x80) != 0;
    SimRecord entry;
    entry.kind = SimRecord::Kind::Transfer;
    entry.endpoint = endpoint;
    if (!in) {
        entry.out.assign(data.begin(), data.end());
    }
    SimTransferResult result{LIBUSB_ERROR_PIPE, 0};
    if (m_responder) {
        result = m_responder->transfer(*this, endpoint, data);
    }
    // A responder's count is kept within the buffer, so the IN bytes recorded below never reach
    // beyond `data`.
    result.transferred = std::clamp(result.transferred, 0, static_cast<int>(data.size()));
    if (in) {
        entry.in.assign(data.begin(), data.begin() + result.transferred);
    }
    entry.status = result.status;
    record(std::move(entry));
    return result;
}

// Configuration value 0 means unconfigured, so no configuration counts as active then, even one
// whose value is 0. The caller must hold the lock.
const SimConfiguration* SimDevice::active() const
{
    for (const SimConfiguration& config : configurations) {
        if (config.value == m_activeConfiguration && m_activeConfiguration != 0) {
            return &config;
        }
    }
    return nullptr;
}

int SimDevice::setConfiguration(int value)
{
    std::lock_guard lock(m_mutex);
    // Values of 0 or below are accepted and leave the device unconfigured; for example, -1 stores
    // 0. Any change of configuration drops the chosen alternate settings, which then read as 0
    // again.
    const bool known = value <= 0 || std::any_of(configurations.begin(), configurations.end(),
                                                 [value](const SimConfiguration& c) { return c.value == value; });
    const int status = known ? 0 : LIBUSB_ERROR_NOT_FOUND;
    if (known) {
        m_activeConfiguration = std::max(value, 0);
        m_altSettings.clear();
    }
    SimRecord entry;
    entry.kind = SimRecord::Kind::SetConfiguration;
    entry.value = value;
    entry.status = status;
    record(std::move(entry));
    return status;
}

int SimDevice::activeConfiguration() const
{
    std::lock_guard lock(m_mutex);
    return m_activeConfiguration;
}

int SimDevice::setAltSetting(int interfaceNumber, int alternate)
{
    std::lock_guard lock(m_mutex);
    const SimConfiguration* config = active();
    // The interface and alternate are checked by position within the active configuration, so
    // nothing can be selected while the device is unconfigured.
    const bool known = config != nullptr && interfaceNumber >= 0 &&
                       static_cast<std::size_t>(interfaceNumber) < config->interfaces.size() && alternate >= 0 &&
                       static_cast<std::size_t>(alternate) < config->interfaces[interfaceNumber].altSettings.size();
    const int status = known ? 0 : LIBUSB_ERROR_NOT_FOUND;
    if (known) {
        m_altSettings[interfaceNumber] = alternate;
    }
    SimRecord entry;
    entry.kind = SimRecord::Kind::SetAltSetting;
    entry.value = interfaceNumber;
    entry.altSetting = alternate;
    entry.status = status;
    record(std::move(entry));
    return status;
}

int SimDevice::altSetting(int interfaceNumber) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_altSettings.find(interfaceNumber);
    // An interface that was never set reports alternate 0.
    return found == m_altSettings.end() ? 0 : found->second;
}

// An endpoint is known only if it belongs to the alternate setting currently selected on some
// interface of the active configuration. The search stops at the first match.
int SimDevice::clearHalt(std::uint8_t endpoint)
{
    std::lock_guard lock(m_mutex);
    bool known = false;
    if (const SimConfiguration* config = active()) {
        for (std::size_t i = 0; i < config->interfaces.size() && !known; ++i) {
            const auto& alts = config->interfaces[i].altSettings;
            const auto current = static_cast<std::size_t>(altSetting(static_cast<int>(i)));
            if (current < alts.size()) {
                known = std::any_of(alts[current].endpoints.begin(), alts[current].endpoints.end(),
                                    [endpoint](const SimEndpoint& e) { return e.address == endpoint; });
            }
        }
    }
    SimRecord entry;
    entry.kind = SimRecord::Kind::ClearHalt;
    entry.endpoint = endpoint;
    entry.status = known ? 0 : LIBUSB_ERROR_NOT_FOUND;
    record(entry);
    return entry.status;
}

// A bus reset drops the alternate settings but keeps the active configuration. The responder is
// told while the lock is held.
int SimDevice::reset()
{
    std::lock_guard lock(m_mutex);
    m_altSettings.clear();
    if (m_responder) {
        m_responder->reset(*this);
    }
    SimRecord entry;
    entry.kind = SimRecord::Kind::Reset;
    record(std::move(entry));
    return 0;
}

// Callers hold the lock already; this adds no locking of its own.
void SimDevice::record(SimRecord entry) { m_transcript.push_back(std::move(entry)); }

// The transcript is returned as a copy, so tests can read it while the device keeps serving
// requests.
std::vector<SimRecord> SimDevice::transcript() const
{
    std::lock_guard lock(m_mutex);
    return m_transcript;
}

std::vector<SimSetup> SimDevice::controlSetups() const
{
    std::lock_guard lock(m_mutex);
    std::vector<SimSetup> setups;
    for (const SimRecord& entry : m_transcript) {
        if (entry.kind == SimRecord::Kind::Control) {
            setups.push_back(entry.setup);
        }
    }
    return setups;
}

void SimDevice::clearTranscript()
{
    std::lock_guard lock(m_mutex);
    m_transcript.clear();
}

// A field left empty matches any value, so an empty Match matches every request.
bool ScriptedResponder::Match::matches(const SimSetup& setup) const
{
    return (!requestType || *requestType == setup.bmRequestType) && (!request || *request == setup.bRequest) &&
           (!value || *value == setup.wValue) && (!index || *index == setup.wIndex);
}

// Rules are tried in the order they were added, so an earlier rule hides later ones for the same
// request until its uses run out. A negative count such as FOREVER never runs out.
ScriptedResponder& ScriptedResponder::on(Match match, Handler handler, int times)
{
    m_control.push_back({match, std::move(handler), times});
    return *this;
}

// The IN answer is cut to wLength, so it can never trip the device's overflow check. An OUT
// request is accepted with the full length sent.
ScriptedResponder& ScriptedResponder::reply(Match match, Bytes data, int times)
{
    return on(
        match,
        [data = std::move(data)](const SimSetup& setup, std::span<const std::uint8_t> out) {
            return setup.isIn() ? SimControlResult::Reply(cut(data, setup.wLength))
                                : SimControlResult::Accept(static_cast<int>(out.size()));
        },
        times);
}

ScriptedResponder& ScriptedResponder::fail(Match match, int status, int times)
{
    return on(
        match, [status](const SimSetup&, std::span<const std::uint8_t>) { return SimControlResult::Fail(status); },
        times);
}

ScriptedResponder& ScriptedResponder::onTransfer(std::uint8_t endpoint, Bytes data, int status, int limit, int times)
{
    m_transfer.push_back({endpoint, std::move(data), status, limit, times});
    return *this;
}

// A rule with 0 uses left is skipped. A negative count is never decremented, so such a rule
// answers forever.
SimControlResult ScriptedResponder::control(SimDevice&, const SimSetup& setup, std::span<const std::uint8_t> out)
{
    for (ControlRule& rule : m_control) {
        if (rule.timesLeft != 0 && rule.match.matches(setup)) {
            if (rule.timesLeft > 0) {
                --rule.timesLeft;
            }
            return rule.handler(setup, out);
        }
    }
    return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
}

// Only the first rule for this endpoint that still has uses answers. For IN, the moved count is
// the smallest of buffer, rule data and limit: a 64-byte buffer, 10 bytes of data and limit 4 move
// 4 bytes. For OUT, the data is ignored and the count is the smaller of buffer and limit.
SimTransferResult ScriptedResponder::transfer(SimDevice&, std::uint8_t endpoint, std::span<std::uint8_t> data)
{
    for (TransferRule& rule : m_transfer) {
        if (rule.timesLeft == 0 || rule.endpoint != endpoint) {
            continue;
        }
        if (rule.timesLeft > 0) {
            --rule.timesLeft;
        }
        std::size_t moved = data.size();
        if ((endpoint & 0x80) != 0) {
            moved = std::min(moved, rule.data.size());
        }
        if (rule.limit >= 0) {
            moved = std::min(moved, static_cast<std::size_t>(rule.limit));
        }
        if ((endpoint & 0x80) != 0) {
            std::copy_n(rule.data.begin(), moved, data.begin());
        }
        return {rule.status, static_cast<int>(moved)};
    }
    return {LIBUSB_ERROR_PIPE, 0};
}

namespace SimProfile {

SimAltSetting NormalInterface()
{
    // Fields follow SimAltSetting's order: class, subclass, protocol, iInterface, endpoints,
    // extra. Each endpoint gives address, attributes, max packet size, interval and extra.
    SimAltSetting alt{0xFF, 0x00, 0x03, 0, {}, {}};
    alt.endpoints = {{0x01, 2, 512, 0, {}}, {0x81, 2, 512, 0, {}}, {0x82, 3, 64, 4, {}}};
    return alt;
}

SimAltSetting MaintenanceInterface() { return SimAltSetting{0xFF, 0x01, 0x00, 0, {}, {}}; }

SimAltSetting DfuInterface(std::uint16_t transferSize)
{
    SimAltSetting alt{0xFE, 0x01, 0x02, 0, {}, {}};
    constexpr std::uint8_t CAN_DOWNLOAD_MANIFESTATION_TOLERANT = 0x05;
    constexpr std::uint16_t DETACH_TIMEOUT_MS = 1000;
    // The functional descriptor is 9 bytes long: length, type and attributes, then three 16-bit
    // fields written low byte first.
    alt.extra = {9, DT_DFU_FUNCTIONAL, CAN_DOWNLOAD_MANIFESTATION_TOLERANT};
    put16(alt.extra, DETACH_TIMEOUT_MS);
    put16(alt.extra, transferSize);
    put16(alt.extra, 0x0110);
    return alt;
}

namespace {
// Interface numbers are positions, so the mode interface is always 0 and the DFU interface, when
// present, is 1, using the default transfer size.
SimConfiguration withInterface0(SimAltSetting first, bool withDfu)
{
    SimConfiguration config;
    config.interfaces.push_back({{std::move(first)}});
    if (withDfu) {
        config.interfaces.push_back({{DfuInterface()}});
    }
    return config;
}
} // namespace

SimConfiguration NormalMode(bool withDfu) { return withInterface0(NormalInterface(), withDfu); }
SimConfiguration MaintenanceMode(bool withDfu) { return withInterface0(MaintenanceInterface(), withDfu); }

} // namespace SimProfile

// The three strings go to the fixed SimProfile indices, so each string index in the device
// descriptor matches a stored descriptor. Index 0 is already set by the constructor.
std::shared_ptr<SimDevice> MakeSimDevice(const SimIdentity& identity, std::vector<SimConfiguration> configurations)
{
    auto device = std::make_shared<SimDevice>();
    device->descriptor.vendorId = identity.vendorId;
    device->descriptor.productId = identity.productId;
    device->descriptor.iManufacturer = SimProfile::MANUFACTURER_INDEX;
    device->descriptor.iProduct = SimProfile::PRODUCT_INDEX;
    device->descriptor.iSerialNumber = SimProfile::SERIAL_INDEX;
    device->configurations = std::move(configurations);
    device->busNumber = identity.busNumber;
    device->address = identity.address;
    device->setString(SimProfile::MANUFACTURER_INDEX, identity.manufacturer);
    device->setString(SimProfile::PRODUCT_INDEX, identity.product);
    device->setString(SimProfile::SERIAL_INDEX, identity.serialNumber);
    return device;
}

} // namespace qx::test
