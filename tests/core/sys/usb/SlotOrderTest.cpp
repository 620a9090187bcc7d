/*
 * Checks that the virtual functions of the Driver, Bus, Device, Handle and AsyncContext interfaces
 * keep their declared order, by reading vtable slot numbers out of pointers to member functions.
 * VtableSlot decodes one pointer, VtableSlots decodes a list in argument order, and
 * ExpectSlotOrder requires the slots to run consecutively from 2.
 */
#include "core/sys/usb/AsyncContext.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Device.h"
#include "core/sys/usb/Driver.h"
#include "core/sys/usb/Handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The order of the virtual operations is part of each interface's contract (a
// substitute driver or device built elsewhere must line up with ours). Checked
// through the Itanium C++ ABI of g++ and clang on Linux: a pointer to a virtual
// member holds 1 + the byte offset of its slot in the vtable, and a virtual
// destructor takes the first two slots.
namespace qx::sys::usb {
namespace {

template <typename MemberFunction>
std::size_t VtableSlot(MemberFunction member)
{
    // Under this ABI a member-function pointer is two words, and only the first word encodes the
    // vtable offset.
    static_assert(sizeof(MemberFunction) == 2 * sizeof(std::uintptr_t), "Itanium member-function pointer");
    std::uintptr_t word = 0;
    std::memcpy(&word, &member, sizeof word);
    // A virtual member stores an odd value (offset + 1), while a non-virtual one stores a function
    // address instead.
    EXPECT_EQ(word % sizeof(void*), 1u) << "not a virtual member";
    // Example with 8-byte pointers: slot 2 is stored as 1 + 16 = 17, and (17 − 1) / 8 = 2.
    return (word - 1) / sizeof(void*);
}

template <typename... MemberFunctions>
std::vector<std::size_t> VtableSlots(MemberFunctions... members)
{
    // The pack expansion keeps argument order, so position i in the result belongs to operation i
    // + 1.
    return {VtableSlot(members)...};
}

// Operation n (counted from 1 after the destructor) must sit in vtable slot n + 1.
void ExpectSlotOrder(const std::vector<std::size_t>& slots, std::size_t operations)
{
    // The size check catches a list and an expected count that disagree before any slot is
    // compared.
    ASSERT_EQ(slots.size(), operations);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE("operation " + std::to_string(i + 1));
        // Slots 0 and 1 belong to the destructor pair, so operation i + 1 sits at slot i + 2.
        EXPECT_EQ(slots[i], i + 2);
    }
}

TEST(SlotOrder, DriverTableKeepsLibusbOrder)
{
    using D = Driver;
    // The libusb_* members follow libusb's function order, and getLastStringError comes last as
    // the 65th operation.
    ExpectSlotOrder(
        VtableSlots(&D::libusb_init, &D::libusb_exit, &D::libusb_set_debug, &D::libusb_get_version,
                    &D::libusb_has_capability, &D::libusb_error_name, &D::libusb_get_device_list,
                    &D::libusb_free_device_list, &D::libusb_ref_device, &D::libusb_unref_device,
                    &D::libusb_get_descriptor, &D::libusb_get_configuration, &D::libusb_get_device_descriptor,
                    &D::libusb_get_active_config_descriptor, &D::libusb_get_config_descriptor,
                    &D::libusb_get_config_descriptor_by_value, &D::libusb_free_config_descriptor,
                    &D::libusb_get_bus_number, &D::libusb_get_port_numbers, &D::libusb_get_port_number,
                    &D::libusb_get_parent, &D::libusb_get_device_address, &D::libusb_get_device_speed,
                    &D::libusb_get_max_packet_size, &D::libusb_get_max_iso_packet_size, &D::libusb_open,
                    &D::libusb_close, &D::libusb_get_device, &D::libusb_set_configuration,
                    &D::libusb_claim_interface, &D::libusb_release_interface, &D::libusb_open_device_with_vid_pid,
                    &D::libusb_set_interface_alt_setting, &D::libusb_clear_halt, &D::libusb_reset_device,
                    &D::libusb_kernel_driver_active, &D::libusb_detach_kernel_driver,
                    &D::libusb_attach_kernel_driver, &D::libusb_alloc_transfer, &D::libusb_fill_bulk_transfer,
                    &D::libusb_submit_transfer, &D::libusb_cancel_transfer, &D::libusb_free_transfer,
                    &D::libusb_control_transfer, &D::libusb_bulk_transfer, &D::libusb_interrupt_transfer,
                    &D::libusb_get_string_descriptor_ascii, &D::libusb_try_lock_events, &D::libusb_lock_events,
                    &D::libusb_unlock_events, &D::libusb_event_handling_ok, &D::libusb_event_handler_active,
                    &D::libusb_lock_event_waiters, &D::libusb_unlock_event_waiters, &D::libusb_wait_for_event,
                    &D::libusb_handle_events_timeout, &D::libusb_handle_events_timeout_completed,
                    &D::libusb_handle_events, &D::libusb_handle_events_completed, &D::libusb_handle_events_locked,
                    &D::libusb_pollfds_handle_timeouts, &D::libusb_get_next_timeout,
                    &D::libusb_hotplug_register_callback, &D::libusb_hotplug_deregister_callback,
                    &D::getLastStringError),
        65);
}

TEST(SlotOrder, BusDeviceAndHandle)
{
    {
        SCOPED_TRACE("Bus");
        ExpectSlotOrder(VtableSlots(&Bus::devices, &Bus::wakeDevices, &Bus::strerror), 3);
    }
    {
        SCOPED_TRACE("Device");
        using V = Device;
        ExpectSlotOrder(VtableSlots(&V::devnum, &V::vendorId, &V::productId, &V::bcdDevice, &V::deviceName,
                                    &V::productName, &V::vendorName, &V::serialNumber, &V::getString,
                                    &V::configurations, &V::open, &V::getDevicePath, &V::getLibUsbDevicePath,
                                    &V::isMausbInTopology),
                        14);
    }
    {
        SCOPED_TRACE("Handle");
        using H = Handle;
        // The order follows the declarations, not grouping by purpose; setAccessMode and
        // selectiveSuspendCapable take the last two slots.
        ExpectSlotOrder(VtableSlots(&H::setConfiguration, &H::claimInterface, &H::releaseInterface,
                                    &H::detachKernelDriver, &H::setAltInterface, &H::setUsbSuspend,
                                    &H::setSelectiveSuspend, &H::getSelectiveSuspend, &H::getSelectiveSuspendGuard,
                                    &H::controlMsg, &H::resetEndpoint, &H::clearHalt, &H::bulkWrite, &H::bulkRead,
                                    &H::interruptRead, &H::isEventBased, &H::createAsyncContext,
                                    &H::reapAsyncContexts, &H::strerror, &H::getConfigDescriptors,
                                    &H::setAccessMode, &H::selectiveSuspendCapable),
                        22);
    }
}

TEST(SlotOrder, AsyncContextKeepsItsOrder)
{
    using A = AsyncContext;
    // AsyncContext's four operations must take slots 2 to 5 in this order.
    ExpectSlotOrder(VtableSlots(&A::submit, &A::cancel, &A::reap, &A::getWaitable), 4);
}

} // namespace
} // namespace qx::sys::usb
