/*
 * An in-process fake of the libusb API that code under test calls through the same function names.
 * Devices are simulated models that the test plugs and unplugs, and every libusb pointer handed
 * out is the address of a record owned here (context, device, handle, transfer, device list,
 * configuration tree), so each later call can be checked against what exists. Each entry point
 * enters under m_mutex: enter() counts and traces the call, runs any one-shot hook, and may return
 * an injected failure, while record() keeps the status for getLastStringError. Misuse such as
 * unknown pointers, double frees or use after close is stored as problem text and answered with an
 * error or nothing. Asynchronous transfers and hotplug events wait in queues until a handle_events
 * call runs them, with user callbacks invoked while the lock is released.
 */
#include "tests/support/FakeDriver.h"

#include "tests/support/DescriptorTree.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace qx::test {

namespace {

// OpName reads entry op − 1, so this order follows the Op values starting at 1.
constexpr std::array<std::string_view, FakeDriver::OP_COUNT> OP_NAMES = {
    "libusb_init", "libusb_exit", "libusb_set_debug", "libusb_get_version", "libusb_has_capability",
    "libusb_error_name", "libusb_get_device_list", "libusb_free_device_list", "libusb_ref_device",
    "libusb_unref_device", "libusb_get_descriptor", "libusb_get_configuration", "libusb_get_device_descriptor",
    "libusb_get_active_config_descriptor", "libusb_get_config_descriptor", "libusb_get_config_descriptor_by_value",
    "libusb_free_config_descriptor", "libusb_get_bus_number", "libusb_get_port_numbers", "libusb_get_port_number",
    "libusb_get_parent", "libusb_get_device_address", "libusb_get_device_speed", "libusb_get_max_packet_size",
    "libusb_get_max_iso_packet_size", "libusb_open", "libusb_close", "libusb_get_device", "libusb_set_configuration",
    "libusb_claim_interface", "libusb_release_interface", "libusb_open_device_with_vid_pid",
    "libusb_set_interface_alt_setting", "libusb_clear_halt", "libusb_reset_device", "libusb_kernel_driver_active",
    "libusb_detach_kernel_driver", "libusb_attach_kernel_driver", "libusb_alloc_transfer",
    "libusb_fill_bulk_transfer", "libusb_submit_transfer", "libusb_cancel_transfer", "libusb_free_transfer",
    "libusb_control_transfer", "libusb_bulk_transfer", "libusb_interrupt_transfer",
    "libusb_get_string_descriptor_ascii", "libusb_try_lock_events", "libusb_lock_events", "libusb_unlock_events",
    "libusb_event_handling_ok", "libusb_event_handler_active", "libusb_lock_event_waiters",
    "libusb_unlock_event_waiters", "libusb_wait_for_event", "libusb_handle_events_timeout",
    "libusb_handle_events_timeout_completed", "libusb_handle_events", "libusb_handle_events_completed",
    "libusb_handle_events_locked", "libusb_pollfds_handle_timeouts", "libusb_get_next_timeout",
    "libusb_hotplug_register_callback", "libusb_hotplug_deregister_callback", "getLastStringError"};

constexpr std::uint8_t REQUEST_TYPE_STANDARD_IN_DEVICE = 0x80;
constexpr std::uint8_t REQUEST_GET_DESCRIPTOR = 6;
// The second string request in libusb_get_string_descriptor_ascii asks for this many bytes.
constexpr std::size_t STRING_BUFFER_SIZE = 255; // what libusb reads a string descriptor into
// Used when no timeval is given; handleEvents still caps it by m_eventWaitCap.
constexpr std::chrono::seconds HANDLE_EVENTS_DEFAULT_TIMEOUT{60};

// Maps a synchronous status returned by the model to the status an asynchronous transfer reports.
// Any status not listed becomes LIBUSB_TRANSFER_ERROR.
libusb_transfer_status transferStatus(int status)
{
    switch (status) {
    case 0: return LIBUSB_TRANSFER_COMPLETED;
    case LIBUSB_ERROR_TIMEOUT: return LIBUSB_TRANSFER_TIMED_OUT;
    case LIBUSB_ERROR_PIPE: return LIBUSB_TRANSFER_STALL;
    case LIBUSB_ERROR_OVERFLOW: return LIBUSB_TRANSFER_OVERFLOW;
    case LIBUSB_ERROR_NO_DEVICE: return LIBUSB_TRANSFER_NO_DEVICE;
    default: return LIBUSB_TRANSFER_ERROR;
    }
}

std::chrono::microseconds toDuration(const struct timeval& tv)
{
    return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

// Returns a copy of the first endpoint with this address in any interface and alternate setting of
// the configuration whose value is the active one. It gives nothing when no configuration carries
// that value.
std::optional<SimEndpoint> findEndpoint(const SimDevice& model, unsigned char address)
{
    const int active = model.activeConfiguration();
    for (const SimConfiguration& config : model.configurations) {
        if (config.value != active) {
            continue;
        }
        for (const SimInterface& interface : config.interfaces) {
            for (const SimAltSetting& alt : interface.altSettings) {
                for (const SimEndpoint& endpoint : alt.endpoints) {
                    if (endpoint.address == address) {
                        return endpoint;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Has no contents; only its address serves as the context's identity.
struct FakeDriver::FakeContext {};

// Device records are kept in m_devices for the driver's whole life, so a pointer to an unplugged
// or dropped device can still be recognised. destroyed() judges a record by attached together with
// the three counters below.
struct FakeDriver::FakeDevice {
    std::shared_ptr<SimDevice> model;
    // Bus, address and ports are copied from the model at plug time.
    std::uint8_t busNumber = 0;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> portNumbers;
    bool attached = true;
    int refs = 0;    // callers and device lists
    int handles = 0; // open handles
    // Pins keep a device usable while a hotplug event about it is still queued or its callback is
    // running.
    int pins = 0;    // queued hotplug events and running callbacks
    // Interface numbers that have a kernel driver bound. The set starts empty and is filled only
    // by libusb_attach_kernel_driver.
    std::set<int> kernelDrivers;
};

struct FakeDriver::FakeHandle {
    FakeDevice* device = nullptr;
    // After libusb_close this turns false but the record stays, so later use of the handle is
    // reported.
    bool open = true;
    std::set<int> claimed;
};

struct FakeDriver::FakeTransfer {
    // Holds a libusb_transfer followed by its iso packet descriptors, in units of max_align_t so
    // that the struct is suitably aligned.
    std::vector<std::max_align_t> storage;
    bool inFlight = false;
    bool cancelled = false;
};

struct FakeDriver::Registration {
    int id = 0;
    libusb_context* ctx = nullptr;
    int events = 0;
    int vendorId = LIBUSB_HOTPLUG_MATCH_ANY;
    int productId = LIBUSB_HOTPLUG_MATCH_ANY;
    int deviceClass = LIBUSB_HOTPLUG_MATCH_ANY;
    libusb_hotplug_callback_fn callback = nullptr;
    void* userData = nullptr;
};

struct FakeDriver::HotplugEvent {
    FakeDevice* device = nullptr;
    int event = 0;
};

// Any value outside 1 to OP_COUNT gives "unknown operation".
std::string_view FakeDriver::OpName(Op op)
{
    const auto slot = static_cast<std::size_t>(op);
    return slot >= 1 && slot <= OP_NAMES.size() ? OP_NAMES[slot - 1] : std::string_view("unknown operation");
}

FakeDriver::FakeDriver() = default;
// The test's report runs with the driver still whole, for instance to check leaks() at teardown.
FakeDriver::~FakeDriver()
{
    if (m_onDestruction) {
        m_onDestruction(*this);
    }
}

// --- test controls -----------------------------------------------------------

void FakeDriver::plug(std::shared_ptr<SimDevice> model)
{
    // Each plug makes a new device record, even for a model that was plugged before.
    Lock lock(m_mutex);
    auto device = std::make_unique<FakeDevice>();
    device->busNumber = model->busNumber;
    device->address = model->address;
    device->portNumbers = model->portNumbers;
    device->model = std::move(model);
    // An arrival event is queued only while some callback is registered. The pin keeps the device
    // alive until handleEvents delivers the event.
    if (!m_registrations.empty()) {
        ++device->pins;
        m_hotplugEvents.push_back({device.get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
    }
    m_devices.push_back(std::move(device));
    // Wakes a handleEvents call that is waiting so it can deliver the queued event.
    m_events.notify_all();
}

void FakeDriver::unplug(const std::shared_ptr<SimDevice>& model)
{
    Lock lock(m_mutex);
    // Only an attached record for this model is unplugged; unplugging twice is reported as a
    // problem.
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const auto& d) { return d->attached && d->model == model; });
    if (found == m_devices.end()) {
        problem("unplug: the device is not plugged");
        return;
    }
    FakeDevice& device = **found;
    // The record stays, so references and handles to it remain known. Calls through its handles
    // then get LIBUSB_ERROR_NO_DEVICE.
    device.attached = false;
    if (!m_registrations.empty()) {
        ++device.pins;
        m_hotplugEvents.push_back({&device, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT});
    }
    m_events.notify_all();
}

std::size_t FakeDriver::pluggedCount() const
{
    Lock lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_devices.begin(), m_devices.end(), [](const auto& d) { return d->attached; }));
}

libusb_device* FakeDriver::libusbDevice(const std::shared_ptr<SimDevice>& model) const
{
    Lock lock(m_mutex);
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const auto& d) { return d->attached && d->model == model; });
    // Gives the record's address as the libusb pointer without taking a reference.
    return found != m_devices.end() ? reinterpret_cast<libusb_device*>(found->get()) : nullptr;
}

void FakeDriver::failCall(Op op, int status, int times, int after)
{
    Lock lock(m_mutex);
    // Rules for one op are queued and only the front one applies. After letting `after` calls
    // pass, it fails `times` calls and is then removed; a `times` of 0 or less fails every later
    // call. For example, failCall(open, err, 2, 1) lets call 1 pass, fails calls 2 and 3, then
    // stops.
    m_failures[op].push_back({status, times, after});
}

void FakeDriver::shortenCall(Op op, int after)
{
    Lock lock(m_mutex);
    // Stores the 1-based call number to cut, so after = 0 cuts the first call. Calls are counted
    // per op from the driver's start.
    m_shortCalls.insert({op, after + 1});
}

int FakeDriver::shortened() const
{
    Lock lock(m_mutex);
    return m_shortened;
}

void FakeDriver::beforeCall(Op op, int after, std::function<void()> action)
{
    Lock lock(m_mutex);
    // The action runs once, just before call number after + 1 of op, and replaces any action set
    // for that same call.
    m_beforeCalls[{op, after + 1}] = std::move(action);
}

void FakeDriver::onEveryCall(std::function<void(Op)> observer)
{
    Lock lock(m_mutex);
    // The observer is invoked inside enter() while m_mutex is held.
    m_observer = std::move(observer);
}

std::vector<std::pair<FakeDriver::Op, int>> FakeDriver::traceWithLengths() const
{
    Lock lock(m_mutex);
    std::vector<std::pair<Op, int>> calls;
    calls.reserve(m_trace.size());
    // The two vectors grow together in enter(). A length stays -1 unless the call passed
    // noteLength.
    for (std::size_t i = 0; i < m_trace.size(); ++i) {
        calls.emplace_back(m_trace[i], m_traceLengths[i]);
    }
    return calls;
}

void FakeDriver::clearFailures()
{
    Lock lock(m_mutex);
    m_failures.clear();
}

void FakeDriver::holdTransfers(bool hold)
{
    Lock lock(m_mutex);
    m_holdTransfers = hold;
    m_events.notify_all();
}

void FakeDriver::beforeCallback(std::function<void(libusb_transfer*)> hook)
{
    Lock lock(m_mutex);
    m_beforeCallback = std::move(hook);
}

void FakeDriver::setEventWaitCap(std::chrono::milliseconds cap)
{
    Lock lock(m_mutex);
    m_eventWaitCap = cap;
}

int FakeDriver::calls(Op op) const
{
    Lock lock(m_mutex);
    // at() throws for an op outside the counting array.
    return m_calls.at(static_cast<std::size_t>(op));
}

int FakeDriver::contexts() const
{
    Lock lock(m_mutex);
    // Each init of the default context counts once, so two inits need two exits before this
    // reaches zero.
    return m_defaultContextInits + static_cast<int>(m_contexts.size());
}

int FakeDriver::openHandles() const
{
    Lock lock(m_mutex);
    return static_cast<int>(std::count_if(m_handles.begin(), m_handles.end(), [](const auto& h) { return h->open; }));
}

int FakeDriver::deviceReferences() const
{
    Lock lock(m_mutex);
    int refs = 0;
    for (const auto& device : m_devices) {
        refs += device->refs;
    }
    return refs;
}

int FakeDriver::deviceLists() const
{
    Lock lock(m_mutex);
    return static_cast<int>(m_lists.size());
}

int FakeDriver::configDescriptors() const
{
    Lock lock(m_mutex);
    return static_cast<int>(m_configs.size());
}

int FakeDriver::transfers() const
{
    Lock lock(m_mutex);
    return static_cast<int>(m_transfers.size());
}

int FakeDriver::hotplugCallbacks() const
{
    Lock lock(m_mutex);
    return static_cast<int>(m_registrations.size());
}

std::vector<std::string> FakeDriver::problems() const
{
    Lock lock(m_mutex);
    return m_problems;
}

// Combines the handle, reference and list counts with contexts, configuration descriptors and
// transfers still held; an empty vector means nothing is left.
std::vector<std::string> FakeDriver::leaks() const
{
    Lock lock(m_mutex);
    std::vector<std::string> out;
    leakReport(out);
    if (contexts() > 0) {
        out.push_back(std::to_string(contexts()) + " context(s) not exited");
    }
    if (configDescriptors() > 0) {
        out.push_back(std::to_string(configDescriptors()) + " configuration descriptor(s) not freed");
    }
    if (transfers() > 0) {
        out.push_back(std::to_string(transfers()) + " transfer(s) not freed");
    }
    return out;
}

std::vector<FakeDriver::Op> FakeDriver::trace() const
{
    Lock lock(m_mutex);
    return m_trace;
}

void FakeDriver::onDestruction(std::function<void(const FakeDriver&)> report)
{
    Lock lock(m_mutex);
    m_onDestruction = std::move(report);
}

// Shared with libusb_exit, which turns each line into a problem when the last context goes.
void FakeDriver::leakReport(std::vector<std::string>& out) const
{
    if (openHandles() > 0) {
        out.push_back(std::to_string(openHandles()) + " open handle(s)");
    }
    if (deviceReferences() > 0) {
        out.push_back(std::to_string(deviceReferences()) + " device reference(s) held");
    }
    if (deviceLists() > 0) {
        out.push_back(std::to_string(deviceLists()) + " device list(s) not freed");
    }
}

// --- helpers -----------------------------------------------------------------

std::optional<int> FakeDriver::enter(Op op)
{
    // The call number is counted before hooks and failures, so the numbers used by beforeCall and
    // shortenCall include calls that failed. Every call is traced, even one that is made to fail.
    const int number = ++m_calls.at(static_cast<std::size_t>(op));
    m_trace.push_back(op);
    m_traceLengths.push_back(-1);
    if (m_observer) {
        m_observer(op);
    }
    // The action is moved out and erased before it runs, so it fires only once even if it calls
    // into the driver.
    if (const auto before = m_beforeCalls.find({op, number}); before != m_beforeCalls.end()) {
        const std::function<void()> action = std::move(before->second);
        m_beforeCalls.erase(before);
        action();
    }
    const auto found = m_failures.find(op);
    if (found == m_failures.end() || found->second.empty()) {
        return std::nullopt;
    }
    // Only the front rule is consulted; the rules queued behind it wait until it is removed.
    FailureRule& rule = found->second.front();
    if (rule.skipLeft > 0) {
        --rule.skipLeft;
        return std::nullopt;
    }
    const int status = rule.status;
    // A rule created with timesLeft of 0 or less is never popped, so it keeps failing.
    if (rule.timesLeft > 0 && --rule.timesLeft == 0) {
        found->second.pop_front();
    }
    return status;
}

bool FakeDriver::cutNow(Op op) const
{
    // Compares against the number enter() just assigned, so this must run after enter() for the
    // same call.
    return m_shortCalls.count({op, m_calls.at(static_cast<std::size_t>(op))}) > 0;
}

void FakeDriver::noteLength(int length)
{
    // Overwrites the trace entry of the current call, so it must follow that call's enter().
    m_traceLengths.back() = length;
}

int FakeDriver::record(int status)
{
    // Only statuses passed through record() reach getLastStringError; calls that return directly,
    // such as libusb_init, leave it unchanged.
    m_lastStatus = status;
    return status;
}

void FakeDriver::problem(std::string text) { m_problems.push_back(std::move(text)); }

bool FakeDriver::contextUsable(libusb_context* ctx, std::string_view operation)
{
    // A null context means the default one, usable while at least one of its inits has not been
    // matched by an exit.
    const bool usable = ctx == nullptr ? m_defaultContextInits > 0 : m_contexts.count(ctx) > 0;
    if (!usable) {
        problem(std::string(operation) + ": context not initialised");
    }
    return usable;
}

bool FakeDriver::destroyed(const FakeDevice& device)
{
    // A device is gone once it is unplugged and nothing references, holds open or pins it.
    return !device.attached && device.refs == 0 && device.handles == 0 && device.pins == 0;
}

FakeDriver::FakeDevice* FakeDriver::device(libusb_device* dev, std::string_view operation)
{
    // The pointer is matched by address against known records before anything is dereferenced, so
    // an unknown pointer is only reported.
    auto* wanted = reinterpret_cast<FakeDevice*>(dev);
    const auto found =
        std::find_if(m_devices.begin(), m_devices.end(), [wanted](const auto& d) { return d.get() == wanted; });
    if (found == m_devices.end()) {
        problem(std::string(operation) + ": unknown device");
        return nullptr;
    }
    // Use after destruction is reported, and the caller then gets null.
    if (destroyed(**found)) {
        problem(std::string(operation) + ": device used after its last reference was dropped");
        return nullptr;
    }
    return found->get();
}

FakeDriver::FakeHandle* FakeDriver::handle(libusb_device_handle* dev_handle, std::string_view operation)
{
    auto* wanted = reinterpret_cast<FakeHandle*>(dev_handle);
    const auto found =
        std::find_if(m_handles.begin(), m_handles.end(), [wanted](const auto& h) { return h.get() == wanted; });
    if (found == m_handles.end()) {
        problem(std::string(operation) + ": unknown device handle");
        return nullptr;
    }
    // A closed handle is still known but is refused with a problem.
    if (!(*found)->open) {
        problem(std::string(operation) + ": device handle used after libusb_close");
        return nullptr;
    }
    return found->get();
}

int FakeDriver::usableHandle(libusb_device_handle* dev_handle, std::string_view operation, FakeHandle*& out)
{
    out = handle(dev_handle, operation);
    if (out == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Unknown or closed handles give INVALID_PARAM. A known handle on an unplugged device gives
    // NO_DEVICE, with out still set.
    return out->device->attached ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

void FakeDriver::dropReference(FakeDevice& device)
{
    // Counts never go below zero; an extra unref is reported as a problem instead.
    if (device.refs <= 0) {
        problem("libusb_unref_device: device has no reference left");
        return;
    }
    --device.refs;
}

// For an OUT request with data, a cut call never reaches the model and returns wLength − 1, for
// example 7 for 8 bytes. For IN, the model's reply is copied into data, with one byte dropped when
// cut.
int FakeDriver::control(FakeHandle& handle, const SimSetup& setup, unsigned char* data, bool cut)
{
    std::span<const std::uint8_t> out;
    if (!setup.isIn() && setup.wLength > 0) {
        if (cut) {
            ++m_shortened;
            return setup.wLength - 1;
        }
        out = std::span<const std::uint8_t>(data, setup.wLength);
    }
    const SimControlResult result = handle.device->model->control(setup, out);
    if (result.status < 0 || !setup.isIn()) {
        // A negative status passes through unchanged. An OUT success is reported as at most
        // wLength.
        return std::min(result.status, static_cast<int>(setup.wLength));
    }
    std::size_t size = result.data.size();
    if (cut && size > 0) {
        --size;
        ++m_shortened;
    }
    std::copy_n(result.data.begin(), size, data);
    return static_cast<int>(size);
}

// No bytes gives NOT_FOUND and unparsable bytes give IO. The parsed tree stays in m_configs, keyed
// by the descriptor pointer, until libusb_free_config_descriptor.
int FakeDriver::configTree(FakeDevice&, std::optional<Bytes> raw, libusb_config_descriptor** config)
{
    if (!raw) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    auto tree = ConfigDescriptorTree::Parse(*raw);
    if (!tree) {
        return LIBUSB_ERROR_IO;
    }
    *config = tree->descriptor();
    m_configs.emplace(*config, std::move(tree));
    return 0;
}

bool FakeDriver::matches(const Registration& registration, const FakeDevice& device, int event) const
{
    const SimDeviceDescriptor& d = device.model->descriptor;
    // LIBUSB_HOTPLUG_MATCH_ANY in a registration accepts any value; otherwise the value must be
    // equal. The event bit must also be among those registered.
    const auto fits = [](int wanted, int actual) { return wanted == LIBUSB_HOTPLUG_MATCH_ANY || wanted == actual; };
    return (registration.events & event) != 0 && fits(registration.vendorId, d.vendorId) &&
           fits(registration.productId, d.productId) && fits(registration.deviceClass, d.deviceClass);
}

// The registration is found by id rather than kept by iterator, because the callback runs unlocked
// and may change m_registrations.
void FakeDriver::callHotplug(Lock& lock, int id, FakeDevice& device, int event)
{
    const auto find = [this, id] {
        return std::find_if(m_registrations.begin(), m_registrations.end(),
                            [id](const Registration& r) { return r.id == id; });
    };
    auto found = find();
    if (found == m_registrations.end() || !matches(*found, device, event)) {
        return;
    }
    // A copy is taken before unlocking, so the callback uses stable values even if its
    // registration is removed meanwhile.
    const Registration registration = *found;
    lock.unlock();
    const int answer = registration.callback(registration.ctx, reinterpret_cast<libusb_device*>(&device),
                                             static_cast<libusb_hotplug_event>(event), registration.userData);
    // After relocking it is looked up again. A non-zero answer deregisters it only if it still
    // exists.
    lock.lock();
    found = find();
    if (answer != 0 && found != m_registrations.end()) {
        m_registrations.erase(found);
    }
}

void FakeDriver::completeTransfer(FakeTransfer& fake)
{
    // The transfer struct sits at the start of the storage.
    auto* transfer = reinterpret_cast<libusb_transfer*>(fake.storage.data());
    fake.inFlight = false;
    // Looking up the handle here also reports a problem if it was closed while the transfer was in
    // flight.
    FakeHandle* owner = handle(transfer->dev_handle, "transfer completion");
    transfer->actual_length = 0;
    // Precedence: a cancelled transfer reports CANCELLED, then an unusable handle reports ERROR,
    // then an unplugged device reports NO_DEVICE. Only otherwise is the model's transfer run.
    if (fake.cancelled) {
        transfer->status = LIBUSB_TRANSFER_CANCELLED;
    } else if (owner == nullptr) {
        transfer->status = LIBUSB_TRANSFER_ERROR;
    } else if (!owner->device->attached) {
        transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
    } else {
        const SimTransferResult result = owner->device->model->transfer(
            transfer->endpoint, std::span<std::uint8_t>(transfer->buffer, static_cast<std::size_t>(transfer->length)));
        transfer->status = transferStatus(result.status);
        transfer->actual_length = result.transferred;
    }
}

// Swapping the event queue out means events queued by callbacks wait for the next round. In-flight
// transfers complete first, all of them unless held. A held transfer still completes when it is
// cancelled, its handle is unusable or its device is gone. Then each hotplug event goes to the
// registrations present at that moment, and after that the transfer callbacks run. The result is
// true when anything was done.
bool FakeDriver::runDueEvents(Lock& lock)
{
    std::deque<HotplugEvent> events;
    events.swap(m_hotplugEvents);
    std::vector<libusb_transfer*> done;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        // Every pointer in m_inFlight is in m_transfers, because libusb_free_transfer removes a
        // freed transfer from the queue.
        FakeTransfer& fake = *m_transfers.at(*it);
        FakeHandle* owner = handle((*it)->dev_handle, "transfer completion");
        if (fake.cancelled || m_holdTransfers == false || owner == nullptr || !owner->device->attached) {
            completeTransfer(fake);
            done.push_back(*it);
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
    if (events.empty() && done.empty()) {
        return false;
    }
    for (const HotplugEvent& event : events) {
        std::vector<int> ids;
        // The ids are snapshotted per event because callbacks may register or deregister while the
        // lock is released.
        for (const Registration& registration : m_registrations) {
            ids.push_back(registration.id);
        }
        for (int id : ids) {
            callHotplug(lock, id, *event.device, event.event);
        }
        // The pin is released only after all callbacks for the event have run.
        --event.device->pins;
    }
    for (libusb_transfer* transfer : done) {
        // An earlier callback may have freed it.
        if (m_transfers.count(transfer) == 0 || transfer->callback == nullptr) {
            continue;
        }
        // The callback and hook are copied under the lock; the user code then runs unlocked so it
        // may call back into the driver.
        const libusb_transfer_cb_fn callback = transfer->callback;
        const std::function<void(libusb_transfer*)> hook = m_beforeCallback;
        lock.unlock();
        if (hook) {
            hook(transfer);
        }
        callback(transfer);
        lock.lock();
    }
    // Wakes threads in libusb_wait_for_event once completions or events have been handled.
    m_waiters.notify_all();
    return true;
}

// The caller waits until one round handles something, the completion flag turns non-zero, or the
// deadline passes. Unless a failure is injected or the context is unusable, the result is always
// 0.
int FakeDriver::handleEvents(libusb_context* ctx, const struct timeval* tv, int* completed, Op op)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(op)) {
        return record(*failure);
    }
    if (!contextUsable(ctx, OpName(op))) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // A zero timeval makes the deadline now, so wait_until times out at once and one final
    // runDueEvents pass follows.
    const auto timeout = tv != nullptr ? toDuration(*tv) : std::chrono::microseconds(HANDLE_EVENTS_DEFAULT_TIMEOUT);
    const auto deadline =
        std::chrono::steady_clock::now() + std::min<std::chrono::microseconds>(timeout, m_eventWaitCap);
    // The completion flag is written by callbacks that may run on another thread,
    // without this driver's lock.
    while (completed == nullptr || std::atomic_ref<int>(*completed).load() == 0) {
        if (runDueEvents(lock)) {
            break;
        }
        // A wake before the deadline only repeats the loop; m_events is notified by plug, unplug,
        // submit, cancel and hold changes.
        if (m_events.wait_until(lock, deadline) == std::cv_status::timeout) {
            (void)runDueEvents(lock);
            break;
        }
    }
    return record(0);
}

libusb_device_handle* FakeDriver::openLocked(FakeDevice& device)
{
    // Each open adds a handle record and bumps the device's handle count; no device reference is
    // taken.
    auto fake = std::make_unique<FakeHandle>();
    fake->device = &device;
    ++device.handles;
    m_handles.push_back(std::move(fake));
    return reinterpret_cast<libusb_device_handle*>(m_handles.back().get());
}

// --- contexts and version ----------------------------------------------------

int FakeDriver::libusb_init(libusb_context** ctx)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::init)) {
        return *failure;
    }
    // The default context has no record and is counted instead; each init needs its own exit.
    if (ctx == nullptr) {
        ++m_defaultContextInits;
        return 0;
    }
    auto context = std::make_unique<FakeContext>();
    *ctx = reinterpret_cast<libusb_context*>(context.get());
    m_contexts.emplace(*ctx, std::move(context));
    return 0;
}

void FakeDriver::libusb_exit(libusb_context* ctx)
{
    // Exit is counted and traced, but an injected failure has no effect on it.
    Lock lock(m_mutex);
    (void)enter(Op::exit);
    if (!contextUsable(ctx, "libusb_exit")) {
        return;
    }
    if (ctx == nullptr) {
        --m_defaultContextInits;
    } else {
        m_contexts.erase(ctx);
    }
    // Only the exit of the last context checks for leaks and clears hotplug state.
    if (contexts() > 0) {
        return;
    }
    std::vector<std::string> held;
    leakReport(held);
    for (const std::string& what : held) {
        problem("libusb_exit with " + what);
    }
    // Dropping the registrations and unpinning the queued events lets those devices count as
    // destroyed.
    m_registrations.clear();
    for (const HotplugEvent& event : m_hotplugEvents) {
        --event.device->pins;
    }
    m_hotplugEvents.clear();
}

void FakeDriver::libusb_set_debug(libusb_context*, int level)
{
    Lock lock(m_mutex);
    (void)enter(Op::set_debug);
    m_debugLevel = level;
}

const libusb_version* FakeDriver::libusb_get_version()
{
    // A static object, so the returned pointer stays valid for the program's life.
    static const libusb_version version{1, 0, 26, 0, "", "simulated"};
    Lock lock(m_mutex);
    (void)enter(Op::get_version);
    return &version;
}

int FakeDriver::libusb_has_capability(std::uint32_t capability)
{
    Lock lock(m_mutex);
    (void)enter(Op::has_capability);
    // Answers 1 only for those two capabilities.
    return capability == LIBUSB_CAP_HAS_CAPABILITY || capability == LIBUSB_CAP_HAS_HOTPLUG ? 1 : 0;
}

const char* FakeDriver::libusb_error_name(int errcode)
{
    Lock lock(m_mutex);
    (void)enter(Op::error_name);
    // The name comes from the real libusb.
    return ::libusb_error_name(errcode);
}

const char* FakeDriver::getLastStringError()
{
    Lock lock(m_mutex);
    (void)enter(Op::getLastStringError);
    // Kept in a member so the returned pointer stays valid until the next call.
    m_lastError = ::libusb_error_name(m_lastStatus);
    return m_lastError.c_str();
}

// --- device lists and references ---------------------------------------------

ssize_t FakeDriver::libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_device_list)) {
        return *failure;
    }
    if (!contextUsable(ctx, "libusb_get_device_list")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Only attached devices are listed, and each gains one reference held by the list.
    std::vector<FakeDevice*> attached;
    for (const auto& device : m_devices) {
        if (device->attached) {
            attached.push_back(device.get());
        }
    }
    // The list is null-terminated like libusb's, and libusb_free_device_list deletes it with
    // delete[].
    auto* out = new libusb_device*[attached.size() + 1];
    for (std::size_t i = 0; i < attached.size(); ++i) {
        ++attached[i]->refs;
        out[i] = reinterpret_cast<libusb_device*>(attached[i]);
    }
    out[attached.size()] = nullptr;
    // Kept so that unknown or repeated frees can be reported.
    m_lists.insert(out);
    *list = out;
    return static_cast<ssize_t>(attached.size());
}

