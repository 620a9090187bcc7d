/*
 * Implements the Driver table over libusb: most slots call the libusb function of the same name,
 * while libusb_get_descriptor sends the request as a control transfer and libusb_set_debug sets an
 * option and a log callback. Slots that can fail pass libusb's result through record, which keeps
 * it in m_lastStatus for getLastStringError. Slots such as the device list, reference counting,
 * port queries, event locking and hotplug return libusb's value unrecorded. Some slots refuse
 * lengths before any libusb call, answering a recorded LIBUSB_ERROR_INVALID_PARAM. libusb's own
 * log messages reach a dedicated Logged through a global callback.
 */
#include "core/sys/usb/LibUsbDriver.h"

#include "core/sys/libutils/ObfuscatedString.h"
#include "core/sys/libutils/logger/Logger.h"
#include "core/sys/usb/LibUsbDriverPrivate.h"

#include <climits>
#include <string>

namespace qx::sys::usb {

namespace {

// This is the largest value the 16-bit wLength field of a control request holds. Longer lengths
// are refused rather than cut.
constexpr int MAX_CONTROL_LENGTH = 0xFFFF;
// Each descriptor read through libusb_get_descriptor gets one second, and the slot offers no way
// to choose another.
constexpr unsigned GET_DESCRIPTOR_TIMEOUT_MS = 1000;

constexpr std::uint64_t LIBUSB_LOG_SIZE_LIMIT = 1048576;
// Every libusb entry names this line: the messages come from libusb's sources,
// not from ours.
constexpr std::int32_t LIBUSB_LOG_LINE = 32;

// Never destroyed: libusb may still log from its event thread while static objects
// are being destroyed at exit.
const Logger::Logged& libUsbLog()
{
    // The local static is initialised once, on the first call, even when libusb threads log at the
    // same time.
    static const Logger::Logged* const log =
        new Logger::Logged(QX_OBFUSCATED("libusb").plain(), std::string(), std::string(), LIBUSB_LOG_SIZE_LIMIT, 0);
    return *log;
}

} // namespace

namespace libusb {

std::optional<LoggerVerbosity> LogLevelToVerbosity(int libusbLevel)
{
    // Maps libusb's log levels onto the logger's verbosities one to one.
    switch (libusbLevel) {
    // No verbosity means the callback drops the message.
    case LIBUSB_LOG_LEVEL_NONE: return std::nullopt;
    case LIBUSB_LOG_LEVEL_ERROR: return LoggerVerbosity::ERROR;
    case LIBUSB_LOG_LEVEL_WARNING: return LoggerVerbosity::WARN;
    case LIBUSB_LOG_LEVEL_INFO: return LoggerVerbosity::INFO;
    case LIBUSB_LOG_LEVEL_DEBUG: return LoggerVerbosity::DEBUG;
    // An unexpected level is treated as an error, so its message is still logged rather than lost.
    default: return LoggerVerbosity::ERROR;
    }
}

// The context is ignored because the callback is installed globally and serves every context
// alike.
void LIBUSB_CALL qx_libusb_log_callback(libusb_context* /*ctx*/, enum libusb_log_level level, const char* message)
{
    const Logger::Logged& log = libUsbLog();
    const std::optional<LoggerVerbosity> verbosity = LogLevelToVerbosity(level);
    // Enablement is checked before a stream is built, so disabled levels cost no formatting.
    if (verbosity && log.isEnabled(*verbosity)) {
        // A null message is logged as empty text.
        const char* text = message != nullptr ? message : "";
        Logger::Logged::LogStream(log, *verbosity, QX_LOG_FILE, LIBUSB_LOG_LINE) << text;
    }
}

} // namespace libusb

// Destruction calls no libusb function; ending a context goes through the libusb_exit slot.
LibUsbDriver::~LibUsbDriver() = default;

// Stores every status, success or failure, so a later success replaces an earlier error. Transfers
// store their positive byte counts here too. It returns the value unchanged so that slots can
// return record(...) directly.
int LibUsbDriver::record(int status)
{
    m_lastStatus = status;
    return status;
}

// Neither call is recorded, so a failed init leaves getLastStringError as it was.
int LibUsbDriver::libusb_init(libusb_context** ctx) { return ::libusb_init(ctx); }
void LibUsbDriver::libusb_exit(libusb_context* ctx) { ::libusb_exit(ctx); }

void LibUsbDriver::libusb_set_debug(libusb_context* ctx, int level)
{
    // The slot has no result: a level that libusb refuses leaves its level as it was.
    (void)::libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, level);
    ::libusb_set_log_cb(nullptr, libusb::qx_libusb_log_callback, LIBUSB_LOG_CB_GLOBAL);
}

