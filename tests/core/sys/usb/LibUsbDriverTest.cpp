/*
 * Runs LibUsbDriver against the machine's real libusb with no device attached. It covers device
 * listing, the last-error text the driver records, checks that refuse bad lengths before libusb
 * sees them, and forwarding of names, version and capabilities. It also covers in-place transfer
 * filling and how libusb log levels and log messages reach the logger. The fixture pairs
 * libusb_init and libusb_exit on the default null context around each test.
 */
#include "core/sys/usb/LibUsbDriver.h"

#include "core/sys/libutils/logger/Manager.h"
#include "core/sys/usb/LibUsbDriverPrivate.h"
#include "tests/core/sys/usb/LogTail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qx::sys::usb {
namespace {

// These run against the libusb of the machine; they need no device attached.
class LibUsbDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(driver.libusb_init(nullptr), 0); }
    void TearDown() override { driver.libusb_exit(nullptr); }

    LibUsbDriver driver;
};

TEST_F(LibUsbDriverTest, ListsDevicesAsTerminatedList)
{
    libusb_device** list = nullptr;
    // The returned count excludes the terminating null entry, so list[count] must be the null
    // terminator.
    const ssize_t count = driver.libusb_get_device_list(nullptr, &list);
    ASSERT_GE(count, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[count], nullptr);
    // The flag 1 makes libusb drop the reference the list holds on each device as the list is
    // freed.
    driver.libusb_free_device_list(list, 1);
    // Build machines have no USB in the kernel.
    if (!std::filesystem::exists("/dev/bus/usb")) {
        EXPECT_EQ(count, 0);
    }
}

// libusb's own name of status 0.
constexpr const char* SUCCESS_NAME = "LIBUSB_SUCCESS / LIBUSB_TRANSFER_COMPLETED";

TEST_F(LibUsbDriverTest, LastStringErrorNamesLatestRecordedStatusOnly)
{
    // Before any call the recorded status is 0, whose libusb name is SUCCESS_NAME.
    EXPECT_STREQ(driver.getLastStringError(), SUCCESS_NAME);

    unsigned char buffer[8] = {};
    // A length of -1 with a null handle is refused inside the driver, and the refusal is recorded
    // as the latest status.
    EXPECT_EQ(driver.libusb_get_descriptor(nullptr, LIBUSB_DT_DEVICE, 0, buffer, -1), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_STREQ(driver.getLastStringError(), "LIBUSB_ERROR_INVALID_PARAM");

    // Hotplug registration does not record: its failure leaves the text alone.
    libusb_hotplug_callback_handle handle = 0;
    // This call fails, yet the text below still shows the earlier descriptor failure, which proves
    // the failure was not recorded.
    EXPECT_LT(driver.libusb_hotplug_register_callback(nullptr, 0, 0, -1, -1, -1, nullptr, nullptr, &handle), 0);
    EXPECT_STREQ(driver.getLastStringError(), "LIBUSB_ERROR_INVALID_PARAM");

    // A later success overwrites the earlier failure.
    struct timeval zero {};
    // A zero timeout makes the event pass return at once; its success status 0 replaces the
    // earlier error text.
    EXPECT_EQ(driver.libusb_handle_events_timeout_completed(nullptr, &zero, nullptr), 0);
    EXPECT_STREQ(driver.getLastStringError(), SUCCESS_NAME);
}

// Lengths that a control transfer cannot carry, or that libusb would misuse, are
// refused before libusb sees them (the null handle would crash libusb).
TEST_F(LibUsbDriverTest, RefusesLengthsThatWouldBeCutOrMisused)
{
    struct Case {
        const char* name;
        int length;
        int (*call)(LibUsbDriver&, unsigned char*, int);
    };
    // Each lambda adapts one driver call to a common signature so the table can mix them. Because
    // every call passes a null handle, an INVALID_PARAM answer here shows the driver refused the
    // call before reaching libusb.
    const auto descriptor = [](LibUsbDriver& d, unsigned char* b, int n) {
        return d.libusb_get_descriptor(nullptr, LIBUSB_DT_CONFIG, 0, b, n);
    };
    const auto bulk = [](LibUsbDriver& d, unsigned char* b, int n) {
        int moved = 0;
        return d.libusb_bulk_transfer(nullptr, 0x81, b, n, &moved, 100);
    };
    const auto interrupt = [](LibUsbDriver& d, unsigned char* b, int n) {
        int moved = 0;
        return d.libusb_interrupt_transfer(nullptr, 0x81, b, n, &moved, 100);
    };
    const auto ascii = [](LibUsbDriver& d, unsigned char* b, int n) {
        return d.libusb_get_string_descriptor_ascii(nullptr, 3, b, n);
    };
    const std::vector<Case> cases = {
        {"descriptor 70000 (would become 4464)", 70000, descriptor},
        {"descriptor 65536 (would become 0)", 65536, descriptor},
        {"descriptor -1", -1, descriptor},
        {"descriptor INT_MIN", INT_MIN, descriptor},
        {"bulk -1", -1, bulk},
        {"interrupt -1", -1, interrupt},
        {"string into 0 bytes", 0, ascii},
    };
    // The buffer is prefilled with 0xAA; an unchanged first byte shows that no refused call wrote
    // into it.
    unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(driver, buffer, c.length), LIBUSB_ERROR_INVALID_PARAM);
        EXPECT_STREQ(driver.getLastStringError(), "LIBUSB_ERROR_INVALID_PARAM");
        EXPECT_EQ(buffer[0], 0xAA);
    }
}