void FakeDriver::libusb_free_device_list(libusb_device** list, int unref_devices)
{
    Lock lock(m_mutex);
    (void)enter(Op::free_device_list);
    if (list == nullptr) {
        return;
    }
    if (m_lists.erase(list) == 0) {
        problem("libusb_free_device_list: unknown or already freed list");
        return;
    }
    // References are dropped only when unref_devices is non-zero; each entry is still checked
    // against known devices.
    for (libusb_device** entry = list; unref_devices != 0 && *entry != nullptr; ++entry) {
        if (FakeDevice* d = device(*entry, "libusb_free_device_list")) {
            dropReference(*d);
        }
    }
    delete[] list;
}

libusb_device* FakeDriver::libusb_ref_device(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::ref_device);
    if (FakeDevice* d = device(dev, "libusb_ref_device")) {
        ++d->refs;
    }
    // dev is returned as given even when it is unknown.
    return dev;
}

void FakeDriver::libusb_unref_device(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::unref_device);
    if (FakeDevice* d = device(dev, "libusb_unref_device")) {
        dropReference(*d);
    }
}

// --- descriptors ---------------------------------------------------------------

int FakeDriver::libusb_get_descriptor(libusb_device_handle* dev_handle, std::uint8_t desc_type,
                                      std::uint8_t desc_index, unsigned char* data, int length)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_descriptor)) {
        return record(*failure);
    }
    // The length is noted before validation, so rejected calls also show what was asked.
    noteLength(length);
    // A descriptor read is a control transfer, under the same limit.
    if (length < 0 || length > MAX_CONTROL_DATA) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_get_descriptor", h); status != 0) {
        return record(status);
    }
    // wValue is the type in the high byte and the index in the low byte, with wIndex 0; for
    // example type 0x0F, index 0 gives 0x0F00.
    const SimSetup setup{REQUEST_TYPE_STANDARD_IN_DEVICE, REQUEST_GET_DESCRIPTOR,
                         static_cast<std::uint16_t>((desc_type << 8) | desc_index), 0,
                         static_cast<std::uint16_t>(length)};
    // A shortenCall on this op drops the reply's last byte.
    return record(control(*h, setup, data, cutNow(Op::get_descriptor)));
}