const libusb_version* LibUsbDriver::libusb_get_version() { return ::libusb_get_version(); }
int LibUsbDriver::libusb_has_capability(std::uint32_t capability) { return ::libusb_has_capability(capability); }
const char* LibUsbDriver::libusb_error_name(int errcode) { return ::libusb_error_name(errcode); }

// Returns the number of devices or a negative error, unrecorded.
ssize_t LibUsbDriver::libusb_get_device_list(libusb_context* ctx, libusb_device*** list)
{
    return ::libusb_get_device_list(ctx, list);
}

// A nonzero unref_devices also drops one reference to each listed device.
void LibUsbDriver::libusb_free_device_list(libusb_device** list, int unref_devices)
{
    ::libusb_free_device_list(list, unref_devices);
}

libusb_device* LibUsbDriver::libusb_ref_device(libusb_device* dev) { return ::libusb_ref_device(dev); }
void LibUsbDriver::libusb_unref_device(libusb_device* dev) { ::libusb_unref_device(dev); }

int LibUsbDriver::libusb_get_descriptor(libusb_device_handle* dev_handle, std::uint8_t desc_type,
                                        std::uint8_t desc_index, unsigned char* data, int length)
{
    // A length cut to 16 bits would ask the device for a different amount than
    // the caller's buffer holds (70,000 would become 4,464).
    if (length < 0 || length > MAX_CONTROL_LENGTH) {
        // The refusal is recorded like a libusb failure, so getLastStringError reports it.
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // The descriptor type goes in the high byte and the index in the low byte. For example,
    // LIBUSB_DT_CONFIG (0x02) with index 1 gives 0x0201.
    const auto value = static_cast<std::uint16_t>((desc_type << 8) | desc_index);
    // This is a standard device-to-host request with wIndex 0. The result is the number of bytes
    // received, which may be fewer than length, or a negative error.
    return record(::libusb_control_transfer(dev_handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR, value, 0,
                                            data, static_cast<std::uint16_t>(length), GET_DESCRIPTOR_TIMEOUT_MS));
}

int LibUsbDriver::libusb_get_configuration(libusb_device_handle* dev_handle, int* config)
{
    return record(::libusb_get_configuration(dev_handle, config));
}

int LibUsbDriver::libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    return record(::libusb_get_device_descriptor(dev, desc));
}

int LibUsbDriver::libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config)
{
    return record(::libusb_get_active_config_descriptor(dev, config));
}

int LibUsbDriver::libusb_get_config_descriptor(libusb_device* dev, std::uint8_t config_index,
                                               libusb_config_descriptor** config)
{
    return record(::libusb_get_config_descriptor(dev, config_index, config));
}

int LibUsbDriver::libusb_get_config_descriptor_by_value(libusb_device* dev, std::uint8_t bConfigurationValue,
                                                        libusb_config_descriptor** config)
{
    return record(::libusb_get_config_descriptor_by_value(dev, bConfigurationValue, config));
}

void LibUsbDriver::libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    ::libusb_free_config_descriptor(config);
}

std::uint8_t LibUsbDriver::libusb_get_bus_number(libusb_device* dev) { return ::libusb_get_bus_number(dev); }

int LibUsbDriver::libusb_get_port_numbers(libusb_device* dev, std::uint8_t* port_numbers,
                                          std::uint64_t port_numbers_len)
{
    // Cutting a huge length to int could turn it negative or small; the buffer is
    // at least INT_MAX long then, so INT_MAX is the honest value.
    const int length = port_numbers_len > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX
                                                                                : static_cast<int>(port_numbers_len);
    // The result is not recorded, so a failure here does not change getLastStringError.
    return ::libusb_get_port_numbers(dev, port_numbers, length);
}

