/*
 * Lets a process running under the umockdev preload reach simulated USB devices through usbfs
 * device nodes, with a SimDevice model answering each node's ioctls. plug and unplug only build or
 * mark a Node and post an attach or detach task. One worker thread runs those tasks in posting
 * order, and settle waits until the queue is drained and rethrows the first failure. A node's
 * ioctls arrive in OnIoctl and go to Node::answer. A submitted URB is run against the model at
 * once and queued for the descriptor it came on; REAPURBNDELAY hands queued URBs back first in,
 * first out. The bus mutex guards the task queue, the node list and the error, while each Node's
 * own mutex guards only its per-client URB queues.
 */
#include "tests/e2e/UmockdevBus.h"

#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace qx::test::e2e {

namespace {

// A control URB's buffer begins with an 8-byte setup packet, so submit rejects any control URB
// whose buffer is shorter than this.
constexpr std::size_t SETUP_SIZE = 8;
// libusb reaps until the node says EAGAIN, and an emulated node polls ready while a URB is
// outstanding; answering a second empty reap in a row a little later keeps that loop from
// spinning a core.
constexpr gulong EMPTY_REAP_PAUSE_US = 2000;
// The usbfs capability mask written back for USBDEVFS_GET_CAPABILITIES; libusb reads it to learn
// which usbfs features it may use on this node.
constexpr std::uint32_t CAPABILITIES =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// The errno that usbfs reports where the model gives a libusb status.
int Errno(int status)
{
    // Callers negate the result when they put it in urb.status and pass it as errno when they
    // complete an ioctl. For example, a stall (LIBUSB_ERROR_PIPE) becomes EPIPE, which libusb
    // turns back into a stall.
    switch (status) {
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    // Any status not listed, including unexpected positive values, becomes EPROTO.
    default: return EPROTO;
    }
}

// Gives lowercase hex with no separators: {0x12, 0xAB} becomes "12ab". This is the form used in
// the testbed's "H: descriptors=" record line.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    // Two hex digits plus the terminating NUL.
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Formats one unsigned number with a printf format: Number("%03u", 5) gives "005". Sixteen
// characters hold any 32-bit value in the formats used here, and snprintf truncates rather than
// overruns.
std::string Number(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Frees the GError before throwing, so the error object is never leaked. A null error is a no-op.
void ThrowOnError(GError* error, const std::string& what)
{
    if (error != nullptr) {
        const std::string message = what + ": " + error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
}

// Takes ownership of a GObject reference.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using DataRef = std::unique_ptr<UMockdevIoctlData, Unref>;

// Copies length bytes at offset within the memory the ioctl argument points to. The returned
// object is owned by the DataRef. Results written into its data go back to the caller when the
// ioctl is completed. A failure throws, and answer turns that into EFAULT.
DataRef Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    ThrowOnError(error, "umockdev could not read the caller's memory");
    return DataRef(resolved);
}

} // namespace

// One per plugged device. Its address is the user data of both signal handlers, so a Node must
// stay at a fixed address and outlive its handler.
struct UmockdevBus::Node {
    std::shared_ptr<SimDevice> model;
    std::string devnode; // /dev/bus/usb/BBB/DDD
    std::string syspath; // /sys/devices/...
    // Created in attach and released only in the bus destructor. It stays null if attach never got
    // that far.
    UMockdevIoctlBase* handler = nullptr;
    // Set by unplug on the caller's thread and read by the ioctl callbacks, hence atomic rather
    // than under a mutex.
    std::atomic<bool> gone{false};

    // A URB answered at submission, waiting for its reap.
    struct Done {
        // Keeps the resolved URB alive until it is reaped. Reap returns its client_addr to the
        // caller.
        DataRef urb;
        // Empty for a zero-length URB.
        DataRef buffer;
    };
    // Guards done and lastReapEmpty, which submit, reap and OnVanished all touch.
    std::mutex mutex;
    // Per open file: a URB is reaped on the descriptor it was submitted on.
    std::map<UMockdevIoctlClient*, std::deque<Done>> done;
    // Per client, whether the previous reap found nothing. A second empty reap in a row is
    // answered after EMPTY_REAP_PAUSE_US.
    std::map<UMockdevIoctlClient*, bool> lastReapEmpty;