int FakeDriver::libusb_get_configuration(libusb_device_handle* dev_handle, int* config)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_configuration)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_get_configuration", h); status != 0) {
        return record(status);
    }
    *config = h->device->model->activeConfiguration();
    return record(0);
}

int FakeDriver::libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_device_descriptor)) {
        return record(*failure);
    }
    FakeDevice* d = device(dev, "libusb_get_device_descriptor");
    if (d == nullptr) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // Reads the descriptor from the model's bytes; bytes that fail to parse give LIBUSB_ERROR_IO.
    return record(ParseDeviceDescriptor(d->model->deviceDescriptorBytes(), *desc) ? 0 : LIBUSB_ERROR_IO);
}

int FakeDriver::libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_active_config_descriptor)) {
        return record(*failure);
    }
    FakeDevice* d = device(dev, "libusb_get_active_config_descriptor");
    if (d == nullptr) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    const auto& configs = d->model->configurations;
    const int active = d->model->activeConfiguration();
    const auto found = std::find_if(configs.begin(), configs.end(),
                                    [active](const SimConfiguration& c) { return c.value == active; });
    std::optional<Bytes> raw;
    // An unconfigured device (active 0), or one with no configuration of the active value, passes
    // no bytes, so configTree gives NOT_FOUND.
    if (active != 0 && found != configs.end()) {
        raw = d->model->configDescriptorBytes(static_cast<std::size_t>(found - configs.begin()));
    }
    return record(configTree(*d, std::move(raw), config));
}

