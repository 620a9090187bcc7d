#pragma once

// The one seam between the USB layer and libusb-1.0. Every libusb call of the
// layer goes through a Driver, so the bus, device and handle implementations can
// run against a substitute table without a USB stack. Operations keep the names,
// arguments and results of the libusb functions they stand for.
//
// "Records" below means: the operation stores its integer result (success
// results such as 0 or a byte count included) as the driver's last status code,
// whose name getLastStringError returns. Operations without that note store
// nothing. None of them throws; each returns what libusb returns unless noted.
//
// The slot order is part of the contract: keep new operations out of the middle.

#include <libusb.h>

#include <sys/time.h>

#include <cstdint>
#include <sys/types.h>

namespace qx::sys::usb {

class Driver {
public:
    virtual ~Driver();

    // 1. Initialise a context; a null pointer initialises the default context
    // (reference-counted by libusb). Called by the bus before anything else.
    // 0 or a negative status (LIBUSB_ERROR_NO_MEM, LIBUSB_ERROR_OTHER, ...).
    [[nodiscard]] virtual int libusb_init(libusb_context** ctx) = 0;
    // 2. Give back a context (null: the default). Every handle, device list and
    // device reference made from it must have been released before.
    virtual void libusb_exit(libusb_context* ctx) = 0;
    // 3. Set the context's log level and install the layer's libusb log callback
    // for all contexts. Nothing in the system calls it.
    virtual void libusb_set_debug(libusb_context* ctx, int level) = 0;
    // 4. libusb's version record (never null).
    virtual const libusb_version* libusb_get_version() = 0;
    // 5. Non-zero when the running libusb has the capability.
    virtual int libusb_has_capability(std::uint32_t capability) = 0;
    // 6. libusb's name of a status code ("LIBUSB_ERROR_PIPE"; "**UNKNOWN**" for others).
    virtual const char* libusb_error_name(int errcode) = 0;

    // 7. The attached devices as a NULL-terminated list, each device with one
    // reference held by the list. Result: the device count, or a negative status.
    // Release the list with libusb_free_device_list.
    [[nodiscard]] virtual ssize_t libusb_get_device_list(libusb_context* ctx, libusb_device*** list) = 0;
    // 8. Free a list; a non-zero unref flag drops the list's device references.
    virtual void libusb_free_device_list(libusb_device** list, int unref_devices) = 0;
    // 9. Take a device reference; returns the device.
    virtual libusb_device* libusb_ref_device(libusb_device* dev) = 0;
    // 10. Drop a device reference; the last one destroys the device.
    virtual void libusb_unref_device(libusb_device* dev) = 0;

    // 11. Standard GET_DESCRIPTOR on an open handle (one control transfer: request
    // type 0x80, request 6, value type << 8 | index, index 0, timeout 1000 ms).
    // Records. Bytes moved, or a negative status. A length below 0 or above 65535
    // cannot be carried by a control transfer and is refused with
    // LIBUSB_ERROR_INVALID_PARAM without touching the device.
    [[nodiscard]] virtual int libusb_get_descriptor(libusb_device_handle* dev_handle, std::uint8_t desc_type,
                                                    std::uint8_t desc_index, unsigned char* data, int length) = 0;
    // 12. The active configuration value (0 when unconfigured) into *config. Records.
    // 0, LIBUSB_ERROR_NO_DEVICE or another negative status.
    [[nodiscard]] virtual int libusb_get_configuration(libusb_device_handle* dev_handle, int* config) = 0;
    // 13. Fill the device descriptor (cached by libusb; works on a device that left).
    // Records. 0 or a negative status.
    [[nodiscard]] virtual int libusb_get_device_descriptor(libusb_device* dev,
                                                           libusb_device_descriptor* desc) = 0;
    // 14.-16. Parse a configuration descriptor into a tree owned by the caller,
    // freed with libusb_free_config_descriptor. Record. 0, LIBUSB_ERROR_NOT_FOUND
    // (no such configuration), LIBUSB_ERROR_IO (malformed) or another status.
    [[nodiscard]] virtual int libusb_get_active_config_descriptor(libusb_device* dev,
                                                                  libusb_config_descriptor** config) = 0;
    [[nodiscard]] virtual int libusb_get_config_descriptor(libusb_device* dev, std::uint8_t config_index,
                                                           libusb_config_descriptor** config) = 0;
    [[nodiscard]] virtual int libusb_get_config_descriptor_by_value(libusb_device* dev, std::uint8_t bConfigurationValue,
                                                                    libusb_config_descriptor** config) = 0;
    // 17. Free a tree from 14.-16. (null is ignored).
    virtual void libusb_free_config_descriptor(libusb_config_descriptor* config) = 0;

