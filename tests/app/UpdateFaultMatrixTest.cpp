// The whole update, run once per USB operation of a successful update with that one
// operation failed: a libusb error, a stall, a short reply or the device leaving the bus.
// No run may end in "Update complete" unless the device holds the new firmware and the
// new configuration, none may crash, leak or misuse the driver, and none may wait past the
// bounds of its waits; the waits for a device that have no bound by design are cut off by a
// watchdog and counted apart.

#include "app/UpdateFlow.h"

#include "app/affected.h"
#include "app/list.h"
#include "core/sys/usb/BusImpl.h"
#include "core/sys/usb/Constants.h"
#include "mtt/MemFileReader.h"
#include "tests/app/SimulatedBusTest.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SimRestartingDevice.h"

#include <gtest/gtest.h>

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qx::app {
namespace {

using qx::test::Bytes;
using qx::test::FakeDriver;
using qx::test::ManualClock;
using qx::test::SimMaintenanceEngine;
using qx::test::SimMode;
using qx::test::SimRestartingDevice;
using Op = FakeDriver::Op;

constexpr std::uint32_t CONFIG_ADDRESS = 0x600000;
constexpr char FINISHED[] = "Update complete. Restarting the device...";
constexpr char FAILURE[] = "There was a problem with attempting to update the device.";
// Far beyond every bounded wait of an update (the longest, the flash write-back, ends after
// a minute): a run still waiting then waits for a device without limit.
constexpr std::int64_t WATCHDOG_MS = 30 * 60 * 1000;
// The bounded waits of one update together, at their longest: the firmware stage's settling
// and look (2 s + 2 s) around a write-back wait of at most 60 s and one poll more, the restart
// wait (20 s and its last 2 s look) and the configuration stage's look (2 s). The waits for a
// device without limit poll every second and are not counted.
constexpr std::int64_t BOUNDED_WAITS_MS = 2000 + 2000 + 60500 + 22000 + 2000;
// A run that loops without sleeping shows as driver calls far beyond a whole update's.
constexpr int CALL_BUDGET_FACTOR = 20;

// Ends a run from the clock or the driver. Not a std::exception: no handler of the code
// under test may take it for a failure of its own.
struct Watchdog {
    std::string where;
};

enum class Kind { LibusbError, Stall, ShortReply, DeviceGone };

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::LibusbError:
        return "libusb error";
    case Kind::Stall:
        return "stall";
    case Kind::ShortReply:
        return "short reply";
    case Kind::DeviceGone:
        return "device gone";
    }
    return "?";
}

// The event pump of the bus's service thread runs beside the update, as often as it likes:
// it is not one of the update's operations.
bool IsEventHandling(Op op)
{
    return op == Op::handle_events || op == Op::handle_events_completed || op == Op::handle_events_timeout ||
           op == Op::handle_events_timeout_completed || op == Op::handle_events_locked;
}

// Operations that answer a status, so that libusb can report an error from them.
bool CanFail(Op op)
{
    static const std::set<Op> fallible{
        Op::get_device_list,      Op::get_descriptor,          Op::get_configuration,
        Op::get_device_descriptor, Op::get_active_config_descriptor, Op::get_config_descriptor,
        Op::get_config_descriptor_by_value, Op::get_port_numbers, Op::open,
        Op::set_configuration,    Op::claim_interface,         Op::release_interface,
        Op::set_interface_alt_setting, Op::clear_halt,        Op::reset_device,
        Op::kernel_driver_active, Op::detach_kernel_driver,    Op::attach_kernel_driver,
        Op::alloc_transfer,       Op::submit_transfer,         Op::cancel_transfer,
        Op::control_transfer,     Op::bulk_transfer,           Op::interrupt_transfer,
        Op::get_string_descriptor_ascii};
    return fallible.count(op) > 0;
}

// Requests that reach the device over endpoint 0, which it can stall.
bool IsDeviceRequest(Op op)
{
    return op == Op::control_transfer || op == Op::get_descriptor || op == Op::get_string_descriptor_ascii ||
           op == Op::set_configuration || op == Op::get_configuration;
}

bool Applies(Kind kind, Op op, int length)
{
    switch (kind) {
    case Kind::LibusbError:
        return CanFail(op);
    case Kind::Stall:
        return IsDeviceRequest(op);
    case Kind::ShortReply:
        return (op == Op::control_transfer || op == Op::get_descriptor || op == Op::get_string_descriptor_ascii) &&
               length > 0;
    case Kind::DeviceGone:
        return true;
    }
    return false;
}

// One USB operation of the recorded update: the how-manieth call of its kind it was.
struct Operation {
    Op op;
    int earlierCalls;
    int length;
};

struct Outcome {
    std::string console;
    bool firmwareHeld = false;
    bool configHeld = false;
    std::optional<std::string> watchdog;
    std::int64_t boundedWaitsMs = 0;
    std::optional<std::string> escaped;
    std::vector<std::string> leaks;
    std::vector<std::string> problems;
    bool faultApplied = true;
    std::vector<std::pair<Op, int>> calls;
};