int FakeDriver::libusb_get_config_descriptor(libusb_device* dev, std::uint8_t config_index,
                                             libusb_config_descriptor** config)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_config_descriptor)) {
        return record(*failure);
    }
    FakeDevice* d = device(dev, "libusb_get_config_descriptor");
    if (d == nullptr) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    return record(configTree(*d, d->model->configDescriptorBytes(config_index), config));
}

int FakeDriver::libusb_get_config_descriptor_by_value(libusb_device* dev, std::uint8_t bConfigurationValue,
                                                      libusb_config_descriptor** config)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_config_descriptor_by_value)) {
        return record(*failure);
    }
    FakeDevice* d = device(dev, "libusb_get_config_descriptor_by_value");
    if (d == nullptr) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    const auto& configs = d->model->configurations;
    const auto found = std::find_if(configs.begin(), configs.end(), [bConfigurationValue](const SimConfiguration& c) {
        return c.value == bConfigurationValue;
    });
    std::optional<Bytes> raw;
    if (found != configs.end()) {
        raw = d->model->configDescriptorBytes(static_cast<std::size_t>(found - configs.begin()));
    }
    return record(configTree(*d, std::move(raw), config));
}

void FakeDriver::libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    Lock lock(m_mutex);
    (void)enter(Op::free_config_descriptor);
    // Null is ignored. An unknown or already freed pointer is reported.
    if (config != nullptr && m_configs.erase(config) == 0) {
        problem("libusb_free_config_descriptor: unknown or already freed descriptor");
    }
}

