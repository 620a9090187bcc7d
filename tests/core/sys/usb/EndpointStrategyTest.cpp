/*
 * Checks each EndpointStrategy against a table of expected maps from stream id to endpoint.
 * layouts() gives every strategy its OUT map and TRB size, and one test sweeps all 256 stream ids
 * through getOutEndpoint and getInEndpoint, expecting WrongStreamIdException for every id not
 * listed. A second test pins the text of that exception.
 */
#include "core/sys/usb/EndpointStrategy.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::transport {
namespace {

// Expected behaviour of one strategy: a label for failure traces, the strategy under test, its OUT
// map from stream id to endpoint address, and its TRB size.
struct Layout {
    std::string name;
    std::shared_ptr<EndpointStrategy> strategy;
    std::map<int, int> out;
    std::uint32_t trbSize;
};

// Several stream ids may share an endpoint; under the default strategy 0, 1, 4 and 5 all go to
// 0x02. Only the default reports a TRB size of 0.
std::vector<Layout> layouts() {
    return {
        {"Default", std::make_shared<DefaultEndpointStrategy>(), {{0, 0x02}, {1, 0x02}, {4, 0x02}, {5, 0x02}}, 0},
        {"Tolva",
         std::make_shared<TolvaEndpointStrategy>(),
         {{0, 0x08}, {1, 0x0B}, {4, 0x02}, {5, 0x02}, {10, 0x0A}, {11, 0x0C}},
         0x4000},
        {"Merrin",
         std::make_shared<MerrinEndpointStrategy>(),
         {{0, 0x08}, {4, 0x02}, {5, 0x02}, {8, 0x0A}, {16, 0x08}, {24, 0x0A}},
         0x4000},
    };
}

// Every stream id of every layout in both directions: the listed ones map, all others throw.
TEST(EndpointStrategy, MapsEveryStreamIdOrThrows) {
    for (const auto& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        EXPECT_EQ(layout.strategy->getEndpointTrbSize(), layout.trbSize);
        // The loop runs on int because a std::uint8_t counter could never reach 256 and would wrap
        // forever; each id is then cast down to the type the strategy takes.
        for (int id = 0; id < 256; ++id) {
            SCOPED_TRACE(id);
            const auto streamId = static_cast<std::uint8_t>(id);
            if (const auto it = layout.out.find(id); it != layout.out.end()) {
                EXPECT_EQ(layout.strategy->getOutEndpoint(streamId), it->second);
            } else {
                EXPECT_THROW(layout.strategy->getOutEndpoint(streamId), WrongStreamIdException);
            }
            // In every layout, stream 5 is the only id with an IN endpoint, and it is always 0x84.
            if (id == 5) {
                EXPECT_EQ(layout.strategy->getInEndpoint(streamId), 0x84);
            } else {
                EXPECT_THROW(layout.strategy->getInEndpoint(streamId), WrongStreamIdException);
            }
        }
    }
}

// The id is written as a single character, not as a number: 65 appears as 'A' and 0 as an embedded
// NUL, which is why that case builds the expected text with std::string. The exception is caught
// as std::runtime_error, and what() carries the same text.
TEST(EndpointStrategy, ExceptionNamesTheIdAsOneCharacter) {
    EXPECT_EQ(WrongStreamIdException::createString(65), "Invalid stream id: A");
    EXPECT_EQ(WrongStreamIdException::createString(0), std::string("Invalid stream id: ") + '\0');
    try {
        MerrinEndpointStrategy().getOutEndpoint(65);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid stream id: A");
    }
}

} // namespace
} // namespace qx::vorn::qx3::transport
