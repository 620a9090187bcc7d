#pragma once

// A Driver without any USB stack: simulated devices (SimDevice) sit on one
// simulated bus; the driver hands out its own objects in place of libusb's
// contexts, devices, handles and transfers, builds descriptor trees from the
// devices' raw bytes, and counts everything it hands out so a test can assert
// that nothing leaked and that nothing was used after its release.
//
// Thread-safe: the bus service thread may pump events while a test plugs
// devices. Callbacks (hotplug, transfer completion) run without the driver's
// lock, on the thread that handles events (or registers, for enumeration).

#include "core/sys/usb/Driver.h"
#include "tests/support/SimBus.h"
#include "tests/support/SimDevice.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

class ConfigDescriptorTree;

class FakeDriver : public qx::sys::usb::Driver, public SimBus {
public:
    // One value per operation of the table, in slot order (slot = value).
    enum class Op {
        init = 1, exit, set_debug, get_version, has_capability, error_name, get_device_list, free_device_list,
        ref_device, unref_device, get_descriptor, get_configuration, get_device_descriptor,
        get_active_config_descriptor, get_config_descriptor, get_config_descriptor_by_value, free_config_descriptor,
        get_bus_number, get_port_numbers, get_port_number, get_parent, get_device_address, get_device_speed,
        get_max_packet_size, get_max_iso_packet_size, open, close, get_device, set_configuration, claim_interface,
        release_interface, open_device_with_vid_pid, set_interface_alt_setting, clear_halt, reset_device,
        kernel_driver_active, detach_kernel_driver, attach_kernel_driver, alloc_transfer, fill_bulk_transfer,
        submit_transfer, cancel_transfer, free_transfer, control_transfer, bulk_transfer, interrupt_transfer,
        get_string_descriptor_ascii, try_lock_events, lock_events, unlock_events, event_handling_ok,
        event_handler_active, lock_event_waiters, unlock_event_waiters, wait_for_event, handle_events_timeout,
        handle_events_timeout_completed, handle_events, handle_events_completed, handle_events_locked,
        pollfds_handle_timeouts, get_next_timeout, hotplug_register_callback, hotplug_deregister_callback,
        getLastStringError
    };
    static constexpr int OP_COUNT = 65;
    static std::string_view OpName(Op op);

    FakeDriver();
    ~FakeDriver() override;

    // --- the simulated bus ---------------------------------------------------
    // Attaches a device (bus number and address are taken now, so a device can
    // come back elsewhere). Registered hotplug callbacks hear of it at the next
    // event handling.
    void plug(std::shared_ptr<SimDevice> device) override;
    // Detaches it: its open handles fail with LIBUSB_ERROR_NO_DEVICE from now on,
    // its transfers in flight complete with LIBUSB_TRANSFER_NO_DEVICE, and hotplug
    // callbacks hear of the departure at the next event handling.
    void unplug(const std::shared_ptr<SimDevice>& device) override;
    [[nodiscard]] std::size_t pluggedCount() const;
    // The libusb_device that stands for a plugged model, as a device list would give
    // it, but without taking a reference; null when the model is not plugged.
    [[nodiscard]] libusb_device* libusbDevice(const std::shared_ptr<SimDevice>& model) const;

    // --- failure injection ---------------------------------------------------
    // After `after` successful calls of `op`, the next `times` calls (FOREVER:
    // all) return `status` without reaching the device. For operations that hand
    // out a pointer (alloc_transfer, open_device_with_vid_pid) the failure is a
    // null result. Rules of one operation apply in the order they were added.
    static constexpr int FOREVER = -1;
    void failCall(Op op, int status, int times = 1, int after = 0);
    void clearFailures();

    // The (after+1)th call of `op` reaches the device and reports one byte less than it
    // would have moved: an IN reply of which the caller gets one byte less, or an OUT
    // data stage the device did not take in full (then not delivered to it). Applies to
    // control transfers and descriptor reads (of a string read, to the string); a call
    // that moves no bytes is left as it is, and shortened() does not count it.
    void shortenCall(Op op, int after);
    [[nodiscard]] int shortened() const;
    // Runs `action` just before the (after+1)th call of `op` is carried out, with the
    // driver's lock held (it may plug and unplug): a device that leaves right there.
    void beforeCall(Op op, int after, std::function<void()> action);
    // Runs first in every call, with the driver's lock held; it may throw to end the
    // code under test (a watchdog).
    void onEveryCall(std::function<void(Op)> observer);
    // Every operation so far with the data length it asked to move: wLength of control
    // transfers and descriptor reads, -1 for the others; in call order, as trace().
    [[nodiscard]] std::vector<std::pair<Op, int>> traceWithLengths() const;

    // Submitted transfers stay in flight while held (a slow device); cancelling
    // still completes them.
    void holdTransfers(bool hold);
    // Runs on the event-handling thread for each finished transfer between libusb taking
    // it off its list and calling its callback, without the driver's lock: the window in
    // which a cancel finds nothing to cancel. An empty function removes it.
    void beforeCallback(std::function<void(libusb_transfer*)> hook);
    // Event handling returns after this at the latest, whatever timeout it was
    // given, so a bus's service thread stops quickly in tests.
    void setEventWaitCap(std::chrono::milliseconds cap);