    void answer(UMockdevIoctlClient* client);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void runUrb(usbdevfs_urb& urb, std::uint8_t* buffer);
    // Copies a Value out of the memory the argument points to, starting from a zero-initialised
    // Value. It throws if the memory cannot be read, so Value must be trivially copyable.
    template <typename Value>
    Value read(UMockdevIoctlData* arg)
    {
        const DataRef value = Resolve(arg, 0, sizeof(Value));
        Value result{};
        std::memcpy(&result, value->data, sizeof(Value));
        return result;
    }
};

namespace {

// Returns TRUE for every request because answer completes each one itself, including unknown
// requests, which get ENOTTY.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer node)
{
    static_cast<UmockdevBus::Node*>(node)->answer(client);
    return TRUE;
}

// Runs when a client's file goes away. It drops that client's unreaped URBs and its empty-reap
// flag, so the maps keep no entries for closed descriptors.
void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer node)
{
    auto* n = static_cast<UmockdevBus::Node*>(node);
    const std::lock_guard lock(n->mutex);
    n->done.erase(client);
    n->lastReapEmpty.erase(client);
}

// A negative libusb status completes with -1 and the matching errno. Zero or a positive status
// becomes the ioctl's return value, so a setConfiguration result of 0 completes as 0.
void Complete(UMockdevIoctlClient* client, int status)
{
    if (status < 0) {
        umockdev_ioctl_client_complete(client, -1, Errno(status));
    } else {
        umockdev_ioctl_client_complete(client, status, 0);
    }
}

} // namespace

