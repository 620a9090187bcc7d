/*
 * Drives the console update. Each pass waits for one new device and checks that it is the only one
 * and a served one. Unless in batch mode it prompts the operator, then runs three stages. Each
 * stage shows its text with dots and returns the maintenance-mode device found afterwards. A
 * failed stage ends the device's turn with the support message; a name that selects no
 * configuration is also logged with the firmware version read before the stages.
 */
#include "app/UpdateFlow.h"

#include "app/affected.h"
#include "app/utils.h"
#include "core/sys/usb/Bus.h"
#include "core/sys/usb/Device.h"

#include <exception>
#include <vector>

namespace qx::app {

namespace usb = qx::sys::usb;

namespace {

const std::string msgDeviceFound = "A device needing update was found.";
const std::string msgEnterToContinue =
    "Press Enter to start update process - it will take approximately 2 minutes ";
const std::string msgDeviceNotFound = "No device to update detected. Please consult the FAQ.";
const std::string msgStage1 = "Preparing device for update.";
const std::string msgStage2 = "Update in progress...";
const std::string msgFinished = "Update complete. Restarting the device...";
const std::string msgConfigNotRecognized = std::string("There was a problem with attempting to update the device. "
                                                       "Please contact ") +
                                           SUPPORT_ADDRESS + " for assistance.";

constexpr char MORE_THAN_ONE_DEVICE[] =
    "More than 1 device connected.\nPlease have only 1 device connected at any given time.";
constexpr std::int64_t SETTLE_AFTER_FIRMWARE_MS = 2000;
constexpr std::size_t USAGE_COLUMN = 48;

void writeUsageItem(std::ostream& out, const std::string& command, const std::string& description)
{
    // Pads the command to column 48: "Tunekit -batch" has 14 characters and gets 34 spaces; a
    // command of 48 or more characters gets none and runs straight into its description.
    const std::size_t padding = command.size() < USAGE_COLUMN ? USAGE_COLUMN - command.size() : 0;
    out << command << std::string(padding, ' ') << description << std::endl;
}

} // namespace

void printHelp(std::ostream& out)
{
    out << "QX-9xxx Tunekit (TRQN5517 Release)" << std::endl;
    out << std::string(20, '-') << std::endl;
    out << "Usage:" << std::endl;
    out << std::endl;
    writeUsageItem(out, "Tunekit", "Update one QX-9xxxx device");
    writeUsageItem(out, "Tunekit -batch",
                   "Run the tool in automated mode, fixing all connected devices\n" + std::string(USAGE_COLUMN, ' ') +
                       "(1 device at the time)");
    writeUsageItem(out, "Tunekit -help", "Display this help");
}

bool checkInstalledDriver()
{
    return true;
}

usb::Bus::Owner createBus(std::ostream& err, const BusFactory& create)
{
    try {
        // An InitError is reported with libusb's error name, any other std::exception with its
        // text; either way the caller gets an empty owner.
        return create();
    } catch (const usb::InitError& e) {
        err << "USB could not be initialised: libusb reports " << e.errorName() << std::endl;
    } catch (const std::exception& e) {
        err << "USB could not be initialised: " << e.what() << std::endl;
    }
    return nullptr;
}

UpdateFlow::UpdateFlow(usb::Bus& bus, bool batch, std::istream& in, std::ostream& out, qx::sys::Clock& clock,
                       std::chrono::milliseconds dotInterval)
    : m_bus(bus), m_batch(batch), m_in(in), m_out(out), m_clock(clock), m_dots(out, dotInterval)
{
}

void UpdateFlow::run()
{
    if (!checkInstalledDriver()) {
        return;
    }
    // At least one pass always runs; in batch mode the loop never ends, since m_batch is const.
    do {
        runPass();
    } while (m_batch);
}

void UpdateFlow::runPass()
{
    writeLine("Waiting for device...");
    (void)m_bus.devices(true);
    if (tooManyDevices()) {
        return;
    }
    // Blocks until a single device not remembered is attached; it is remembered even when it is
    // not updated, so a later pass does not take it again until it has been detached.
    const DeviceEntry entry = getNewDevice(m_bus, m_remembered, m_clock);
    m_remembered = entry.first;
    if (!isDeviceToUpdate(entry)) {
        writeLine(msgDeviceNotFound);
        return;
    }
    writeLine(msgDeviceFound);
    if (!m_batch) {
        m_out << msgEnterToContinue;
        readKey();
    }
    update(entry.first);
}

bool UpdateFlow::tooManyDevices()
{
    if (getDevices(m_bus).size() < 2) {
        return false;
    }
    m_out << MORE_THAN_ONE_DEVICE;
    if (m_batch) {
        m_out << "\nPress enter to continue ";
        readKey();
    }
    m_out.flush();
    return true;
}

void UpdateFlow::update(const std::shared_ptr<usb::Device>& device)
{
    std::string deviceName;
    // This is the device's first use, before any dots, so a failure here needs no extra line
    // break.
    if (!succeeds([&] { deviceName = device->deviceName(); })) {
        reportFailure(false);
        return;
    }
    writeLine("Connecting to " + deviceName + "...");
    // Read before the stages change the device; it is used only in the log written when no
    // configuration matches.
    const qx::sys::Version version = getFirmwareVersion(device);

    const std::shared_ptr<usb::Device> afterFirmware = firmwareStage(device);
    if (!afterFirmware) {
        // The dots line is still open, so reportFailure(true) ends it first.
        reportFailure(true);
        return;
    }
    writeLine("DONE");
    const std::shared_ptr<usb::Device> restarted = restartStage(afterFirmware);
    if (!restarted) {
        reportFailure(true);
        return;
    }
    writeLine("DONE");
    std::string configName;
    // The restart stage's DONE already ended the line, so no break is added.
    if (!readName(restarted, configName)) {
        reportFailure(false);
        return;
    }
    const std::string config = getConfig(configName);
    if (config.empty()) {
        reportFailure(false);
        // Logs the version read at the start together with the unmatched name.
        saveFwVersionAndConfigName(version, configName);
        return;
    }
    const std::shared_ptr<usb::Device> programmed = configStage(restarted, config);
    // A name that still selects a configuration means the new one did not take effect.
    if (!programmed || !readName(programmed, configName) || !getConfig(configName).empty()) {
        reportFailure(true);
        return;
    }
    finish(programmed);
}

std::shared_ptr<usb::Device> UpdateFlow::firmwareStage(const std::shared_ptr<usb::Device>& device)
{
    showStage(msgStage1);
    std::shared_ptr<usb::Device> found;
    // The settle pause and the single look for a maintenance-mode device run only after
    // programming succeeded; otherwise found stays empty.
    if (succeeds([&] { programEmbeddedFirmware(&m_bus, device, m_clock); })) {
        m_clock.sleep(SETTLE_AFTER_FIRMWARE_MS);
        found = waitForMttDevice(m_bus, false, m_clock);
    }
    // Stopped on every path before returning, so no dot follows the caller's DONE or failure line.
    m_dots.stop();
    return found;
}

std::shared_ptr<usb::Device> UpdateFlow::restartStage(const std::shared_ptr<usb::Device>& device)
{
    showStage("Rebooting.");
    std::shared_ptr<usb::Device> found;
    if (succeeds([&] { setDeviceMode(device, true); })) {
        // keepLooking is true: the restart takes the device off the bus, so it is polled for up to
        // 20 seconds.
        found = waitForMttDevice(m_bus, true, m_clock);
    }
    m_dots.stop();
    return found;
}

std::shared_ptr<usb::Device> UpdateFlow::configStage(const std::shared_ptr<usb::Device>& device,
                                                     const std::string& config)
{
    showStage(msgStage2);
    // Whether the configuration took effect shows only in the name the device reports next.
    (void)succeeds([&] { programNewConfig(&m_bus, device, config, m_clock); });
    // Looked for even after a programming error; the name check in update decides the outcome.
    std::shared_ptr<usb::Device> found = waitForMttDevice(m_bus, false, m_clock);
    m_dots.stop();
    return found;
}

// On a terminal the operator must see the stage begin and each dot as it comes: one who
// sees nothing for minutes may pull the cable in the middle of a flash write.
void UpdateFlow::showStage(const std::string& text)
{
    m_out << text << std::flush;
    m_dots.start();
}

bool UpdateFlow::succeeds(const std::function<void()>& step)
{
    // Only std::exception becomes false; anything else still reaches run's caller.
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool UpdateFlow::readName(const std::shared_ptr<usb::Device>& device, std::string& name)
{
    return succeeds([&] { name = readConfigName(device); });
}

void UpdateFlow::finish(const std::shared_ptr<usb::Device>& device)
{
    writeLine("DONE");
    writeLine(msgFinished);
    setDeviceMode(device, false);
    // Waits, by getNewDevice's rule, for a device other than the one remembered for this pass, and
    // remembers the one it finds.
    m_remembered = getNewDevice(m_bus, m_remembered, m_clock).first;
}

void UpdateFlow::reportFailure(bool afterDots)
{
    if (afterDots) {
        m_out << "\n";
    }
    writeLine(msgConfigNotRecognized);
}

void UpdateFlow::writeLine(const std::string& text)
{
    m_out << text << std::endl;
}

void UpdateFlow::readKey()
{
    // Reads one character: Enter alone answers the prompt, and other characters typed on the line
    // stay in the stream for later prompts.
    if (m_in.get() != std::istream::traits_type::eof()) {
        return;
    }
    // Input at its end (a service, a script, /dev/null) answers at once; without a pause a
    // batch run would list the bus and print its prompt thousands of times a second.
    m_in.clear();
    m_clock.sleep(NEW_DEVICE_POLL_MS);
}

} // namespace qx::app