    // --- counters ------------------------------------------------------------
    [[nodiscard]] int calls(Op op) const;
    [[nodiscard]] int contexts() const;          // live contexts, the default one counted per init
    [[nodiscard]] int openHandles() const;
    [[nodiscard]] int deviceReferences() const;  // held by callers and live device lists
    [[nodiscard]] int deviceLists() const;
    [[nodiscard]] int configDescriptors() const;
    [[nodiscard]] int transfers() const;
    [[nodiscard]] int hotplugCallbacks() const;
    // What the caller got wrong: unknown or released pointers, double frees,
    // contexts exited while handles were open, ...
    [[nodiscard]] std::vector<std::string> problems() const;
    // What is still held (empty when everything was given back).
    [[nodiscard]] std::vector<std::string> leaks() const;
    // Every operation called so far, in call order.
    [[nodiscard]] std::vector<Op> trace() const;
    // Runs in the destructor with the driver as it ends: for tests in which the code
    // under test owns (and deletes) the driver.
    void onDestruction(std::function<void(const FakeDriver&)> report);

    // --- the table -------------------------------------------------------------
    int libusb_init(libusb_context** ctx) override;
    void libusb_exit(libusb_context* ctx) override;
    void libusb_set_debug(libusb_context* ctx, int level) override;
    const libusb_version* libusb_get_version() override;
    int libusb_has_capability(std::uint32_t capability) override;
    const char* libusb_error_name(int errcode) override;
    ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) override;
    void libusb_free_device_list(libusb_device** list, int unref_devices) override;
    libusb_device* libusb_ref_device(libusb_device* dev) override;
    void libusb_unref_device(libusb_device* dev) override;
    int libusb_get_descriptor(libusb_device_handle* dev_handle, std::uint8_t desc_type, std::uint8_t desc_index,
                              unsigned char* data, int length) override;
    int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) override;
    int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) override;
    int libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) override;
    int libusb_get_config_descriptor(libusb_device* dev, std::uint8_t config_index,
                                     libusb_config_descriptor** config) override;
    int libusb_get_config_descriptor_by_value(libusb_device* dev, std::uint8_t bConfigurationValue,
                                              libusb_config_descriptor** config) override;
    void libusb_free_config_descriptor(libusb_config_descriptor* config) override;
    std::uint8_t libusb_get_bus_number(libusb_device* dev) override;
    int libusb_get_port_numbers(libusb_device* dev, std::uint8_t* port_numbers,
                                std::uint64_t port_numbers_len) override;
    std::uint8_t libusb_get_port_number(libusb_device* dev) override;
    libusb_device* libusb_get_parent(libusb_device* dev) override;
    std::uint8_t libusb_get_device_address(libusb_device* dev) override;
    int libusb_get_device_speed(libusb_device* dev) override;
    int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) override;
    int libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint) override;
    int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) override;
    void libusb_close(libusb_device_handle* dev_handle) override;
    libusb_device* libusb_get_device(libusb_device_handle* dev_handle) override;
    int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) override;
    int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) override;
    libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx, std::uint16_t vendor_id,
                                                          std::uint16_t product_id) override;
    int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                         int alternate_setting) override;
    int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) override;
    int libusb_reset_device(libusb_device_handle* dev_handle) override;
    int libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) override;
    libusb_transfer* libusb_alloc_transfer(int iso_packets) override;
    void libusb_fill_bulk_transfer(libusb_transfer* transfer, libusb_device_handle* dev_handle, unsigned char endpoint,
                                   unsigned char* buffer, int length, libusb_transfer_cb_fn callback, void* user_data,
                                   std::uint32_t timeout) override;
    int libusb_submit_transfer(libusb_transfer* transfer) override;
    int libusb_cancel_transfer(libusb_transfer* transfer) override;
    void libusb_free_transfer(libusb_transfer* transfer) override;
    int libusb_control_transfer(libusb_device_handle* dev_handle, std::uint8_t request_type, std::uint8_t bRequest,
                                std::uint16_t wValue, std::uint16_t wIndex, unsigned char* data, std::uint16_t wLength,
                                std::uint32_t timeout) override;
    int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data, int length,
                             int* transferred, std::uint32_t timeout) override;
    int libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                  int length, int* transferred, std::uint32_t timeout) override;
    int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, std::uint8_t desc_index,
                                           unsigned char* data, int length) override;
    int libusb_try_lock_events(libusb_context* ctx) override;
    void libusb_lock_events(libusb_context* ctx) override;
    void libusb_unlock_events(libusb_context* ctx) override;
    int libusb_event_handling_ok(libusb_context* ctx) override;
    int libusb_event_handler_active(libusb_context* ctx) override;
    void libusb_lock_event_waiters(libusb_context* ctx) override;
    void libusb_unlock_event_waiters(libusb_context* ctx) override;
    int libusb_wait_for_event(libusb_context* ctx, struct timeval* tv) override;
    int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) override;
    int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed) override;
    int libusb_handle_events(libusb_context* ctx) override;
    int libusb_handle_events_completed(libusb_context* ctx, int* completed) override;
    int libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv) override;
    int libusb_pollfds_handle_timeouts(libusb_context* ctx) override;
    int libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv) override;
    int libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id, int product_id,
                                         int dev_class, libusb_hotplug_callback_fn cb_fn, void* user_data,
                                         libusb_hotplug_callback_handle* callback_handle) override;
    void libusb_hotplug_deregister_callback(libusb_context* ctx,
                                            libusb_hotplug_callback_handle callback_handle) override;
    const char* getLastStringError() override;

