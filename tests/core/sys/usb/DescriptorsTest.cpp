/*
 * Tests the descriptor helpers on hand-built Configuration values. They pick the configuration
 * whose value is one, read the packet size of OUT endpoint 0x01, flag which endpoints exist and
 * copy the extra bytes of each interface. A LogTail captures the logger's output, so the test can
 * count warnings and read back the sizes that were logged.
 */
#include "core/sys/usb/Descriptors.h"

#include "core/sys/libutils/logger/Logger.h"
#include "tests/core/sys/usb/LogTail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::sys::usb {
namespace {

// Puts the endpoints in the only alt setting of the only interface of a configuration with value
// 1, which is the layout the packet-size and flag helpers read.
Configuration WithFirstAltSetting(std::vector<Endpoint> endpoints)
{
    AltSetting altSetting{0xFF, 0x00, 0x03, std::move(endpoints), {}};
    return Configuration{1, {Interface{{altSetting}}}, {}};
}

TEST(FindQxConfiguration, FindsFirstConfigurationWithValueOne)
{
    // The values are 2, 1 and 1, and the last field tells the two value-1 entries apart. Expecting
    // the second entry's address shows the search stops at the first match.
    const std::vector<Configuration> configurations = {{2, {}, {0x02}}, {1, {}, {0x01}}, {1, {}, {0x03}}};
    const Configuration* found = FindQxConfiguration(configurations);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &configurations[1]);
    // An empty list, or one with no configuration of value 1, yields null.
    EXPECT_EQ(FindQxConfiguration({}), nullptr);
    EXPECT_EQ(FindQxConfiguration({{2, {}, {}}}), nullptr);
}

TEST(RetrievePacketSize, TakesOutEndpointOneOfFirstAltSettingOnly)
{
    const Logger::Logged logged("usbtest", "packets");
    const test::LogTail log;
    struct Case {
        const char* name;
        Configuration configuration;
        std::uint64_t expected;
    };
    // The first case lists endpoint 0x01 twice, with sizes 64 and then 1024, and expects 64, so
    // the first match wins. In the other cases no endpoint 0x01, interface or alt setting is
    // found, and the size must keep its starting value.
    const std::vector<Case> cases = {
        {"out 1 present", WithFirstAltSetting({{0x81, 2, 512}, {0x01, 2, 64}, {0x01, 2, 1024}}), 64},
        {"only 0x81 and 0x02", WithFirstAltSetting({{0x81, 2, 512}, {0x02, 2, 512}}), 7},
        {"no interface", Configuration{1, {}, {}}, 7},
        {"interface without alt setting", Configuration{1, {Interface{}}, {}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is the starting value, so it must survive any case that finds nothing.
        std::uint64_t size = 7;
        RetrievePacketSize(logged, c.configuration, size);
        EXPECT_EQ(size, c.expected);
    }

    // A missing endpoint 0x01 is no reason to warn; a missing interface is.
    EXPECT_EQ(log.texts("usbtest", "WARN").size(), 2u);
    // Each case logs one INFO line ending in the size after its last space, giving 64, 7, 7, 7.
    std::vector<std::string> sizes;
    for (const std::string& text : log.texts("usbtest", "INFO")) {
        sizes.push_back(text.substr(text.find_last_of(' ') + 1));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"64", "7", "7", "7"}));
}

TEST(RetrievedEndpointExistFlags, MarksOutEndpointOneOrAllListedEndpoints)
{
    const Logger::Logged log("usbtest", "flags");
    const Configuration configuration = WithFirstAltSetting({{0x01, 2, 512}, {0x82, 3, 64}});
    const std::map<std::uint8_t, bool> before = {{0x82, true}, {0x05, true}};

    auto onlyOut = before;
    // With false, only 0x01 is set true. The other endpoint of the alt setting, 0x82, is set
    // false, and key 0x05, which is not in the configuration, is kept.
    RetrievedEndpointExistFlags(log, configuration, false, onlyOut);
    EXPECT_EQ(onlyOut, (std::map<std::uint8_t, bool>{{0x01, true}, {0x82, false}, {0x05, true}}));

    auto all = before;
    // With true, every endpoint listed in the alt setting is marked true.
    RetrievedEndpointExistFlags(log, configuration, true, all);
    EXPECT_EQ(all, (std::map<std::uint8_t, bool>{{0x01, true}, {0x82, true}, {0x05, true}}));

    auto untouched = before;
    // A configuration without interfaces leaves the map as it was.
    RetrievedEndpointExistFlags(log, Configuration{1, {}, {}}, true, untouched);
    EXPECT_EQ(untouched, before);
}

TEST(InterfaceDescriptorsMap, KeepsExtraBytesOfFirstAltSettingByPosition)
{
    const Configuration configuration{
        1,
        {Interface{{AltSetting{0xFF, 0, 3, {}, {1, 2}}, AltSetting{0xFF, 0, 3, {}, {9}}}}, Interface{},
         Interface{{AltSetting{0xFE, 1, 2, {}, {}}}}},
        {}};
    // Interfaces 1 and 2 are seeded, so the test shows which entries get overwritten.
    InterfaceDescriptorsMap map{{1, {7}}, {2, {8}}};
    // Interface 0 takes the extra bytes of its first alt setting, {1, 2}, not those of the second,
    // {9}.
    RetrieveInterfaceDescriptorsMap(configuration, map);

    EXPECT_EQ(GetInterfaceDescriptors(map, 0), (ByteList{1, 2}));
    EXPECT_EQ(GetInterfaceDescriptors(map, 1), (ByteList{7})); // no alt setting: left as it was
    EXPECT_EQ(GetInterfaceDescriptors(map, 2), ByteList{});    // replaced by the empty extra bytes
    EXPECT_EQ(GetInterfaceDescriptors(map, 3), ByteList{});
    // Asking for an absent interface returns an empty list without inserting a key.
    EXPECT_EQ(map.count(3), 0u);
}

} // namespace
} // namespace qx::sys::usb