// --- device properties -------------------------------------------------------

std::uint8_t FakeDriver::libusb_get_bus_number(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_bus_number);
    const FakeDevice* d = device(dev, "libusb_get_bus_number");
    // An unknown device gives 0.
    return d != nullptr ? d->busNumber : 0;
}

int FakeDriver::libusb_get_port_numbers(libusb_device* dev, std::uint8_t* port_numbers,
                                        std::uint64_t port_numbers_len)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_port_numbers)) {
        return *failure;
    }
    const FakeDevice* d = device(dev, "libusb_get_port_numbers");
    // A zero-length buffer is refused even for a device with no ports.
    if (d == nullptr || port_numbers_len == 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // A buffer shorter than the port path gives OVERFLOW and nothing is written.
    if (port_numbers_len < d->portNumbers.size()) {
        return LIBUSB_ERROR_OVERFLOW;
    }
    std::copy(d->portNumbers.begin(), d->portNumbers.end(), port_numbers);
    return static_cast<int>(d->portNumbers.size());
}

std::uint8_t FakeDriver::libusb_get_port_number(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_port_number);
    const FakeDevice* d = device(dev, "libusb_get_port_number");
    // The last entry of the port path, or 0 when there is none.
    return d != nullptr && !d->portNumbers.empty() ? d->portNumbers.back() : 0;
}