private:
    struct FakeContext;
    struct FakeDevice;
    struct FakeHandle;
    struct FakeTransfer;
    struct Registration;
    struct HotplugEvent;
    struct FailureRule {
        int status;
        int timesLeft;
        int skipLeft;
    };
    using Lock = std::unique_lock<std::recursive_mutex>;

    // Counts the call; the injected status when a rule fires.
    std::optional<int> enter(Op op);
    int record(int status);
    void problem(std::string text);
    [[nodiscard]] bool contextUsable(libusb_context* ctx, std::string_view operation);
    FakeDevice* device(libusb_device* dev, std::string_view operation);
    FakeHandle* handle(libusb_device_handle* dev_handle, std::string_view operation);
    // The handle's device when it is still attached; else the status to return.
    int usableHandle(libusb_device_handle* dev_handle, std::string_view operation, FakeHandle*& out);
    [[nodiscard]] static bool destroyed(const FakeDevice& device);
    void dropReference(FakeDevice& device);
    // `cut`: the call was chosen by shortenCall.
    int control(FakeHandle& handle, const SimSetup& setup, unsigned char* data, bool cut = false);
    // Whether the current call of `op` is one that shortenCall chose.
    [[nodiscard]] bool cutNow(Op op) const;
    void noteLength(int length);
    int configTree(FakeDevice& device, std::optional<Bytes> raw, libusb_config_descriptor** config);
    int syncTransfer(Op op, libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data, int length,
                     int* transferred);
    int handleEvents(libusb_context* ctx, const struct timeval* tv, int* completed, Op op);
    // Hands out the work due now and runs it without the lock; false when none.
    bool runDueEvents(Lock& lock);
    void completeTransfer(FakeTransfer& transfer);
    bool matches(const Registration& registration, const FakeDevice& device, int event) const;
    // Calls the callback of registration `id` unless it is gone; deregisters it when
    // it answers non-zero. Enters with the lock held, calls without it.
    void callHotplug(Lock& lock, int id, FakeDevice& device, int event);
    libusb_device_handle* openLocked(FakeDevice& device);
    void leakReport(std::vector<std::string>& out) const;

    mutable std::recursive_mutex m_mutex;
    std::condition_variable_any m_events;
    std::array<int, OP_COUNT + 1> m_calls{};
    std::map<Op, std::deque<FailureRule>> m_failures;
    std::vector<std::string> m_problems;
    std::vector<Op> m_trace;
    std::vector<int> m_traceLengths;
    std::set<std::pair<Op, int>> m_shortCalls;  // op and the number of its call, from 1
    int m_shortened = 0;
    std::map<std::pair<Op, int>, std::function<void()>> m_beforeCalls;
    std::function<void(Op)> m_observer;
    std::function<void(const FakeDriver&)> m_onDestruction;
    int m_lastStatus = 0;
    std::string m_lastError;

    int m_defaultContextInits = 0;
    std::map<libusb_context*, std::unique_ptr<FakeContext>> m_contexts;
    // Devices and handles are kept until the driver goes, so a stale pointer is
    // recognised as released instead of reading freed memory.
    std::deque<std::unique_ptr<FakeDevice>> m_devices;
    std::deque<std::unique_ptr<FakeHandle>> m_handles;
    std::set<libusb_device**> m_lists;
    std::map<libusb_config_descriptor*, std::unique_ptr<ConfigDescriptorTree>> m_configs;
    std::map<libusb_transfer*, std::unique_ptr<FakeTransfer>> m_transfers;
    std::deque<libusb_transfer*> m_inFlight;
    std::vector<Registration> m_registrations;
    std::deque<HotplugEvent> m_hotplugEvents;
    int m_nextCallbackHandle = 1;
    bool m_holdTransfers = false;
    std::function<void(libusb_transfer*)> m_beforeCallback;
    std::chrono::milliseconds m_eventWaitCap{20};
    int m_debugLevel = 0;

    std::mutex m_eventsLock;
    bool m_eventHandlerActive = false;
    std::mutex m_waitersLock;
    std::condition_variable m_waiters;
};

} // namespace qx::test
