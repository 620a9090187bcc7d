#pragma once

// The second transport for the simulated devices: a umockdev testbed whose usbfs device
// nodes are answered by the models, so that the real libusb in a process running under the
// umockdev preload lists, opens and drives them as it would real hardware. Control URBs go
// to SimDevice::control, bulk and interrupt URBs to SimDevice::transfer; the other usbfs
// ioctls that libusb sends are answered the way the kernel answers them for a device without
// a driver. A departed device fails every later ioctl with ENODEV.
//
// The testbed is made when this object is (before any libusb_init of a process that is to
// see it: the UMOCKDEV_DIR it sets is inherited), and every testbed change runs on one
// worker thread in the order asked for. A device that leaves and comes back (a restart)
// stays away for the given absence, as a real device does while it re-enumerates.

#include "tests/support/SimBus.h"
#include "tests/support/SimDevice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace qx::test::e2e {

class UmockdevBus : public SimBus {
public:
    explicit UmockdevBus(std::chrono::milliseconds absence);
    ~UmockdevBus() override;
    UmockdevBus(const UmockdevBus&) = delete;
    UmockdevBus& operator=(const UmockdevBus&) = delete;

    void plug(std::shared_ptr<SimDevice> device) override;
    void unplug(const std::shared_ptr<SimDevice>& device) override;
    // Returns once every plug and unplug asked for so far has reached the testbed; throws
    // the first testbed failure.
    void settle();

    struct Node;

private:
    using Task = std::function<void()>;

    void post(Task task);
    void work();
    void attach(Node& node);
    void detach(Node& node);

    const std::chrono::milliseconds m_absence;
    UMockdevTestbed* m_testbed = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool m_busy = false;
    bool m_stopping = false;
    std::string m_error;
    // Kept until the bus goes: umockdev may still deliver an ioctl of a node being removed.
    std::deque<std::unique_ptr<Node>> m_nodes;
    std::chrono::steady_clock::time_point m_lastDeparture{};
    std::thread m_worker;
};

} // namespace qx::test::e2e