libusb_device* FakeDriver::libusb_get_parent(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_parent);
    (void)device(dev, "libusb_get_parent");
    return nullptr; // the simulated bus has no hubs
}

std::uint8_t FakeDriver::libusb_get_device_address(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_device_address);
    const FakeDevice* d = device(dev, "libusb_get_device_address");
    return d != nullptr ? d->address : 0;
}

int FakeDriver::libusb_get_device_speed(libusb_device* dev)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_device_speed);
    // Every known device reports high speed.
    return device(dev, "libusb_get_device_speed") != nullptr ? LIBUSB_SPEED_HIGH : LIBUSB_SPEED_UNKNOWN;
}

int FakeDriver::libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_max_packet_size)) {
        return *failure;
    }
    const FakeDevice* d = device(dev, "libusb_get_max_packet_size");
    const auto found = d != nullptr ? findEndpoint(*d->model, endpoint) : std::nullopt;
    return found ? static_cast<int>(found->maxPacketSize) : static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
}

int FakeDriver::libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_max_iso_packet_size)) {
        return *failure;
    }
    const FakeDevice* d = device(dev, "libusb_get_max_iso_packet_size");
    const auto found = d != nullptr ? findEndpoint(*d->model, endpoint) : std::nullopt;
    if (!found) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    // The type is bits 1..0 of the attributes. For interrupt and isochronous endpoints, bits 10..0
    // of the size give the packet size and bits 12..11 give the extra transactions. For example,
    // 0x1400 gives 1024 × (1 + 2) = 3072.
    const int type = found->attributes & 0x03;
    if (type != LIBUSB_TRANSFER_TYPE_ISOCHRONOUS && type != LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        return found->maxPacketSize;
    }
    return (found->maxPacketSize & 0x7FF) * (1 + ((found->maxPacketSize >> 11) & 0x03));
}

// --- opening and device state ------------------------------------------------

int FakeDriver::libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::open)) {
        return record(*failure);
    }
    FakeDevice* d = device(dev, "libusb_open");
    if (d == nullptr) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // An unplugged device cannot be opened.
    if (!d->attached) {
        return record(LIBUSB_ERROR_NO_DEVICE);
    }
    *dev_handle = openLocked(*d);
    return record(0);
}

void FakeDriver::libusb_close(libusb_device_handle* dev_handle)
{
    Lock lock(m_mutex);
    (void)enter(Op::close);
    // Close keeps the record, drops its claims and lowers the device's handle count; closing twice
    // is reported as a problem.
    if (FakeHandle* h = handle(dev_handle, "libusb_close")) {
        h->open = false;
        h->claimed.clear();
        --h->device->handles;
    }
}

libusb_device* FakeDriver::libusb_get_device(libusb_device_handle* dev_handle)
{
    Lock lock(m_mutex);
    (void)enter(Op::get_device);
    const FakeHandle* h = handle(dev_handle, "libusb_get_device");
    return h != nullptr ? reinterpret_cast<libusb_device*>(h->device) : nullptr;
}

int FakeDriver::libusb_set_configuration(libusb_device_handle* dev_handle, int configuration)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::set_configuration)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_set_configuration", h); status != 0) {
        return record(status);
    }
    // A claim held by any open handle on the device, including this one, makes the change BUSY.
    for (const auto& other : m_handles) {
        if (other->open && other->device == h->device && !other->claimed.empty()) {
            return record(LIBUSB_ERROR_BUSY);
        }
    }
    return record(h->device->model->setConfiguration(configuration));
}

int FakeDriver::libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::claim_interface)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_claim_interface", h); status != 0) {
        return record(status);
    }
    const SimDevice& model = *h->device->model;
    const auto& configs = model.configurations;
    const int active = model.activeConfiguration();
    const auto config = std::find_if(configs.begin(), configs.end(),
                                     [active](const SimConfiguration& c) { return c.value == active; });
    // The interface number is used as an index into the active configuration's interfaces. It must
    // be in range and the device must be configured.
    if (active == 0 || config == configs.end() || interface_number < 0 ||
        static_cast<std::size_t>(interface_number) >= config->interfaces.size()) {
        return record(LIBUSB_ERROR_NOT_FOUND);
    }
    // Only a claim by another open handle is BUSY; claiming again on the same handle succeeds.
    for (const auto& other : m_handles) {
        if (other.get() != h && other->open && other->device == h->device && other->claimed.count(interface_number)) {
            return record(LIBUSB_ERROR_BUSY);
        }
    }
    h->claimed.insert(interface_number);
    return record(0);
}

int FakeDriver::libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::release_interface)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_release_interface", h); status != 0) {
        return record(status);
    }
    // Releasing an interface that this handle did not claim gives NOT_FOUND.
    return record(h->claimed.erase(interface_number) > 0 ? 0 : LIBUSB_ERROR_NOT_FOUND);
}

libusb_device_handle* FakeDriver::libusb_open_device_with_vid_pid(libusb_context* ctx, std::uint16_t vendor_id,
                                                                  std::uint16_t product_id)
{
    Lock lock(m_mutex);
    // An injected failure gives null, and its status is not recorded.
    if (enter(Op::open_device_with_vid_pid) || !contextUsable(ctx, "libusb_open_device_with_vid_pid")) {
        return nullptr;
    }
    // Opens the first attached device with matching ids, without taking a device reference.
    for (const auto& d : m_devices) {
        if (d->attached && d->model->descriptor.vendorId == vendor_id && d->model->descriptor.productId == product_id) {
            return openLocked(*d);
        }
    }
    return nullptr;
}

int FakeDriver::libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                                 int alternate_setting)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::set_interface_alt_setting)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_set_interface_alt_setting", h); status != 0) {
        return record(status);
    }
    // The interface must be claimed by this handle first.
    if (h->claimed.count(interface_number) == 0) {
        return record(LIBUSB_ERROR_NOT_FOUND);
    }
    return record(h->device->model->setAltSetting(interface_number, alternate_setting));
}

int FakeDriver::libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::clear_halt)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_clear_halt", h); status != 0) {
        return record(status);
    }
    return record(h->device->model->clearHalt(endpoint));
}

int FakeDriver::libusb_reset_device(libusb_device_handle* dev_handle)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::reset_device)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_reset_device", h); status != 0) {
        return record(status);
    }
    return record(h->device->model->reset());
}

int FakeDriver::libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::kernel_driver_active)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_kernel_driver_active", h); status != 0) {
        return record(status);
    }
    // Reports 1 when a kernel driver is bound to the interface and 0 otherwise.
    return record(h->device->kernelDrivers.count(interface_number) > 0 ? 1 : 0);
}