std::uint8_t LibUsbDriver::libusb_get_port_number(libusb_device* dev) { return ::libusb_get_port_number(dev); }
libusb_device* LibUsbDriver::libusb_get_parent(libusb_device* dev) { return ::libusb_get_parent(dev); }
std::uint8_t LibUsbDriver::libusb_get_device_address(libusb_device* dev) { return ::libusb_get_device_address(dev); }
int LibUsbDriver::libusb_get_device_speed(libusb_device* dev) { return ::libusb_get_device_speed(dev); }

int LibUsbDriver::libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint)
{
    return ::libusb_get_max_packet_size(dev, endpoint);
}

int LibUsbDriver::libusb_get_max_iso_packet_size(libusb_device* dev, unsigned char endpoint)
{
    return ::libusb_get_max_iso_packet_size(dev, endpoint);
}

int LibUsbDriver::libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    return record(::libusb_open(dev, dev_handle));
}

void LibUsbDriver::libusb_close(libusb_device_handle* dev_handle) { ::libusb_close(dev_handle); }
libusb_device* LibUsbDriver::libusb_get_device(libusb_device_handle* dev_handle) { return ::libusb_get_device(dev_handle); }

int LibUsbDriver::libusb_set_configuration(libusb_device_handle* dev_handle, int configuration)
{
    return record(::libusb_set_configuration(dev_handle, configuration));
}

int LibUsbDriver::libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    return record(::libusb_claim_interface(dev_handle, interface_number));
}

int LibUsbDriver::libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    return record(::libusb_release_interface(dev_handle, interface_number));
}

libusb_device_handle* LibUsbDriver::libusb_open_device_with_vid_pid(libusb_context* ctx, std::uint16_t vendor_id,
                                                                    std::uint16_t product_id)
{
    // A failed open returns null and records nothing, so getLastStringError keeps the previous
    // status.
    return ::libusb_open_device_with_vid_pid(ctx, vendor_id, product_id);
}

int LibUsbDriver::libusb_set_interface_alt_setting(libusb_device_handle* dev_handle, int interface_number,
                                                   int alternate_setting)
{
    // libusb takes the interface number here, and this slot passes it through unchanged.
    return record(::libusb_set_interface_alt_setting(dev_handle, interface_number, alternate_setting));
}

int LibUsbDriver::libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char endpoint)
{
    return record(::libusb_clear_halt(dev_handle, endpoint));
}

int LibUsbDriver::libusb_reset_device(libusb_device_handle* dev_handle)
{
    return record(::libusb_reset_device(dev_handle));
}

int LibUsbDriver::libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number)
{
    return record(::libusb_kernel_driver_active(dev_handle, interface_number));
}

int LibUsbDriver::libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    return record(::libusb_detach_kernel_driver(dev_handle, interface_number));
}

int LibUsbDriver::libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    return record(::libusb_attach_kernel_driver(dev_handle, interface_number));
}

libusb_transfer* LibUsbDriver::libusb_alloc_transfer(int iso_packets) { return ::libusb_alloc_transfer(iso_packets); }

void LibUsbDriver::libusb_fill_bulk_transfer(libusb_transfer* transfer, libusb_device_handle* dev_handle,
                                             unsigned char endpoint, unsigned char* buffer, int length,
                                             libusb_transfer_cb_fn callback, void* user_data, std::uint32_t timeout)
{
    ::libusb_fill_bulk_transfer(transfer, dev_handle, endpoint, buffer, length, callback, user_data, timeout);
}

int LibUsbDriver::libusb_submit_transfer(libusb_transfer* transfer)
{
    // libusb sizes its URBs from the length without checking its sign.
    if (transfer != nullptr && transfer->length < 0) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    // A null transfer skips the sign check and reaches libusb as given.
    return record(::libusb_submit_transfer(transfer));
}

int LibUsbDriver::libusb_cancel_transfer(libusb_transfer* transfer) { return record(::libusb_cancel_transfer(transfer)); }
void LibUsbDriver::libusb_free_transfer(libusb_transfer* transfer) { ::libusb_free_transfer(transfer); }

int LibUsbDriver::libusb_control_transfer(libusb_device_handle* dev_handle, std::uint8_t request_type,
                                          std::uint8_t bRequest, std::uint16_t wValue, std::uint16_t wIndex,
                                          unsigned char* data, std::uint16_t wLength, std::uint32_t timeout)
{
    return record(::libusb_control_transfer(dev_handle, request_type, bRequest, wValue, wIndex, data, wLength, timeout));
}