    // 18. Bus number of the device.
    virtual std::uint8_t libusb_get_bus_number(libusb_device* dev) = 0;
    // 19. Port numbers from the root hub down into the buffer. Lengths above
    // INT_MAX are handed on as INT_MAX (the buffer is at least that long).
    // Count written, or LIBUSB_ERROR_OVERFLOW / LIBUSB_ERROR_INVALID_PARAM.
    [[nodiscard]] virtual int libusb_get_port_numbers(libusb_device* dev, std::uint8_t* port_numbers,
                                                      std::uint64_t port_numbers_len) = 0;
    // 20. Port number on the parent hub (0 when unknown).
    virtual std::uint8_t libusb_get_port_number(libusb_device* dev) = 0;
    // 21. Parent device (null for a root hub or when unknown); only valid while a
    // device list that holds it is alive.
    virtual libusb_device* libusb_get_parent(libusb_device* dev) = 0;
    // 22. Device address on its bus.
    virtual std::uint8_t libusb_get_device_address(libusb_device* dev) = 0;
    // 23. A libusb_speed value.
    virtual int libusb_get_device_speed(libusb_device* dev) = 0;
    // 24.-25. wMaxPacketSize of an endpoint of the active configuration, or a
    // negative status (LIBUSB_ERROR_NOT_FOUND).
    virtual int libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) = 0;
    virtual int libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint) = 0;

    // 26. Open the device; the handle holds a device reference until closed.
    // Records. 0, LIBUSB_ERROR_ACCESS (permissions, or a device still settling),
    // LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_NO_MEM or another status.
    [[nodiscard]] virtual int libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) = 0;
    // 27. Close a handle (must not be null); releases its device reference.
    virtual void libusb_close(libusb_device_handle* dev_handle) = 0;
    // 28. The device of a handle (no reference taken).
    virtual libusb_device* libusb_get_device(libusb_device_handle* dev_handle) = 0;
    // 29.-31. Records. 0, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_BUSY,
    // LIBUSB_ERROR_NO_DEVICE or another status.
    [[nodiscard]] virtual int libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) = 0;
    [[nodiscard]] virtual int libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) = 0;
    [[nodiscard]] virtual int libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) = 0;
    // 32. Open the first device with the ids; null when none or on failure.
    virtual libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context* ctx, std::uint16_t vendor_id,
                                                                  std::uint16_t product_id) = 0;
    // 33.-35. Records. 0, LIBUSB_ERROR_NOT_FOUND (interface not claimed or no
    // such setting/endpoint), LIBUSB_ERROR_NO_DEVICE or another status.
    [[nodiscard]] virtual int libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                                               int alternate_setting) = 0;
    [[nodiscard]] virtual int libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint) = 0;
    // 35. A reset may re-enumerate the device: LIBUSB_ERROR_NOT_FOUND then means the
    // handle is dead and the device must be listed again.
    [[nodiscard]] virtual int libusb_reset_device(libusb_device_handle* dev_handle) = 0;
    // 36.-38. Records. 36 answers 1 (driver attached) or 0; 37/38 answer 0,
    // LIBUSB_ERROR_NOT_FOUND (no driver / none to attach), LIBUSB_ERROR_BUSY or another status.
    [[nodiscard]] virtual int libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number) = 0;
    [[nodiscard]] virtual int libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) = 0;
    [[nodiscard]] virtual int libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number) = 0;

    // 39. A zeroed transfer with room for the isochronous packets; null on failure.
    // Free it with libusb_free_transfer, never while it is submitted.
    [[nodiscard]] virtual libusb_transfer* libusb_alloc_transfer(int iso_packets) = 0;
    // 40. Fill a bulk transfer in place (handle, endpoint, type bulk, timeout,
    // buffer, length, callback, user data); calls nothing.
    virtual void libusb_fill_bulk_transfer(libusb_transfer* transfer, libusb_device_handle* dev_handle,
                                           unsigned char endpoint, unsigned char* buffer, int length,
                                           libusb_transfer_cb_fn callback, void* user_data,
                                           std::uint32_t timeout) = 0;
    // 41. Submit; the callback runs later inside event handling (slots 56-60).
    // Records. 0, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_BUSY (already submitted),
    // LIBUSB_ERROR_INVALID_PARAM (negative length) or another status.
    [[nodiscard]] virtual int libusb_submit_transfer(libusb_transfer* transfer) = 0;
    // 42. Ask for cancellation; the callback still runs with LIBUSB_TRANSFER_CANCELLED.
    // Records. 0, LIBUSB_ERROR_NOT_FOUND (not in flight) or another status.
    [[nodiscard]] virtual int libusb_cancel_transfer(libusb_transfer* transfer) = 0;
    // 43. Free a transfer (null is ignored).
    virtual void libusb_free_transfer(libusb_transfer* transfer) = 0;

    // 44. One synchronous control transfer. Records. Bytes moved (also after a
    // short answer), or a negative status: LIBUSB_ERROR_PIPE (stalled),
    // LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_OVERFLOW.
    [[nodiscard]] virtual int libusb_control_transfer(libusb_device_handle* dev_handle, std::uint8_t request_type,
                                                      std::uint8_t bRequest, std::uint16_t wValue, std::uint16_t wIndex,
                                                      unsigned char* data, std::uint16_t wLength,
                                                      std::uint32_t timeout) = 0;
    // 45.-46. One synchronous bulk / interrupt transfer; *transferred receives the
    // bytes moved also when the result is a failure (a timeout after a partial
    // transfer). Records. 0 or a negative status; a negative length is refused
    // with LIBUSB_ERROR_INVALID_PARAM without touching the device.
    [[nodiscard]] virtual int libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                                   unsigned char* data, int length, int* transferred,
                                                   std::uint32_t timeout) = 0;
    [[nodiscard]] virtual int libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                                        unsigned char* data, int length, int* transferred,
                                                        std::uint32_t timeout) = 0;
    // 47. A string descriptor in the device's first language, as ASCII ('?' for
    // characters above 0x7F), NUL-terminated in the buffer. Two control transfers.
    // Records. Characters written (without the NUL), or a negative status;
    // LIBUSB_ERROR_INVALID_PARAM for index 0 and for a length below 1, which
    // leaves no room for the terminating NUL.
    [[nodiscard]] virtual int libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle,
                                                                 std::uint8_t desc_index, unsigned char* data,
                                                                 int length) = 0;

    // 48.-55. Event-handling locks and waits for callers that pump events
    // themselves. try_lock answers 0 when it got the lock; wait_for_event 0 when
    // woken, 1 on timeout.
    virtual int libusb_try_lock_events(libusb_context* ctx) = 0;
    virtual void libusb_lock_events(libusb_context* ctx) = 0;
    virtual void libusb_unlock_events(libusb_context* ctx) = 0;
    virtual int libusb_event_handling_ok(libusb_context* ctx) = 0;
    virtual int libusb_event_handler_active(libusb_context* ctx) = 0;
    virtual void libusb_lock_event_waiters(libusb_context* ctx) = 0;
    virtual void libusb_unlock_event_waiters(libusb_context* ctx) = 0;
    virtual int libusb_wait_for_event(libusb_context* ctx, struct timeval* tv) = 0;

    // 56.-60. Handle pending events: completion callbacks of submitted transfers and
    // hotplug callbacks run on the calling thread, inside these calls. Each returns
    // after the timeout at the latest (0 then), earlier when events were handled or
    // the completed flag became non-zero. Record. 0 or a negative status
    // (LIBUSB_ERROR_INTERRUPTED, ...).
    [[nodiscard]] virtual int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) = 0;
    [[nodiscard]] virtual int libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv,
                                                                     int* completed) = 0;
    [[nodiscard]] virtual int libusb_handle_events(libusb_context* ctx) = 0;
    [[nodiscard]] virtual int libusb_handle_events_completed(libusb_context* ctx, int* completed) = 0;
    // 60. As 56, for a caller that holds the events lock.
    [[nodiscard]] virtual int libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv) = 0;
    // 61. 1 when libusb handles its timeouts through its file descriptors.
    virtual int libusb_pollfds_handle_timeouts(libusb_context* ctx) = 0;
    // 62. The next internal timeout into *tv: 1 when there is one, 0 when none,
    // a negative status on failure.
    virtual int libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv) = 0;

    // 63. Register a hotplug callback for arrivals (1) and/or departures (2) of
    // matching devices (-1 matches any id or class). With the enumerate flag (1)
    // the callback runs for the devices already attached, on the registering
    // thread, before this returns. A callback that returns non-zero is
    // deregistered. 0 or a negative status (LIBUSB_ERROR_NOT_SUPPORTED).
    [[nodiscard]] virtual int libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags,
                                                               int vendor_id, int product_id, int dev_class,
                                                               libusb_hotplug_callback_fn cb_fn, void* user_data,
                                                               libusb_hotplug_callback_handle* callback_handle) = 0;
    // 64. Deregister; the callback is not called once this returns (unless it is
    // running on another thread at that moment).
    virtual void libusb_hotplug_deregister_callback(libusb_context* ctx,
                                                    libusb_hotplug_callback_handle callback_handle) = 0;

    // 65. libusb's name of the last recorded status. The text stays valid until the
    // next call or the driver's destruction; meant for the thread that made the
    // failing call (the code is a plain field: with several threads the last
    // writer wins).
    virtual const char* getLastStringError() = 0;
};

} // namespace qx::sys::usb