int FakeDriver::libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::detach_kernel_driver)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_detach_kernel_driver", h); status != 0) {
        return record(status);
    }
    // Detaching where no kernel driver is bound gives NOT_FOUND.
    return record(h->device->kernelDrivers.erase(interface_number) > 0 ? 0 : LIBUSB_ERROR_NOT_FOUND);
}

int FakeDriver::libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::attach_kernel_driver)) {
        return record(*failure);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_attach_kernel_driver", h); status != 0) {
        return record(status);
    }
    // Attaching gives BUSY when the interface is claimed on this handle or a driver is already
    // bound.
    if (h->claimed.count(interface_number) > 0 || !h->device->kernelDrivers.insert(interface_number).second) {
        return record(LIBUSB_ERROR_BUSY);
    }
    return record(0);
}

// --- transfers -----------------------------------------------------------------

libusb_transfer* FakeDriver::libusb_alloc_transfer(int iso_packets)
{
    Lock lock(m_mutex);
    // Both an injected failure and a negative packet count give null.
    if (enter(Op::alloc_transfer) || iso_packets < 0) {
        return nullptr;
    }
    const std::size_t bytes =
        sizeof(libusb_transfer) + static_cast<std::size_t>(iso_packets) * sizeof(libusb_iso_packet_descriptor);
    auto fake = std::make_unique<FakeTransfer>();
    // The byte count is rounded up to whole max_align_t units.
    fake->storage.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    // The storage is zeroed, so every field starts at 0 except num_iso_packets.
    std::memset(fake->storage.data(), 0, fake->storage.size() * sizeof(std::max_align_t));
    auto* transfer = reinterpret_cast<libusb_transfer*>(fake->storage.data());
    transfer->num_iso_packets = iso_packets;
    m_transfers.emplace(transfer, std::move(fake));
    return transfer;
}

void FakeDriver::libusb_fill_bulk_transfer(libusb_transfer* transfer, libusb_device_handle* dev_handle,
                                           unsigned char endpoint, unsigned char* buffer, int length,
                                           libusb_transfer_cb_fn callback, void* user_data, std::uint32_t timeout)
{
    // Fills the fields through the real libusb inline helper.
    Lock lock(m_mutex);
    (void)enter(Op::fill_bulk_transfer);
    ::libusb_fill_bulk_transfer(transfer, dev_handle, endpoint, buffer, length, callback, user_data, timeout);
}

int FakeDriver::libusb_submit_transfer(libusb_transfer* transfer)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::submit_transfer)) {
        return record(*failure);
    }
    const auto found = m_transfers.find(transfer);
    if (found == m_transfers.end()) {
        problem("libusb_submit_transfer: unknown or freed transfer");
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // Submitting again while in flight gives BUSY.
    if (found->second->inFlight) {
        return record(LIBUSB_ERROR_BUSY);
    }
    const bool control = transfer->type == LIBUSB_TRANSFER_TYPE_CONTROL;
    // A control transfer's length covers the setup packet plus at most MAX_CONTROL_DATA bytes of
    // data.
    if (transfer->length < 0 ||
        (control && transfer->length > static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE + MAX_CONTROL_DATA))) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(transfer->dev_handle, "libusb_submit_transfer", h); status != 0) {
        return record(status);
    }
    // The cancel flag is cleared for the new submission. The transfer then waits in m_inFlight
    // until a handle_events round completes it.
    found->second->inFlight = true;
    found->second->cancelled = false;
    m_inFlight.push_back(transfer);
    m_events.notify_all();
    return record(0);
}

int FakeDriver::libusb_cancel_transfer(libusb_transfer* transfer)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::cancel_transfer)) {
        return record(*failure);
    }
    const auto found = m_transfers.find(transfer);
    if (found == m_transfers.end()) {
        problem("libusb_cancel_transfer: unknown or freed transfer");
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // Cancelling a transfer that is not in flight, or cancelling one twice, gives NOT_FOUND. The
    // CANCELLED status is delivered in the next handle_events round.
    if (!found->second->inFlight || found->second->cancelled) {
        return record(LIBUSB_ERROR_NOT_FOUND);
    }
    found->second->cancelled = true;
    m_events.notify_all();
    return record(0);
}

void FakeDriver::libusb_free_transfer(libusb_transfer* transfer)
{
    Lock lock(m_mutex);
    (void)enter(Op::free_transfer);
    if (transfer == nullptr) {
        return;
    }
    const auto found = m_transfers.find(transfer);
    if (found == m_transfers.end()) {
        problem("libusb_free_transfer: unknown or already freed transfer");
        return;
    }
    // A transfer freed in flight is reported and taken off the queue, so its callback never runs.
    if (found->second->inFlight) {
        problem("libusb_free_transfer: transfer freed while in flight");
        m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), transfer), m_inFlight.end());
    }
    m_transfers.erase(found);
}

int FakeDriver::libusb_control_transfer(libusb_device_handle* dev_handle, std::uint8_t request_type,
                                        std::uint8_t bRequest, std::uint16_t wValue, std::uint16_t wIndex,
                                        unsigned char* data, std::uint16_t wLength, std::uint32_t)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::control_transfer)) {
        return record(*failure);
    }
    noteLength(wLength);
    // A wLength over MAX_CONTROL_DATA is refused as INVALID_PARAM.
    if (wLength > MAX_CONTROL_DATA) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_control_transfer", h); status != 0) {
        return record(status);
    }
    return record(control(*h, SimSetup{request_type, bRequest, wValue, wIndex, wLength}, data,
                          cutNow(Op::control_transfer)));
}

int FakeDriver::syncTransfer(Op op, libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                             int length, int* transferred)
{
    Lock lock(m_mutex);
    // Zeroed first, so every early return reports 0 bytes transferred.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (const auto failure = enter(op)) {
        return record(*failure);
    }
    if (length < 0) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, OpName(op), h); status != 0) {
        return record(status);
    }
    // Runs synchronously on the model. The timeout arguments of both wrappers are not used.
    const SimTransferResult result =
        h->device->model->transfer(endpoint, std::span<std::uint8_t>(data, static_cast<std::size_t>(length)));
    if (transferred != nullptr) {
        *transferred = result.transferred;
    }
    return record(result.status);
}

int FakeDriver::libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, std::uint32_t)
{
    return syncTransfer(Op::bulk_transfer, dev_handle, endpoint, data, length, transferred);
}

int FakeDriver::libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                          unsigned char* data, int length, int* transferred, std::uint32_t)
{
    return syncTransfer(Op::interrupt_transfer, dev_handle, endpoint, data, length, transferred);
}