void UmockdevBus::Node::answer(UMockdevIoctlClient* client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    // As usbfs does, URBs answered before the device left can still be reaped.
    if (gone && request != USBDEVFS_REAPURBNDELAY) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Any exception from Resolve, read or the model is turned into EFAULT, so no exception escapes
    // into umockdev's signal callback.
    try {
        switch (request) {
        case USBDEVFS_SUBMITURB:
            submit(client, arg);
            return;
        case USBDEVFS_REAPURBNDELAY:
            reap(client, arg);
            return;
        case USBDEVFS_GET_CAPABILITIES: {
            // Writes the 32-bit mask into the caller's word; the filled data goes back on
            // completion.
            const DataRef caps = Resolve(arg, 0, sizeof(std::uint32_t));
            std::memcpy(caps->data, &CAPABILITIES, sizeof CAPABILITIES);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_GETDRIVER:
            // ENODATA from GETDRIVER tells libusb that no kernel driver is bound.
            umockdev_ioctl_client_complete(client, -1, ENODATA); // no kernel driver bound
            return;
        case USBDEVFS_IOCTL: {
            // Connecting a kernel driver reports that one is now bound; disconnecting succeeds.
            const auto command = read<usbdevfs_ioctl>(arg);
            // ioctl_code is a signed int, so the request constant is cast before the comparison.
            umockdev_ioctl_client_complete(client, command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT) ? 1 : 0,
                                           0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_SETINTERFACE: {
            // Interface and alternate setting come from the caller's usbdevfs_setinterface; the
            // model's libusb status becomes the ioctl's result through Complete.
            const auto setting = read<usbdevfs_setinterface>(arg);
            Complete(client, model->setAltSetting(static_cast<int>(setting.interface),
                                                  static_cast<int>(setting.altsetting)));
            return;
        }
        case USBDEVFS_SETCONFIGURATION:
            // The argument is a plain int holding the configuration value, passed to the model
            // unchanged.
            Complete(client, model->setConfiguration(read<int>(arg)));
            return;
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
            // Both requests carry the endpoint address as an unsigned int; its low byte (for
            // example 0x81) is the endpoint given to clearHalt.
            Complete(client, model->clearHalt(static_cast<std::uint8_t>(read<unsigned>(arg))));
            return;
        case USBDEVFS_RESET:
            Complete(client, model->reset());
            return;
        case USBDEVFS_DISCARDURB:
            // Every URB is answered when it is submitted: there is nothing left to cancel.
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        default:
            // ENOTTY is the errno for an ioctl that the node does not support.
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return;
        }
    } catch (const std::exception&) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
}

// Runs the URB synchronously against the model and queues it for the submitting client. The
// submission is completed only after both steps, so a reap never sees an unanswered URB. The
// status and actual length are already written into the caller's URB when SUBMITURB returns.
void UmockdevBus::Node::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    DataRef urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
    auto& urb = *reinterpret_cast<usbdevfs_urb*>(urbData->data);
    // Rejects a negative length. A control URB must also hold at least its setup packet: a
    // buffer_length of 4 completes with EINVAL, and nothing is queued.
    if (urb.buffer_length < 0 || (urb.type == USBDEVFS_URB_TYPE_CONTROL && urb.buffer_length < int{SETUP_SIZE})) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // The buffer is resolved through the pointer stored in the URB's buffer field, for
    // buffer_length bytes. A zero length resolves nothing, and runUrb then gets a null pointer
    // with a zero-sized span.
    DataRef buffer = urb.buffer_length > 0 ? Resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                                     static_cast<std::size_t>(urb.buffer_length))
                                           : DataRef();
    runUrb(urb, buffer ? buffer->data : nullptr);
    {
        const std::lock_guard lock(mutex);
        // Keyed by client, so only a reap on the same descriptor can return this URB.
        done[client].push_back({std::move(urbData), std::move(buffer)});
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

// A control URB's buffer is the setup packet followed by the data; actual_length counts the
// data alone.
void UmockdevBus::Node::runUrb(usbdevfs_urb& urb, std::uint8_t* buffer)
{
    // Cleared first, so a URB of an unsupported type does not report stale results.
    urb.actual_length = 0;
    urb.status = 0;
    // Bulk and interrupt transfers hand the whole buffer to the model in both directions. The
    // model's transferred count becomes actual_length, and a failure becomes a negative errno in
    // urb.status, as usbfs reports it.
    if (urb.type == USBDEVFS_URB_TYPE_BULK || urb.type == USBDEVFS_URB_TYPE_INTERRUPT) {
        const SimTransferResult result =
            model->transfer(urb.endpoint, std::span<std::uint8_t>(buffer, static_cast<std::size_t>(urb.buffer_length)));
        urb.actual_length = result.transferred;
        urb.status = result.status < 0 ? -Errno(result.status) : 0;
        return;
    }
    // Isochronous and other types fail inside the URB with -EINVAL, while the submission itself
    // still succeeds and the URB is queued.
    if (urb.type != USBDEVFS_URB_TYPE_CONTROL) {
        urb.status = -EINVAL;
        return;
    }
    // The setup fields are little-endian in the packet: bytes 4 and 5 of 0x01, 0x00 give wIndex 1.
    const SimSetup setup{buffer[0], buffer[1], static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8)),
                         static_cast<std::uint16_t>(buffer[4] | (buffer[5] << 8)),
                         static_cast<std::uint16_t>(buffer[6] | (buffer[7] << 8))};
    std::uint8_t* data = buffer + SETUP_SIZE;
    // Limits the data to what the setup asks for and what the buffer holds. With wLength 4096 and
    // buffer_length 72, room is 64. buffer_length is at least SETUP_SIZE here, so the subtraction
    // cannot wrap.
    const std::size_t room = std::min<std::size_t>(setup.wLength, urb.buffer_length - SETUP_SIZE);
    const SimControlResult result =
        model->control(setup, setup.isIn() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data, room));
    if (result.status < 0) {
        urb.status = -Errno(result.status);
        return;
    }
    if (!setup.isIn()) {
        // For OUT, a non-negative status is the count of bytes the model took, capped at room.
        urb.actual_length = std::min(result.status, static_cast<int>(room));
        return;
    }
    // For IN, a reply longer than room is cut: an 18-byte reply with room 16 copies 16 bytes and
    // reports actual_length 16.
    const std::size_t count = std::min(result.data.size(), room);
    std::copy_n(result.data.begin(), count, data);
    urb.actual_length = static_cast<int>(count);
}

