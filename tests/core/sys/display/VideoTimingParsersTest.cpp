/*
 * Checks the DisplayID video timing parsers and the factory that picks one by timing-type tag. A
 * parser cuts a block payload into 20-byte descriptors of its own type, in payload order, and each
 * descriptor gives back its bytes through toBytes. For the other tags tested, the factory hands
 * out a null parser that yields nothing.
 */
#include "core/sys/display/VideoTimingParsers.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"
#include "core/sys/display/DisplayIdVideoTimingTypeVIIDescriptor.h"

namespace qx::sys {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills bytes 0, 1, 2 and so on, so each descriptor's slice of the payload can be told apart.
Bytes counting(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// True when every descriptor has the given dynamic type; an empty list passes.
template <typename Descriptor> bool allAre(VideoTimingDescriptors const& descriptors) {
    return std::all_of(descriptors.begin(), descriptors.end(),
                       [](auto const& d) { return dynamic_cast<Descriptor const*>(d.get()) != nullptr; });
}

TEST(VideoTimingParsers, CutWholePayloadsIntoDescriptorsInOrder) {
    const auto factory = createDisplayIdVideoTimingParsersFactory();
    struct Case {
        const char* what;
        std::uint8_t tag;
        bool (*typeCheck)(VideoTimingDescriptors const&);
    };
    const std::vector<Case> cases = {
        {"Type I", 0x03, allAre<DisplayIdVideoTimingTypeIDescriptor>},
        {"Type VII", 0x22, allAre<DisplayIdVideoTimingTypeVIIDescriptor>},
    };
    // 40 bytes make exactly two 20-byte descriptors.
    const Bytes payload = counting(40);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parser = factory->createParser(static_cast<VideoTimingType>(c.tag));
        const VideoTimingDescriptors descriptors = parser->parse(payload);
        ASSERT_EQ(2u, descriptors.size());
        EXPECT_TRUE(c.typeCheck(descriptors));
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 20), descriptors[0]->toBytes());
        EXPECT_EQ(Bytes(payload.begin() + 20, payload.end()), descriptors[1]->toBytes());
        // A payload that is not a whole number of descriptors gives none at all. Both 39 and 41
        // bytes hold one full 20-byte descriptor, yet each yields an empty list, and zero bytes
        // give nothing too.
        for (std::size_t size : {0u, 19u, 39u, 41u}) {
            SCOPED_TRACE(size);
            EXPECT_TRUE(parser->parse(counting(size)).empty());
        }
    }
}

TEST(VideoTimingParsers, FactoryGivesTheNullParserForOtherTags) {
    const DisplayIdVideoTimingParsersFactory factory;
    // These tags, which are neither Type I (0x03) nor Type VII (0x22), still get a parser object
    // rather than null.
    for (std::uint8_t tag : {0x00, 0x12, 0x28, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(tag));
        const auto parser = factory.createParser(static_cast<VideoTimingType>(tag));
        ASSERT_NE(nullptr, parser);
        EXPECT_NE(nullptr, dynamic_cast<NullVideoTimingParser const*>(parser.get()));
        EXPECT_TRUE(parser->parse(counting(40)).empty());
    }
    EXPECT_NE(nullptr, dynamic_cast<DisplayIdTypeIParser const*>(
                           factory.createParser(VideoTimingType::DisplayIdTypeITiming).get()));
    EXPECT_NE(nullptr, dynamic_cast<DisplayIdTypeVIIParser const*>(
                           factory.createParser(VideoTimingType::DisplayIdTypeVIITiming).get()));
}

} // namespace
} // namespace qx::sys