int LibUsbDriver::libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                       int length, int* transferred, std::uint32_t timeout)
{
    // A zero length passes. A refusal leaves *transferred as the caller set it.
    if (length < 0) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    return record(::libusb_bulk_transfer(dev_handle, endpoint, data, length, transferred, timeout));
}

int LibUsbDriver::libusb_interrupt_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                            unsigned char* data, int length, int* transferred, std::uint32_t timeout)
{
    // This keeps the same rule as the bulk slot: negative lengths are refused before libusb sees
    // them.
    if (length < 0) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    return record(::libusb_interrupt_transfer(dev_handle, endpoint, data, length, transferred, timeout));
}

int LibUsbDriver::libusb_get_string_descriptor_ascii(libusb_device_handle* dev_handle, std::uint8_t desc_index,
                                                     unsigned char* data, int length)
{
    // libusb writes the terminating NUL even into a buffer of length 0.
    if (length < 1) {
        return record(LIBUSB_ERROR_INVALID_PARAM);
    }
    return record(::libusb_get_string_descriptor_ascii(dev_handle, desc_index, data, length));
}

// None of the event-lock and wait slots is recorded; their results go straight back to the caller.
int LibUsbDriver::libusb_try_lock_events(libusb_context* ctx) { return ::libusb_try_lock_events(ctx); }
void LibUsbDriver::libusb_lock_events(libusb_context* ctx) { ::libusb_lock_events(ctx); }
void LibUsbDriver::libusb_unlock_events(libusb_context* ctx) { ::libusb_unlock_events(ctx); }
int LibUsbDriver::libusb_event_handling_ok(libusb_context* ctx) { return ::libusb_event_handling_ok(ctx); }
int LibUsbDriver::libusb_event_handler_active(libusb_context* ctx) { return ::libusb_event_handler_active(ctx); }
void LibUsbDriver::libusb_lock_event_waiters(libusb_context* ctx) { ::libusb_lock_event_waiters(ctx); }
void LibUsbDriver::libusb_unlock_event_waiters(libusb_context* ctx) { ::libusb_unlock_event_waiters(ctx); }
int LibUsbDriver::libusb_wait_for_event(libusb_context* ctx, struct timeval* tv) { return ::libusb_wait_for_event(ctx, tv); }

int LibUsbDriver::libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv)
{
    // The event-handling calls are recorded, so an event-loop failure becomes the status that
    // getLastStringError reports.
    return record(::libusb_handle_events_timeout(ctx, tv));
}

int LibUsbDriver::libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed)
{
    return record(::libusb_handle_events_timeout_completed(ctx, tv, completed));
}

int LibUsbDriver::libusb_handle_events(libusb_context* ctx) { return record(::libusb_handle_events(ctx)); }

int LibUsbDriver::libusb_handle_events_completed(libusb_context* ctx, int* completed)
{
    return record(::libusb_handle_events_completed(ctx, completed));
}

int LibUsbDriver::libusb_handle_events_locked(libusb_context* ctx, struct timeval* tv)
{
    return record(::libusb_handle_events_locked(ctx, tv));
}

int LibUsbDriver::libusb_pollfds_handle_timeouts(libusb_context* ctx) { return ::libusb_pollfds_handle_timeouts(ctx); }
int LibUsbDriver::libusb_get_next_timeout(libusb_context* ctx, struct timeval* tv) { return ::libusb_get_next_timeout(ctx, tv); }

int LibUsbDriver::libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id,
                                                   int product_id, int dev_class, libusb_hotplug_callback_fn cb_fn,
                                                   void* user_data, libusb_hotplug_callback_handle* callback_handle)
{
    // The registration result is returned unrecorded, and a handle is written only as libusb
    // decides.
    return ::libusb_hotplug_register_callback(ctx, events, flags, vendor_id, product_id, dev_class, cb_fn, user_data,
                                              callback_handle);
}

void LibUsbDriver::libusb_hotplug_deregister_callback(libusb_context* ctx,
                                                      libusb_hotplug_callback_handle callback_handle)
{
    ::libusb_hotplug_deregister_callback(ctx, callback_handle);
}

const char* LibUsbDriver::getLastStringError()
{
    // libusb's names are static texts, so nothing is kept here for the caller.
    return ::libusb_error_name(m_lastStatus.load());
}

} // namespace qx::sys::usb