void UmockdevBus::Node::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
{
    std::unique_lock lock(mutex);
    // operator[] creates an empty queue for a client that has not submitted anything.
    std::deque<Done>& queue = done[client];
    if (queue.empty()) {
        // An emulated node never reports POLLERR, so libusb keeps reaping a departed device
        // too; the pause keeps that cheap as well.
        const bool again = lastReapEmpty[client] || gone;
        lastReapEmpty[client] = true;
        // Unlocked before sleeping, so submissions and reaps of other clients are not held up by
        // the pause.
        lock.unlock();
        if (again) {
            g_usleep(EMPTY_REAP_PAUSE_US);
        }
        // EAGAIN tells libusb that there is nothing more to reap. Once the device is gone, ENODEV
        // is returned instead.
        umockdev_ioctl_client_complete(client, -1, gone ? ENODEV : EAGAIN);
        return;
    }
    lastReapEmpty[client] = false;
    Done reaped = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    // The caller's pointer now points at its URB, answered when it was submitted.
    const DataRef slot = Resolve(arg, 0, sizeof(void*));
    const gulong address = reaped.urb->client_addr;
    std::memcpy(slot->data, &address, sizeof(void*));
    umockdev_ioctl_client_complete(client, 0, 0);
}

// m_worker is the last member declared, so the thread starts only after the testbed and the task
// queue exist.
UmockdevBus::UmockdevBus(std::chrono::milliseconds absence)
    : m_absence(absence), m_testbed(umockdev_testbed_new()), m_worker([this] { work(); })
{
}

UmockdevBus::~UmockdevBus()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss the notify between checking its condition
        // and waiting.
        m_stopping = true;
    }
    m_changed.notify_all();
    // The worker runs every task still queued before it exits, so pending attach and detach tasks
    // finish before the testbed is released.
    m_worker.join();
    // Handlers are released before the testbed, and the Nodes themselves only after this
    // destructor body, when the members are destroyed.
    for (const auto& node : m_nodes) {
        if (node->handler != nullptr) {
            g_object_unref(node->handler);
        }
    }
    g_object_unref(m_testbed);
}

// Bus 1, address 5 gives the node /dev/bus/usb/001/005 and the sysfs path
// /sys/devices/qx-e2e/usb1/1-5. The node is stored before attach is posted, and the raw pointer
// stays valid because m_nodes keeps it until the bus is destroyed.
void UmockdevBus::plug(std::shared_ptr<SimDevice> device)
{
    auto node = std::make_unique<Node>();
    node->model = std::move(device);
    const std::string bus = Number("%03u", node->model->busNumber);
    const std::string address = Number("%03u", node->model->address);
    node->devnode = "/dev/bus/usb/" + bus + "/" + address;
    node->syspath = "/sys/devices/qx-e2e/usb" + Number("%u", node->model->busNumber) + "/" +
                    Number("%u", node->model->busNumber) + "-" + Number("%u", node->model->address);
    Node* added = node.get();
    {
        const std::lock_guard lock(m_mutex);
        m_nodes.push_back(std::move(node));
    }
    post([this, added] { attach(*added); });
}

// Marks the last plugged node of this model that is still present. A model that was never plugged,
// or that was already unplugged, changes nothing.
void UmockdevBus::unplug(const std::shared_ptr<SimDevice>& device)
{
    Node* departed = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& node : m_nodes) {
            if (node->model == device && !node->gone) {
                departed = node.get();
            }
        }
    }
    if (departed == nullptr) {
        return;
    }
    // From now on it answers nothing, as a device that left the bus.
    departed->gone = true;
    post([this, departed] { detach(*departed); });
}