TEST_F(LibUsbDriverTest, ForwardsNamesVersionAndCapabilities)
{
    EXPECT_STREQ(driver.libusb_error_name(LIBUSB_ERROR_PIPE), "LIBUSB_ERROR_PIPE");
    EXPECT_STREQ(driver.libusb_error_name(LIBUSB_ERROR_NO_DEVICE), "LIBUSB_ERROR_NO_DEVICE");
    // Codes libusb does not know are named "**UNKNOWN**", and the driver passes that name through
    // unchanged.
    EXPECT_STREQ(driver.libusb_error_name(12345), "**UNKNOWN**");
    const libusb_version* version = driver.libusb_get_version();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->major, 1);
    EXPECT_GE(version->micro, 23);
    // LIBUSB_CAP_HAS_CAPABILITY reports nonzero whenever capability queries exist at all.
    EXPECT_NE(driver.libusb_has_capability(LIBUSB_CAP_HAS_CAPABILITY), 0);
}

// Exists only so that its address can be compared with the callback stored in the transfer.
void LIBUSB_CALL noCallback(libusb_transfer*) {}

TEST_F(LibUsbDriverTest, FillsBulkTransferInPlace)
{
    libusb_transfer* transfer = driver.libusb_alloc_transfer(0);
    ASSERT_NE(transfer, nullptr);
    unsigned char buffer[16];
    int user = 0;
    // The handle value is only stored in the transfer and compared afterwards, so a made-up
    // pointer is enough.
    auto* handle = reinterpret_cast<libusb_device_handle*>(0x1234);
    driver.libusb_fill_bulk_transfer(transfer, handle, 0x82, buffer, 16, noCallback, &user, 250);
    EXPECT_EQ(transfer->dev_handle, handle);
    EXPECT_EQ(transfer->endpoint, 0x82);
    EXPECT_EQ(transfer->type, LIBUSB_TRANSFER_TYPE_BULK);
    // The transfer's timeout field is unsigned, hence the 250u.
    EXPECT_EQ(transfer->timeout, 250u);
    EXPECT_EQ(transfer->buffer, buffer);
    EXPECT_EQ(transfer->length, 16);
    EXPECT_EQ(transfer->callback, &noCallback);
    EXPECT_EQ(transfer->user_data, &user);
    driver.libusb_free_transfer(transfer);
}

TEST(LibUsbLogLevel, MapsToLoggerVerbosity)
{
    using V = LoggerVerbosity;
    // NONE maps to no verbosity, so such messages are dropped. Out-of-range levels such as 7 and
    // -1 fall back to ERROR.
    const std::vector<std::pair<int, std::optional<V>>> cases = {
        {LIBUSB_LOG_LEVEL_NONE, std::nullopt}, {LIBUSB_LOG_LEVEL_ERROR, V::ERROR}, {LIBUSB_LOG_LEVEL_WARNING, V::WARN},
        {LIBUSB_LOG_LEVEL_INFO, V::INFO},     {LIBUSB_LOG_LEVEL_DEBUG, V::DEBUG}, {7, V::ERROR}, {-1, V::ERROR}};
    for (const auto& [level, verbosity] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(libusb::LogLevelToVerbosity(level), verbosity);
    }
}

TEST(LibUsbLogCallback, WritesEachMessageUnchangedAtItsVerbosity)
{
    const test::LogTail log;
    // Each call checks one rule. The NONE message is dropped, the trailing newline is stripped,
    // and level 7 is logged as ERROR. A null text becomes an empty ERROR line, and DEBUG stays
    // below the logger's threshold.
    libusb::qx_libusb_log_callback(nullptr, LIBUSB_LOG_LEVEL_NONE, "level none");
    libusb::qx_libusb_log_callback(nullptr, LIBUSB_LOG_LEVEL_WARNING, "libusb: warning [op] text\n");
    libusb::qx_libusb_log_callback(nullptr, static_cast<libusb_log_level>(7), "level seven");
    libusb::qx_libusb_log_callback(nullptr, LIBUSB_LOG_LEVEL_ERROR, nullptr);
    libusb::qx_libusb_log_callback(nullptr, LIBUSB_LOG_LEVEL_DEBUG, "below the threshold");

    EXPECT_EQ(log.texts("libusb", "WARN"), (std::vector<std::string>{"libusb: warning [op] text"}));
    EXPECT_EQ(log.texts("libusb", "ERROR"), (std::vector<std::string>{"level seven", ""}));
    EXPECT_TRUE(log.texts("libusb", "DEBUG").empty());
    EXPECT_TRUE(log.texts("libusb", "ALWAYS").empty());
}

TEST(LibUsbLogCallback, SetDebugRoutesLibusbsOwnMessagesIntoTheLog)
{
    const test::LogTail log;
    // The logger threshold is raised to DEBUG before libusb_init, so libusb's debug messages pass
    // through once libusb_set_debug turns them on.
    Logger::Manager::get()->updateOptions(LoggerVerbosity::DEBUG, false);
    LibUsbDriver driver;
    ASSERT_EQ(driver.libusb_init(nullptr), 0);
    driver.libusb_set_debug(nullptr, LIBUSB_LOG_LEVEL_DEBUG);
    libusb_device** list = nullptr;
    ASSERT_GE(driver.libusb_get_device_list(nullptr, &list), 0);
    driver.libusb_free_device_list(list, 1);
    // Debug output is switched off again before exit, so later tests do not inherit libusb's
    // verbose logging.
    driver.libusb_set_debug(nullptr, LIBUSB_LOG_LEVEL_NONE);
    driver.libusb_exit(nullptr);

    const std::vector<std::string> texts = log.texts("libusb", "DEBUG");
    // libusb's debug lines name the function they come from, so the listing call should leave at
    // least one line that mentions it.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("libusb_get_device_list") != std::string::npos;
    }));
}

} // namespace
} // namespace qx::sys::usb
