#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

// One detailed timing of a DisplayID timing data block. Held by shared owners:
// an extension and all its copies share the descriptors they decoded.
class VideoTimingDescriptor {
public:
    [[nodiscard]] virtual VideoTiming toVideoTiming() const = 0;
    [[nodiscard]] virtual std::vector<std::uint8_t> const& toBytes() const = 0;
    [[nodiscard]] virtual bool isValid() const = 0;
    [[nodiscard]] virtual bool isPreferred() const = 0;
    virtual ~VideoTimingDescriptor() = default;
    virtual std::ostream& print(std::ostream& os) const = 0;
};

} // namespace qx::sys