void UmockdevBus::settle()
{
    std::unique_lock lock(m_mutex);
    // Waits until the queue is empty and no task is running. m_error is never cleared, so every
    // later settle throws the same failure again.
    m_changed.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
    if (!m_error.empty()) {
        throw std::runtime_error(m_error);
    }
}

void UmockdevBus::post(Task task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // Notified after unlocking; the worker and settle both wait on m_changed.
    m_changed.notify_all();
}

void UmockdevBus::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The queue can be empty here only when stopping is set, so a stop still lets every queued
        // task run first.
        m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            return;
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // The task runs without the lock, so plug, unplug and settle can go on while the testbed
        // changes.
        lock.unlock();
        std::string failure;
        try {
            task();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        lock.lock();
        // Keeps only the first failure. A successful task has an empty failure string, and
        // assigning it to an empty m_error changes nothing.
        if (m_error.empty()) {
            m_error = failure;
        }
        m_busy = false;
        // Wakes settle, which waits for an empty queue and m_busy false.
        m_changed.notify_all();
    }
}

// The handler must be in place before the device appears, or libusb may open a node that
// nothing answers.
void UmockdevBus::attach(Node& node)
{
    // Waits out the absence since the last detach. m_lastDeparture starts at the clock's epoch, so
    // a first plug never waits. With an absence of 500 ms, re-plugging a device detached at time t
    // attaches at t + 500 ms. Tasks run in order, so this detach has always already run.
    std::this_thread::sleep_until(m_lastDeparture + m_absence);
    const SimDevice& model = *node.model;
    node.handler = umockdev_ioctl_base_new();
    // &node is passed as the user data, which OnIoctl and OnVanished cast back to a Node.
    g_signal_connect(node.handler, "handle-ioctl", G_CALLBACK(OnIoctl), &node);
    g_signal_connect(node.handler, "client-vanished", G_CALLBACK(OnVanished), &node);
    GError* error = nullptr;
    umockdev_testbed_attach_ioctl(m_testbed, node.devnode.c_str(), node.handler, &error);
    ThrowOnError(error, "cannot attach the ioctl handler of " + node.devnode);

    // Written in umockdev's device record format: P is the path under /sys, N the node under /dev,
    // E the udev properties, A the sysfs attributes, and H a binary attribute given in hex. Vendor
    // id 0x1a2b gives idVendor=1a2b. The speed and bConfigurationValue are fixed.
    const std::string description =
        "P: " + node.syspath.substr(std::strlen("/sys")) + "\n" + "N: " + node.devnode.substr(std::strlen("/dev/")) +
        "\n" + "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=" + node.devnode + "\n" +
        "E: BUSNUM=" + Number("%03u", model.busNumber) + "\nE: DEVNUM=" + Number("%03u", model.address) + "\n" +
        "A: busnum=" + Number("%u", model.busNumber) + "\nA: devnum=" + Number("%u", model.address) + "\n" +
        "A: bConfigurationValue=1\nA: speed=480\n" + "A: idVendor=" + Number("%04x", model.descriptor.vendorId) +
        "\nA: idProduct=" + Number("%04x", model.descriptor.productId) + "\n" +
        "H: descriptors=" + Hex(model.allDescriptorBytes()) + "\n";
    umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error);
    ThrowOnError(error, "cannot add " + node.syspath);
}

// Removal alone emits no event, so libusb hears of it from the uevent sent first.
void UmockdevBus::detach(Node& node)
{
    // The remove uevent is sent while the device still exists in the testbed.
    umockdev_testbed_uevent(m_testbed, node.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed, node.syspath.c_str());
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(m_testbed, node.devnode.c_str(), &error);
    if (error != nullptr) {
        g_error_free(error); // already gone with the device
    }
    // Recorded for attach, which keeps the next device away until m_absence has passed.
    m_lastDeparture = std::chrono::steady_clock::now();
}

} // namespace qx::test::e2e