struct Fault {
    Kind kind;
    Operation operation;
};

std::string KnownName()
{
    return configList.begin()->first;
}

// One served device, its bus over the substitute driver and the clock of its waits; made
// afresh for every run.
class FaultRun {
public:
    explicit FaultRun(int callBudget)
    {
        auto owned = std::make_unique<FakeDriver>();
        m_driver = owned.get();
        m_driver->setEventWaitCap(std::chrono::milliseconds(1));
        m_driver->onDestruction([this](const FakeDriver& ending) {
            m_outcome.leaks = ending.leaks();
            m_outcome.problems = ending.problems();
            m_outcome.calls = ending.traceWithLengths();
        });
        SimMaintenanceEngine::Options engine;
        engine.primaryVersion = {10, 4, 12};
        engine.backupVersion = {10, 4, 12};
        engine.configRecords = {{qx::test::SimMaintenance::CONFIG_MIN_FIRMWARE_TAG, {10, 0, 0}},
                                {qx::test::SimMaintenance::CONFIG_NAME_TAG, qx::test::Text(KnownName())}};
        m_device = std::make_unique<SimRestartingDevice>(
            *m_driver, SimRestartingDevice::Options{{qx::sys::usb::QUOXEL_VENDOR_ID, qx::test::SERVED_PRODUCT, "MTT-1",
                                                     "Sim maker", "Sim display", 1, 10},
                                                    SimMode::Maintenance,
                                                    engine,
                                                    &m_clock,
                                                    qx::test::RESTART_ABSENCE_MS});
        m_bus = std::make_unique<qx::sys::usb::BusImpl>(std::move(owned));
        m_clock.onSleep([this](std::int64_t milliseconds) { watchSleep(milliseconds); });
        m_driver->onEveryCall([this, callBudget](Op op) {
            if (!IsEventHandling(op) && ++m_calls > callBudget) {
                throw Watchdog{"driver calls without end"};
            }
        });
    }

    void inject(const Fault& fault)
    {
        const Operation& at = fault.operation;
        switch (fault.kind) {
        case Kind::LibusbError:
            m_driver->failCall(at.op, LIBUSB_ERROR_IO, 1, at.earlierCalls);
            break;
        case Kind::Stall:
            m_driver->failCall(at.op, LIBUSB_ERROR_PIPE, 1, at.earlierCalls);
            break;
        case Kind::ShortReply:
            m_driver->shortenCall(at.op, at.earlierCalls);
            break;
        case Kind::DeviceGone:
            m_driver->beforeCall(at.op, at.earlierCalls, [this] { m_device->unplug(); });
            break;
        }
        m_shortening = fault.kind == Kind::ShortReply;
    }

    Outcome run(const Bytes& package, const Bytes& configuration)
    {
        std::istringstream in("\n");
        std::ostringstream out;
        try {
            UpdateFlow(*m_bus, false, in, out, m_clock, std::chrono::hours(1)).run();
        } catch (const Watchdog& watchdog) {
            m_outcome.watchdog = watchdog.where;
        } catch (const std::exception& e) {
            m_outcome.escaped = e.what();
        } catch (...) {
            m_outcome.escaped = "an exception of another type";
        }
        if (m_shortening) {
            m_outcome.faultApplied = m_driver->shortened() > 0;
        }
        m_driver->onEveryCall({});
        m_bus.reset();
        m_outcome.console = out.str();
        for (const std::int64_t sleep : m_clock.sleeps()) {
            m_outcome.boundedWaitsMs += sleep == NEW_DEVICE_POLL_MS ? 0 : sleep;
        }
        const std::vector<Bytes> firmware = m_device->dfu().manifestedImages();
        m_outcome.firmwareHeld = std::find(firmware.begin(), firmware.end(), package) != firmware.end();
        m_outcome.configHeld = m_device->engine().readFlash(CONFIG_ADDRESS, configuration.size()) == configuration;
        return m_outcome;
    }

private:
    // The waits for a device without a limit poll every second; every other wait is bounded.
    void watchSleep(std::int64_t milliseconds)
    {
        if (m_clock.elapsedMs() < WATCHDOG_MS) {
            return;
        }
        throw Watchdog{milliseconds == NEW_DEVICE_POLL_MS ? "device wait" : "a bounded wait overran"};
    }

    ManualClock m_clock;
    std::unique_ptr<SimRestartingDevice> m_device;
    FakeDriver* m_driver = nullptr;
    std::unique_ptr<qx::sys::usb::BusImpl> m_bus;
    int m_calls = 0;
    bool m_shortening = false;
    Outcome m_outcome;
};

struct Totals {
    int runs = 0;
    int notApplicable = 0;      // a short reply of a call that moved no bytes
    int completed = 0;          // "Update complete", the device holding both
    int failureReported = 0;    // the failure message
    int cutBeforeUpdate = 0;    // watchdog: the device left before it was found
    int cutAfterUpdate = 0;     // watchdog: the device left after "Update complete"
    int falseSuccesses = 0;
};

