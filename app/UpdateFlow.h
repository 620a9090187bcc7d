#pragma once

// The update flow on the console: find the one attached device, program the firmware the tool
// carries, restart it into maintenance mode, select and program its configuration by the name
// in its flash, check the result and return the device to normal operation.

#include "app/DotWriter.h"
#include "core/sys/libutils/Clock.h"
#include "core/sys/usb/Bus.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace qx::sys::usb {
class Device;
} // namespace qx::sys::usb

namespace qx::app {

// The address the failure message sends the operator to.
inline constexpr char SUPPORT_ADDRESS[] = "support@quoxel.example";

// The usage text.
void printHelp(std::ostream& out = std::cout);

// The tool needs no driver of its own on this system.
[[nodiscard]] bool checkInstalledDriver();

// The bus from `create`; empty when it cannot be made, after one line on `err` that names
// the problem.
using BusFactory = std::function<qx::sys::usb::Bus::Owner()>;
[[nodiscard]] qx::sys::usb::Bus::Owner createBus(std::ostream& err = std::cerr,
                                                 const BusFactory& create = qx::sys::usb::Bus::create);

class UpdateFlow {
public:
    // `batch`: serve one device after another without end and without prompting. Bus,
    // streams and clock must outlive the flow; the clock paces every wait but the dots'.
    UpdateFlow(qx::sys::usb::Bus& bus, bool batch, std::istream& in = std::cin, std::ostream& out = std::cout,
               qx::sys::Clock& clock = qx::sys::DefaultClock(),
               std::chrono::milliseconds dotInterval = DotWriter::DOT_INTERVAL);

    // One pass, or passes without end in batch mode. Errors of the waits and of discovery
    // reach the caller.
    void run();

private:
    void runPass();
    [[nodiscard]] bool tooManyDevices();
    void update(const std::shared_ptr<qx::sys::usb::Device>& device);
    // The maintenance-mode device after the firmware step; empty when the stage failed.
    using DevicePtr = std::shared_ptr<qx::sys::usb::Device>;
    [[nodiscard]] DevicePtr firmwareStage(const DevicePtr& device);
    [[nodiscard]] DevicePtr restartStage(const DevicePtr& device);
    [[nodiscard]] DevicePtr configStage(const DevicePtr& device, const std::string& config);
    // Writes the stage's text and starts the dots.
    void showStage(const std::string& text);
    // False when the step raised an error: the device's turn ends there.
    [[nodiscard]] static bool succeeds(const std::function<void()>& step);
    [[nodiscard]] bool readName(const std::shared_ptr<qx::sys::usb::Device>& device, std::string& name);
    void finish(const std::shared_ptr<qx::sys::usb::Device>& device);
    void reportFailure(bool afterDots);
    void writeLine(const std::string& text);
    // One character; at the end of the input a pause of a poll interval instead.
    void readKey();

    qx::sys::usb::Bus& m_bus;
    const bool m_batch;
    std::istream& m_in;
    std::ostream& m_out;
    qx::sys::Clock& m_clock;
    DotWriter m_dots;
    std::shared_ptr<qx::sys::usb::Device> m_remembered;
};

} // namespace qx::app
