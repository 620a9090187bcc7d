#pragma once

#include <sstream>
#include <string>

#include "core/sys/display/VideoTimingDescriptor.h"

namespace qx::sys::test {

inline std::string printed(VideoTimingDescriptor const& descriptor) {
    std::ostringstream os;
    descriptor.print(os);
    return os.str();
}

inline std::string printedTiming(VideoTiming const& timing) {
    std::ostringstream os;
    os << timing;
    return os.str();
}

// Lines 3 to 13 of the text form of the 1920x1080 60 Hz timing both descriptor
// tests use, which differ only in the vertical sync polarity.
inline std::string fieldLines1080p60(const char* vSyncPolarity) {
    return std::string("Pixel Clock             : 148500000\n"
                       "hActiveImagePixels      : 1920\n"
                       "hBlankPixels            : 280\n"
                       "hOffset (FrontPorch)    : 88\n"
                       "hSyncPolarity           : POS\n"
                       "hSyncWidth              : 44\n"
                       "vActiveImageLines       : 1080\n"
                       "vBlankLines             : 45\n"
                       "vSyncOffset (FrontPorch): 4\n"
                       "vSyncPolarity           : ") +
           vSyncPolarity +
           "\n"
           "vSyncWidth              : 5\n";
}

} // namespace qx::sys::test