class UpdateFaultMatrixTest : public ::testing::TestWithParam<Kind> {
protected:
    static void SetUpTestSuite()
    {
        s_package = qx::test::generatePackage();
        std::istringstream text(getConfig(KnownName()));
        s_configuration = qx::vorn::qx3::mtt::MemFileReader().readData(text).data;
        FaultRun recording(1'000'000);
        const Outcome baseline = recording.run(s_package, s_configuration);
        s_baseline = baseline;
        std::map<Op, int> seen;
        for (const auto& [op, length] : baseline.calls) {
            if (IsEventHandling(op) || op == Op::init || op == Op::exit) {
                continue;
            }
            s_operations.push_back({op, seen[op]++, length});
        }
    }

    static Bytes s_package;
    static Bytes s_configuration;
    static Outcome s_baseline;
    static std::vector<Operation> s_operations;
};

Bytes UpdateFaultMatrixTest::s_package;
Bytes UpdateFaultMatrixTest::s_configuration;
Outcome UpdateFaultMatrixTest::s_baseline;
std::vector<Operation> UpdateFaultMatrixTest::s_operations;

TEST_P(UpdateFaultMatrixTest, NoSingleFailedOperationGivesAFalseSuccess)
{
    ASSERT_NE(s_baseline.console.find(FINISHED), std::string::npos) << s_baseline.console;
    ASSERT_TRUE(s_baseline.firmwareHeld && s_baseline.configHeld);
    ASSERT_FALSE(s_operations.empty());
    const Kind kind = GetParam();
    const int callBudget = CALL_BUDGET_FACTOR * static_cast<int>(s_baseline.calls.size());
    const auto started = std::chrono::steady_clock::now();
    Totals totals;
    std::map<Op, int> perOperation;
    for (const Operation& operation : s_operations) {
        if (!Applies(kind, operation.op, operation.length)) {
            continue;
        }
        FaultRun run(callBudget);
        run.inject({kind, operation});
        const Outcome outcome = run.run(s_package, s_configuration);
        if (!outcome.faultApplied) {
            ++totals.notApplicable;
            continue;
        }
        ++totals.runs;
        ++perOperation[operation.op];
        const std::string where = std::string(FakeDriver::OpName(operation.op)) + " #" +
                                  std::to_string(operation.earlierCalls + 1) + ", " + KindName(kind);
        SCOPED_TRACE(where);
        const bool completed = outcome.console.find(FINISHED) != std::string::npos;
        if (completed && !(outcome.firmwareHeld && outcome.configHeld)) {
            ++totals.falseSuccesses;
            ADD_FAILURE() << "false success: firmware held " << outcome.firmwareHeld << ", configuration held "
                          << outcome.configHeld << "\n"
                          << outcome.console;
        }
        EXPECT_FALSE(outcome.escaped) << "escaped the flow: " << outcome.escaped.value_or("");
        EXPECT_TRUE(outcome.problems.empty()) << ::testing::PrintToString(outcome.problems);
        EXPECT_LE(outcome.boundedWaitsMs, BOUNDED_WAITS_MS);
        if (outcome.watchdog) {
            EXPECT_EQ(*outcome.watchdog, "device wait") << outcome.console;
            completed ? ++totals.cutAfterUpdate : ++totals.cutBeforeUpdate;
            continue;
        }
        EXPECT_TRUE(outcome.leaks.empty()) << ::testing::PrintToString(outcome.leaks);
        const bool failed = outcome.console.find(FAILURE) != std::string::npos;
        EXPECT_NE(completed, failed) << outcome.console;
        completed ? ++totals.completed : ++totals.failureReported;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "fault matrix, " << KindName(kind) << ": " << s_operations.size() << " operations recorded, "
              << totals.runs << " runs (" << totals.notApplicable << " calls that moved no bytes left out): "
              << totals.completed << " updated and complete, " << totals.failureReported
              << " failure message, " << totals.cutBeforeUpdate << " + " << totals.cutAfterUpdate
              << " cut off by the watchdog in a wait for a device (before, after the update), "
              << totals.falseSuccesses << " false successes; " << seconds << " s" << std::endl;
    std::cout << "  runs per operation:";
    for (const auto& [op, runs] : perOperation) {
        std::cout << " " << FakeDriver::OpName(op) << " " << runs;
    }
    std::cout << std::endl;
    EXPECT_EQ(totals.falseSuccesses, 0);
    EXPECT_GT(totals.runs, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, UpdateFaultMatrixTest,
                         ::testing::Values(Kind::LibusbError, Kind::Stall, Kind::ShortReply, Kind::DeviceGone),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             switch (info.param) {
                             case Kind::LibusbError:
                                 return std::string("LibusbError");
                             case Kind::Stall:
                                 return std::string("Stall");
                             case Kind::ShortReply:
                                 return std::string("ShortReply");
                             case Kind::DeviceGone:
                                 return std::string("DeviceGone");
                             }
                             return std::string("Unknown");
                         });

} // namespace
} // namespace qx::app
