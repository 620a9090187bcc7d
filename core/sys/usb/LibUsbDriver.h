/*
 * Declares the Driver whose overrides carry the names and signatures of libusb-1.0 calls. Code
 * that holds a Driver reaches libusb through virtual calls and must keep libusb's own rules on
 * lifetimes, locks and return codes. Besides those calls, the class keeps the last recorded status
 * in an atomic field. The namespace below adds a mapping from libusb log levels to logger
 * verbosities.
 */
#pragma once

#include "core/sys/libutils/logger/LoggerVerbosity.h"
#include "core/sys/usb/Driver.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace qx::sys::usb {

// The Driver that forwards every operation to libusb-1.0. One instance is shared
// by the bus, its devices and their handles; it owns nothing of libusb.
class LibUsbDriver : public Driver {
public:
    LibUsbDriver() = default;
    ~LibUsbDriver() override;

    // As in libusb, 0 means success, and *ctx then holds a context that libusb_exit must end; a
    // null ctx selects libusb's default context.
    int libusb_init(libusb_context** ctx) override;
    void libusb_exit(libusb_context* ctx) override;
    void libusb_set_debug(libusb_context* ctx, int level) override;
    const libusb_version* libusb_get_version() override;
    int libusb_has_capability(std::uint32_t capability) override;
    const char* libusb_error_name(int errcode) override;
    // Returns the device count or a negative libusb error; the list ends with a null entry and
    // goes back through libusb_free_device_list.
    ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) override;
    // A nonzero unref_devices drops the list's reference on each device, so a device kept past
    // this call needs libusb_ref_device first.
    void libusb_free_device_list(libusb_device** list, int unref_devices) override;
    libusb_device* libusb_ref_device(libusb_device* dev) override;
    void libusb_unref_device(libusb_device* dev) override;
    int libusb_get_descriptor(libusb_device_handle* dev_handle, std::uint8_t desc_type, std::uint8_t desc_index,
                              unsigned char* data, int length) override;
    int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) override;
    int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) override;
    // The descriptors from this call and the next two are allocated by libusb, and each needs
    // libusb_free_config_descriptor.
    int libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) override;
    int libusb_get_config_descriptor(libusb_device* dev, std::uint8_t config_index,
                                     libusb_config_descriptor** config) override;
    int libusb_get_config_descriptor_by_value(libusb_device* dev, std::uint8_t bConfigurationValue,
                                              libusb_config_descriptor** config) override;
    void libusb_free_config_descriptor(libusb_config_descriptor* config) override;
    std::uint8_t libusb_get_bus_number(libusb_device* dev) override;
    // Returns how many port numbers were written, or LIBUSB_ERROR_OVERFLOW when port_numbers_len
    // is too small for the device's chain of ports.
    int libusb_get_port_numbers(libusb_device* dev, std::uint8_t* port_numbers,
                                std::uint64_t port_numbers_len) override;
    std::uint8_t libusb_get_port_number(libusb_device* dev) override;
    // libusb adds no reference to the parent it returns, so the parent must not be unreferenced
    // and is valid only while the device list is held.
    libusb_device* libusb_get_parent(libusb_device* dev) override;
    std::uint8_t libusb_get_device_address(libusb_device* dev) override;
    int libusb_get_device_speed(libusb_device* dev) override;
    int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) override;
    int libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint) override;
    // A successful open adds a reference to dev that libusb_close releases.
    int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) override;
    void libusb_close(libusb_device_handle* dev_handle) override;
    libusb_device* libusb_get_device(libusb_device_handle* dev_handle) override;
    int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) override;
    // An interface is claimed before I/O on its endpoints, and claimed interfaces are released
    // before closing.
    int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) override;
    libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx, std::uint16_t vendor_id,
                                                          std::uint16_t product_id) override;
    int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                         int alternate_setting) override;
    int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) override;
    int libusb_reset_device(libusb_device_handle* dev_handle) override;
    // Returns 1 when a kernel driver is bound, 0 when none is, or a negative error where the
    // platform cannot tell.
    int libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) override;
    int libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) override;
    libusb_transfer* libusb_alloc_transfer(int iso_packets) override;
    // Only sets the transfer's fields; nothing goes on the bus until libusb_submit_transfer.
    void libusb_fill_bulk_transfer(libusb_transfer* transfer, libusb_device_handle* dev_handle, unsigned char endpoint,
                                   unsigned char* buffer, int length, libusb_transfer_cb_fn callback, void* user_data,
                                   std::uint32_t timeout) override;
    int libusb_submit_transfer(libusb_transfer* transfer) override;
    // Returns before the transfer ends: its callback still runs with LIBUSB_TRANSFER_CANCELLED,
    // and only after that may the transfer be freed.
    int libusb_cancel_transfer(libusb_transfer* transfer) override;
    void libusb_free_transfer(libusb_transfer* transfer) override;
    // Returns the number of bytes moved or a negative error; a timeout of 0 means no limit.
    int libusb_control_transfer(libusb_device_handle* dev_handle, std::uint8_t request_type, std::uint8_t bRequest,
                                std::uint16_t wValue, std::uint16_t wIndex, unsigned char* data, std::uint16_t wLength,
                                std::uint32_t timeout) override;
    // *transferred is set even on timeout, since part of the data may have moved.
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
    // Needs the event-waiters lock held; returns 1 when tv ran out before an event arrived.
    int libusb_wait_for_event(libusb_context* ctx, struct timeval* tv) override;
    int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) override;
    int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed) override;
    int libusb_handle_events(libusb_context* ctx) override;
    // Keeps handling events until *completed becomes nonzero.
    int libusb_handle_events_completed(libusb_context* ctx, int* completed) override;
    // The caller must already hold the event lock.
    int libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv) override;
    int libusb_pollfds_handle_timeouts(libusb_context* ctx) override;
    // Returns 0 when no timeout is pending, or 1 with tv set to the time left.
    int libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv) override;
    // With LIBUSB_HOTPLUG_ENUMERATE in flags, the callback also runs for devices already attached.
    int libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id, int product_id,
                                         int dev_class, libusb_hotplug_callback_fn cb_fn, void* user_data,
                                         libusb_hotplug_callback_handle* callback_handle) override;
    void libusb_hotplug_deregister_callback(libusb_context* ctx,
                                            libusb_hotplug_callback_handle callback_handle) override;
    const char* getLastStringError() override;

private:
    int record(int status);

    // Recorded by the bus's service thread on every pump while other threads read it.
    std::atomic<std::int32_t> m_lastStatus = 0;
};

namespace libusb {

// The logger verbosity of a libusb log level; empty for level 0
// (LIBUSB_LOG_LEVEL_NONE), which writes nothing. Unknown levels count as errors so
// that nothing libusb reports is lost.
[[nodiscard]] std::optional<LoggerVerbosity> LogLevelToVerbosity(int libusbLevel);

} // namespace libusb

} // namespace qx::sys::usb
