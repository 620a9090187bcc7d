#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/sys/display/VideoTimingDescriptor.h"

namespace qx::sys {

// A DisplayID data-block tag; any tag byte converts into it.
enum class VideoTimingType : std::uint8_t {
    DisplayIdTypeITiming = 0x03,
    DisplayIdTypeVIITiming = 0x22,
};

using VideoTimingDescriptors = std::vector<std::shared_ptr<VideoTimingDescriptor>>;

// Cuts a timing data block's payload into its 20-byte descriptors.
class VideoTimingParser {
public:
    // Nothing for a payload whose length is not a whole number of descriptors.
    [[nodiscard]] virtual VideoTimingDescriptors parse(std::vector<std::uint8_t> const& payload) const = 0;
    virtual ~VideoTimingParser() = default;
};

class DisplayIdTypeIParser : public VideoTimingParser {
public:
    [[nodiscard]] VideoTimingDescriptors parse(std::vector<std::uint8_t> const& payload) const override;
};

class DisplayIdTypeVIIParser : public VideoTimingParser {
public:
    [[nodiscard]] VideoTimingDescriptors parse(std::vector<std::uint8_t> const& payload) const override;
};

// For blocks that carry no timings of a known type.
class NullVideoTimingParser : public VideoTimingParser {
public:
    [[nodiscard]] VideoTimingDescriptors parse(std::vector<std::uint8_t> const& payload) const override;
};

class VideoTimingParsersFactory {
public:
    // Never empty: a tag without timings gets the null parser.
    [[nodiscard]] virtual std::unique_ptr<VideoTimingParser> createParser(VideoTimingType type) const = 0;
    virtual ~VideoTimingParsersFactory() = default;
};

class DisplayIdVideoTimingParsersFactory : public VideoTimingParsersFactory {
public:
    [[nodiscard]] std::unique_ptr<VideoTimingParser> createParser(VideoTimingType type) const override;
};

[[nodiscard]] std::unique_ptr<VideoTimingParsersFactory> createDisplayIdVideoTimingParsersFactory();

} // namespace qx::sys