int FakeDriver::libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, std::uint8_t desc_index,
                                                   unsigned char* data, int length)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_string_descriptor_ascii)) {
        return record(*failure);
    }
    noteLength(length);
    // Index 0 is the language table, not a string, so it is refused like a length below 1.
    if (desc_index == 0 || length < 1) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    FakeHandle* h = nullptr;
    if (const int status = usableHandle(dev_handle, "libusb_get_string_descriptor_ascii", h); status != 0) {
        return record(status);
    }
    // The two requests libusb makes: the language table, then the string in the
    // first language.
    std::array<unsigned char, STRING_BUFFER_SIZE> buffer{};
    // The first request asks for the 4-byte head of the language table and is never cut.
    int r = control(*h, {REQUEST_TYPE_STANDARD_IN_DEVICE, REQUEST_GET_DESCRIPTOR, LIBUSB_DT_STRING << 8, 0, 4},
                    buffer.data());
    if (r < 0) {
        return record(r);
    }
    // Exactly 4 bytes are required, with a length field of at least 4 and the string type.
    if (r != 4 || buffer[0] < 4 || buffer[1] != LIBUSB_DT_STRING) {
        return record(LIBUSB_ERROR_IO);
    }
    // The first language ID, little-endian.
    const auto language = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
    // Only this second request can be cut by shortenCall.
    r = control(*h,
                {REQUEST_TYPE_STANDARD_IN_DEVICE, REQUEST_GET_DESCRIPTOR,
                 static_cast<std::uint16_t>((LIBUSB_DT_STRING << 8) | desc_index), language,
                 static_cast<std::uint16_t>(buffer.size())},
                buffer.data(), cutNow(Op::get_string_descriptor_ascii));
    if (r < 0) {
        return record(r);
    }
    // The descriptor's own length must not exceed the bytes received.
    if (r < 2 || buffer[0] > r || buffer[1] != LIBUSB_DT_STRING) {
        return record(LIBUSB_ERROR_IO);
    }
    int written = 0;
    // Reads UTF-16LE units from byte 2, writing units below 0x80 as they are and any others as
    // '?', and leaves room for the terminator. For example, bytes 6, 3, 'A', 0, 'b', 0 write "Ab"
    // and return 2, while length 2 writes only "A".
    for (int at = 2; at + 1 < buffer[0] && written < length - 1; at += 2) {
        const int unit = buffer[at] | (buffer[at + 1] << 8);
        data[written++] = static_cast<unsigned char>(unit < 0x80 ? unit : '?');
    }
    data[written] = 0;
    return record(written);
}

// --- event handling ------------------------------------------------------------

int FakeDriver::libusb_try_lock_events(libusb_context*)
{
    {
        // m_mutex is released before the events lock is tried, so waiting on that lock never holds
        // the driver's mutex.
        Lock lock(m_mutex);
        (void)enter(Op::try_lock_events);
    }
    // Returns 1 when another thread holds the events lock, and 0 once it is taken.
    if (!m_eventsLock.try_lock()) {
        return 1;
    }
    Lock lock(m_mutex);
    m_eventHandlerActive = true;
    return 0;
}

void FakeDriver::libusb_lock_events(libusb_context*)
{
    {
        Lock lock(m_mutex);
        (void)enter(Op::lock_events);
    }
    m_eventsLock.lock();
    Lock lock(m_mutex);
    m_eventHandlerActive = true;
}

void FakeDriver::libusb_unlock_events(libusb_context*)
{
    {
        Lock lock(m_mutex);
        (void)enter(Op::unlock_events);
        // The active flag is cleared under the mutex before the events lock is released.
        m_eventHandlerActive = false;
    }
    m_eventsLock.unlock();
    // Wakes waiters, as libusb does when an event handler steps down.
    m_waiters.notify_all();
}

int FakeDriver::libusb_event_handling_ok(libusb_context*)
{
    Lock lock(m_mutex);
    (void)enter(Op::event_handling_ok);
    // Always reports that event handling is allowed.
    return 1;
}

int FakeDriver::libusb_event_handler_active(libusb_context*)
{
    Lock lock(m_mutex);
    (void)enter(Op::event_handler_active);
    return m_eventHandlerActive ? 1 : 0;
}

void FakeDriver::libusb_lock_event_waiters(libusb_context*)
{
    {
        Lock lock(m_mutex);
        (void)enter(Op::lock_event_waiters);
    }
    m_waitersLock.lock();
}

void FakeDriver::libusb_unlock_event_waiters(libusb_context*)
{
    {
        Lock lock(m_mutex);
        (void)enter(Op::unlock_event_waiters);
    }
    m_waitersLock.unlock();
}

int FakeDriver::libusb_wait_for_event(libusb_context*, struct timeval* tv)
{
    {
        Lock lock(m_mutex);
        (void)enter(Op::wait_for_event);
    }
    // The caller holds the waiters lock, as libusb requires.
    std::unique_lock<std::mutex> waiters(m_waitersLock, std::adopt_lock);
    // There is no predicate; a return follows a notify from runDueEvents or libusb_unlock_events,
    // a timeout, or a spurious wake.
    bool timedOut = false;
    if (tv == nullptr) {
        m_waiters.wait(waiters);
    } else {
        timedOut = m_waiters.wait_for(waiters, toDuration(*tv)) == std::cv_status::timeout;
    }
    // release() hands the waiters lock back to the caller still locked.
    waiters.release();
    return timedOut ? 1 : 0;
}

int FakeDriver::libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    // Like the other handle_events entry points, it shares handleEvents; the _locked variant does
    // not check the events lock.
    return handleEvents(ctx, tv, nullptr, Op::handle_events_timeout);
}

int FakeDriver::libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    return handleEvents(ctx, tv, completed, Op::handle_events_timeout_completed);
}

int FakeDriver::libusb_handle_events(libusb_context* ctx)
{
    return handleEvents(ctx, nullptr, nullptr, Op::handle_events);
}

int FakeDriver::libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    return handleEvents(ctx, nullptr, completed, Op::handle_events_completed);
}

int FakeDriver::libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv)
{
    return handleEvents(ctx, tv, nullptr, Op::handle_events_locked);
}

int FakeDriver::libusb_pollfds_handle_timeouts(libusb_context*)
{
    Lock lock(m_mutex);
    (void)enter(Op::pollfds_handle_timeouts);
    return 1;
}

int FakeDriver::libusb_get_next_timeout(libusb_context*, struct timeval*)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::get_next_timeout)) {
        // An injected failure status is returned as is.
        return *failure;
    }
    return 0; // the fake keeps no timeouts of its own
}

// --- hotplug -------------------------------------------------------------------

int FakeDriver::libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id,
                                                 int product_id, int dev_class, libusb_hotplug_callback_fn cb_fn,
                                                 void* user_data, libusb_hotplug_callback_handle* callback_handle)
{
    Lock lock(m_mutex);
    if (const auto failure = enter(Op::hotplug_register_callback)) {
        return *failure;
    }
    if (!contextUsable(ctx, "libusb_hotplug_register_callback")) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // A callback and at least one of the arrival or departure events are required.
    if (cb_fn == nullptr || (events & (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)) == 0) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    // Handles are handed out in increasing order from m_nextCallbackHandle.
    const int id = m_nextCallbackHandle++;
    m_registrations.push_back({id, ctx, events, vendor_id, product_id, dev_class, cb_fn, user_data});
    if (callback_handle != nullptr) {
        *callback_handle = id;
    }
    // Without ENUMERATE, devices already present get no callback.
    if ((flags & LIBUSB_HOTPLUG_ENUMERATE) == 0) {
        return 0;
    }
    // Present devices are pinned first, because callHotplug releases the lock and another thread
    // could otherwise destroy one. Only this new registration is called, and only when it matches.
    std::vector<FakeDevice*> present;
    for (const auto& d : m_devices) {
        if (d->attached) {
            ++d->pins;
            present.push_back(d.get());
        }
    }
    for (FakeDevice* d : present) {
        callHotplug(lock, id, *d, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        --d->pins;
    }
    return 0;
}

void FakeDriver::libusb_hotplug_deregister_callback(libusb_context*, libusb_hotplug_callback_handle callback_handle)
{
    Lock lock(m_mutex);
    (void)enter(Op::hotplug_deregister_callback);
    // A handle that is unknown is ignored without any problem being recorded.
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                                         [callback_handle](const Registration& r) { return r.id == callback_handle; }),
                          m_registrations.end());
}

} // namespace qx::test
