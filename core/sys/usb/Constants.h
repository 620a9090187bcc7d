#pragma once

#include <cstdint>

// Standard USB 2.0 bits that callers or together into the request-type byte of a
// control transfer, and the maker's vendor id. Plain ints so that an OR of them is
// an int as the handle's controlMsg takes it.
namespace qx::sys::usb {

inline constexpr int ENDPOINT_IN = 0x80;
inline constexpr int ENDPOINT_OUT = 0x00;
inline constexpr int CLASS_VENDOR_SPEC = 0xFF;

inline constexpr int REQUEST_DIRECTION_MASK = 0x80;
inline constexpr int REQUEST_TYPE_MASK = 0x60;
inline constexpr int REQUEST_RECIP_MASK = 0x1F;

inline constexpr int DIRECTION_IN = 0x80;
inline constexpr int DIRECTION_OUT = 0x00;

inline constexpr int TYPE_STANDARD = 0x00;
inline constexpr int TYPE_CLASS = 0x20;
inline constexpr int TYPE_VENDOR = 0x40;
inline constexpr int TYPE_RESERVED = 0x60;

inline constexpr int RECIP_DEVICE = 0;
inline constexpr int RECIP_INTERFACE = 1;
inline constexpr int RECIP_ENDPOINT = 2;
inline constexpr int RECIP_OTHER = 3;

inline constexpr int REQ_GET_STATUS = 0;
inline constexpr int REQ_CLEAR_FEATURE = 1;
inline constexpr int REQ_GET_DESCRIPTOR = 6;

inline constexpr int FEATURE_ENDPOINT_HALT = 0;

inline constexpr int ENDPOINT_TYPE_INTERRUPT = 3;

// The maker's USB vendor id: the only value that device listings, lookups, the
// bus's device-id map and hotplug registration compare with.
inline constexpr std::uint16_t QUOXEL_VENDOR_ID = 0x3A7C;

} // namespace qx::sys::usb
