#include "core/sys/display/VideoTimingParsers.h"

#include "core/sys/display/DisplayIdTimingFields.h"
#include "core/sys/display/DisplayIdVideoTimingTypeIDescriptor.h"
#include "core/sys/display/DisplayIdVideoTimingTypeVIIDescriptor.h"

namespace qx::sys {

namespace {

// A length the block declares but the descriptors do not fill is not guessed at:
// the whole block is dropped rather than misaligned.
template <typename Descriptor> VideoTimingDescriptors cutDescriptors(std::vector<std::uint8_t> const& payload) {
    constexpr std::size_t SIZE = impl::DisplayIdTimingFields::SIZE;
    VideoTimingDescriptors descriptors;
    // With a size of 20, 40 bytes give two descriptors and 41 give none; an empty payload passes
    // and gives an empty list.
    if (payload.size() % SIZE != 0) {
        return descriptors;
    }
    // The divisibility check above keeps piece += SIZE landing exactly on end.
    for (auto piece = payload.begin(); piece != payload.end(); piece += SIZE) {
        // Each descriptor gets its own copy of its bytes.
        descriptors.push_back(std::make_shared<Descriptor>(std::vector<std::uint8_t>(piece, piece + SIZE)));
    }
    return descriptors;
}

} // namespace

VideoTimingDescriptors DisplayIdTypeIParser::parse(std::vector<std::uint8_t> const& payload) const {
    return cutDescriptors<DisplayIdVideoTimingTypeIDescriptor>(payload);
}

VideoTimingDescriptors DisplayIdTypeVIIParser::parse(std::vector<std::uint8_t> const& payload) const {
    return cutDescriptors<DisplayIdVideoTimingTypeVIIDescriptor>(payload);
}

VideoTimingDescriptors NullVideoTimingParser::parse(std::vector<std::uint8_t> const& /*payload*/) const { return {}; }

std::unique_ptr<VideoTimingParser> DisplayIdVideoTimingParsersFactory::createParser(VideoTimingType type) const {
    // No default case, so any tag byte without a case here falls through to the null parser below.
    switch (type) {
    case VideoTimingType::DisplayIdTypeVIITiming:
        return std::make_unique<DisplayIdTypeVIIParser>();
    case VideoTimingType::DisplayIdTypeITiming:
        return std::make_unique<DisplayIdTypeIParser>();
    }
    return std::make_unique<NullVideoTimingParser>();
}

std::unique_ptr<VideoTimingParsersFactory> createDisplayIdVideoTimingParsersFactory() {
    return std::make_unique<DisplayIdVideoTimingParsersFactory>();
}

} // namespace qx::sys
