/*
 * Declares a fixed catalogue of video timings and the lookups built on it. A caller names an
 * established timing through knownTiming::Enum and gets its row from getKnownTimingData, or its
 * VideoTiming from getKnownTiming. Wider searches go through three tables: a flat list of timings
 * outside CVT and two multimaps keyed by VIC. Each table comes in a VideoTimingData form and a
 * VideoTiming form, and convertFromDataMap turns a data multimap into the VideoTiming form. Tables
 * are handed out by const reference to storage that outlives the call, while single rows are
 * returned by value, so editing a row never touches another caller's copy.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/sys/display/VideoTiming.h"

namespace qx::sys {

namespace knownTiming {

// The timings that the EDID established-timing bits name.
enum Enum : std::int32_t {
    // The values are written out explicitly and do not follow size or rate: 67 Hz is 3 while 72 Hz
    // is 1, and 1024x768 runs 75, 70, 60, 87 from 12 to 15. Map by enumerator rather than by
    // comparing or stepping the numbers, and keep each number unchanged when adding entries.
    Timing640x480at60Hz = 0,
    Timing640x480at72Hz = 1,
    Timing640x480at75Hz = 2,
    Timing640x480at67Hz = 3,
    Timing720x400at70Hz = 4,
    Timing720x400at88Hz = 5,
    Timing720x400at85Hz = 6,
    Timing800x600at56Hz = 7,
    Timing800x600at60Hz = 8,
    Timing800x600at72Hz = 9,
    Timing800x600at75Hz = 10,
    // Unlike its neighbours, this enumerator has no knownTiming function in the catalogue below,
    // and the same holds for 15 and 16.
    Timing832x624at75Hz = 11,
    Timing1024x768at75Hz = 12,
    Timing1024x768at70Hz = 13,
    Timing1024x768at60Hz = 14,
    Timing1024x768at87Hz = 15,
    // The catalogue has 1152x864 at 75 Hz, a different height, so this enumerator and that row do
    // not correspond.
    Timing1152x870at75Hz = 16,
    Timing1280x1024at75Hz = 17,
    // This is the highest value, so the enumerators fill 0 to 18 with no gaps; a new one appended
    // as 19 keeps the range contiguous.
    Timing1366x768at60Hz = 18,
};

} // namespace knownTiming

// The row of a known timing; 832x624, 1024x768 at 87 Hz and 1152x870 are
// computed by CVT on every call. A value outside the enumeration gives the
// default row ("Invalid video mode", clock 0).
[[nodiscard]] VideoTimingData getKnownTimingData(knownTiming::Enum value);
// Takes the same enumeration as getKnownTimingData but returns a VideoTiming instead of the
// VideoTimingData row.
[[nodiscard]] VideoTiming getKnownTiming(knownTiming::Enum value);

// Monitor timings that CVT does not reproduce, consulted before the formula;
// sorted by active width, active height and rate.
[[nodiscard]] std::vector<VideoTimingData> const& getNonCvtCompliantTimingsData();
// Keyed by CEA-861 VIC; a row shared by two codes appears under both and keeps
// the first code in its vic field.
[[nodiscard]] std::multimap<int, VideoTimingData> const& getCea861VicTimingsData();
// Keyed by HDMI VIC; each row's vic field holds the CEA-861 code of its timing.
[[nodiscard]] std::multimap<int, VideoTimingData> const& getCea861HdmiVicTimingsData();

// The VideoTiming form of the non-CVT list. Like the data form it is a const reference, so a
// caller must copy it before changing an entry.
[[nodiscard]] std::vector<VideoTiming> const& getNonCvtCompliantTimings();
// The VideoTiming form of the VIC multimap. One key can yield more than one entry, so use
// equal_range rather than find when all matches are wanted.
[[nodiscard]] std::multimap<int, VideoTiming> const& getCea861VicTimings();
// Keys here are HDMI VIC numbers, a separate numbering from the keys of getCea861VicTimings, so a
// key from one must not be looked up in the other.
[[nodiscard]] std::multimap<int, VideoTiming> const& getCea861HdmiVicTimings();

// Same keys, same order among equal keys.
[[nodiscard]] std::multimap<int, VideoTiming> convertFromDataMap(std::multimap<int, VideoTimingData> const& data);

// The row catalogue: each function builds its row afresh.
// clang-format off
[[nodiscard]] VideoTimingData knownTiming640x480at60Hz();
// The first block, up to 2160x1200, runs in order of width, height and rate. Here 67 Hz sits right
// after 60 Hz, although the enumeration gives it the value 3.
[[nodiscard]] VideoTimingData knownTiming640x480at67Hz();
[[nodiscard]] VideoTimingData knownTiming640x480at72Hz();
[[nodiscard]] VideoTimingData knownTiming640x480at75Hz();
// No enumerator names 640x480 at 85 Hz; the catalogue reaches beyond the established set, as it
// does for 848x480 and the other 85 Hz rows.
[[nodiscard]] VideoTimingData knownTiming640x480at85Hz();
[[nodiscard]] VideoTimingData knownTiming720x400at70Hz();
[[nodiscard]] VideoTimingData knownTiming720x400at85Hz();
[[nodiscard]] VideoTimingData knownTiming720x400at88Hz();
[[nodiscard]] VideoTimingData knownTiming800x600at56Hz();
[[nodiscard]] VideoTimingData knownTiming800x600at60Hz();
[[nodiscard]] VideoTimingData knownTiming800x600at72Hz();
[[nodiscard]] VideoTimingData knownTiming800x600at75Hz();
[[nodiscard]] VideoTimingData knownTiming800x600at85Hz();
[[nodiscard]] VideoTimingData knownTiming848x480at60Hz();
[[nodiscard]] VideoTimingData knownTiming1024x768at60Hz();
[[nodiscard]] VideoTimingData knownTiming1024x768at70Hz();
[[nodiscard]] VideoTimingData knownTiming1024x768at75Hz();
[[nodiscard]] VideoTimingData knownTiming1024x768at85Hz();
// This row is 1152x864, not the enumeration's 1152x870, which has no catalogue row.
[[nodiscard]] VideoTimingData knownTiming1152x864at75Hz();
[[nodiscard]] VideoTimingData knownTiming1280x960at60Hz();
[[nodiscard]] VideoTimingData knownTiming1280x960at85Hz();
[[nodiscard]] VideoTimingData knownTiming1280x1024at60Hz();
[[nodiscard]] VideoTimingData knownTiming1280x1024at75Hz();
[[nodiscard]] VideoTimingData knownTiming1280x1024at85Hz();
[[nodiscard]] VideoTimingData knownTiming1360x768at60Hz();
// This is the row that matches enumerator 18.
[[nodiscard]] VideoTimingData knownTiming1366x768at60Hz();
[[nodiscard]] VideoTimingData knownTiming1600x1200at60Hz();
[[nodiscard]] VideoTimingData knownTiming1920x1440at60Hz();
[[nodiscard]] VideoTimingData knownTiming1920x1440at75Hz();
[[nodiscard]] VideoTimingData knownTiming2048x1152at60HzRB();
[[nodiscard]] VideoTimingData knownTiming2160x1200at90HzRB();
// From here on, rows carry VIC in their names. The eleven 60 Hz rows here are mirrored one for one
// by the 59 Hz group that follows, with the same resolutions in the same order.
[[nodiscard]] VideoTimingData knownTiming640x480at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x240at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x480iat60HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x240at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x480at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming640x480at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x240at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x480iat59HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x240at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080at59HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x480at59HzVIC();
// The 50 Hz group of ten keeps the order of the 60 Hz group without 640x480, with 576 and 288
// lines in place of 480 and 240.
[[nodiscard]] VideoTimingData knownTiming720x576at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x576iat50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x288at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x576iat50HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x288at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x576at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming2880x576at50HzVIC();
// This shares its name stem with the 1920x1080i 50 Hz row above and is told apart only by the
// trailing 39; the two are separate functions.
[[nodiscard]] VideoTimingData knownTiming1920x1080iat50HzVIC39();
[[nodiscard]] VideoTimingData knownTiming1920x1080at24HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080at25HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080at30HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat100HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at100HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x576at100HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x576iat100HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat120HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at120HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at120HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat120HzVIC();
[[nodiscard]] VideoTimingData knownTiming1920x1080iat119HzVIC();
[[nodiscard]] VideoTimingData knownTiming1280x720at119HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at119HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat119HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x576at200HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x576iat200HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at239HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat239HzVIC();
[[nodiscard]] VideoTimingData knownTiming720x480at240HzVIC();
[[nodiscard]] VideoTimingData knownTiming1440x480iat240HzVIC();
// From VIC60 onward most names end in their number, and that number is what separates rows whose
// resolution and rate repeat, such as these 24 Hz rows and VIC65.
[[nodiscard]] VideoTimingData knownTiming1280x720at24HzVIC60();
[[nodiscard]] VideoTimingData knownTiming1280x720at25HzVIC61();
[[nodiscard]] VideoTimingData knownTiming1280x720at30HzVIC62();
[[nodiscard]] VideoTimingData knownTiming1920x1080at120HzVIC63();
[[nodiscard]] VideoTimingData knownTiming1920x1080at100HzVIC64();
[[nodiscard]] VideoTimingData knownTiming1280x720at24HzVIC65();
[[nodiscard]] VideoTimingData knownTiming1280x720at25HzVIC66();
[[nodiscard]] VideoTimingData knownTiming1280x720at30HzVIC67();
[[nodiscard]] VideoTimingData knownTiming1280x720at50HzVIC68();
[[nodiscard]] VideoTimingData knownTiming1280x720at60HzVIC69();
[[nodiscard]] VideoTimingData knownTiming1280x720at100HzVIC70();
[[nodiscard]] VideoTimingData knownTiming1280x720at120HzVIC71();
// 1920x1080 at 24, 25 and 30 Hz also appear above without a number; VIC72 to VIC74 are separate
// functions.
[[nodiscard]] VideoTimingData knownTiming1920x1080at24HzVIC72();
[[nodiscard]] VideoTimingData knownTiming1920x1080at25HzVIC73();
[[nodiscard]] VideoTimingData knownTiming1920x1080at30HzVIC74();
[[nodiscard]] VideoTimingData knownTiming1920x1080at50HzVIC75();
[[nodiscard]] VideoTimingData knownTiming1920x1080at60HzVIC76();
[[nodiscard]] VideoTimingData knownTiming1920x1080at100HzVIC77();
[[nodiscard]] VideoTimingData knownTiming1920x1080at120HzVIC78();
[[nodiscard]] VideoTimingData knownTiming1680x720at24HzVIC79();
[[nodiscard]] VideoTimingData knownTiming1680x720at25HzVIC80();
[[nodiscard]] VideoTimingData knownTiming1680x720at30HzVIC81();
[[nodiscard]] VideoTimingData knownTiming1680x720at50HzVIC82();
[[nodiscard]] VideoTimingData knownTiming1680x720at60HzVIC83();
[[nodiscard]] VideoTimingData knownTiming1680x720at100HzVIC84();
[[nodiscard]] VideoTimingData knownTiming1680x720at120HzVIC85();
[[nodiscard]] VideoTimingData knownTiming2560x1080at24HzVIC86();
[[nodiscard]] VideoTimingData knownTiming2560x1080at25HzVIC87();
[[nodiscard]] VideoTimingData knownTiming2560x1080at30HzVIC88();
[[nodiscard]] VideoTimingData knownTiming2560x1080at50HzVIC89();
[[nodiscard]] VideoTimingData knownTiming2560x1080at60HzVIC90();
[[nodiscard]] VideoTimingData knownTiming2560x1080at100HzVIC91();
[[nodiscard]] VideoTimingData knownTiming2560x1080at120HzVIC92();
// The ten rows from here to 4096x2160 at 60 Hz carry no trailing number, and the 3840x2160 ones
// match VIC103 to VIC107 below in resolution and rate.
[[nodiscard]] VideoTimingData knownTiming3840x2160at24HzVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at25HzVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at30HzVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at24HzVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at25HzVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at30HzVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at50HzVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at60HzVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at24HzVIC103();
[[nodiscard]] VideoTimingData knownTiming3840x2160at25HzVIC104();
[[nodiscard]] VideoTimingData knownTiming3840x2160at30HzVIC105();
[[nodiscard]] VideoTimingData knownTiming3840x2160at50HzVIC106();
[[nodiscard]] VideoTimingData knownTiming3840x2160at60HzVIC107();
// VIC108 and VIC109 share resolution and rate, as do VIC111 and VIC112, so choose by number.
[[nodiscard]] VideoTimingData knownTiming1280x720at48HzVIC108();
[[nodiscard]] VideoTimingData knownTiming1280x720at48HzVIC109();
[[nodiscard]] VideoTimingData knownTiming1680x720at48HzVIC110();
[[nodiscard]] VideoTimingData knownTiming1920x1080at48HzVIC111();
[[nodiscard]] VideoTimingData knownTiming1920x1080at48HzVIC112();
[[nodiscard]] VideoTimingData knownTiming2560x1080at48HzVIC113();
[[nodiscard]] VideoTimingData knownTiming3840x2160at48HzVIC114();
[[nodiscard]] VideoTimingData knownTiming4096x2160at48HzVIC115();
[[nodiscard]] VideoTimingData knownTiming3840x2160at48HzVIC116();
[[nodiscard]] VideoTimingData knownTiming3840x2160at100HzVIC117();
[[nodiscard]] VideoTimingData knownTiming3840x2160at120HzVIC118();
// This repeats the resolution and 100 Hz rate of VIC117, and VIC120 does the same against VIC118.
[[nodiscard]] VideoTimingData knownTiming3840x2160at100HzVIC119();
[[nodiscard]] VideoTimingData knownTiming3840x2160at120HzVIC120();
[[nodiscard]] VideoTimingData knownTiming5120x2160at24HzVIC121();
[[nodiscard]] VideoTimingData knownTiming5120x2160at25HzVIC122();
[[nodiscard]] VideoTimingData knownTiming5120x2160at30HzVIC123();
[[nodiscard]] VideoTimingData knownTiming5120x2160at48HzVIC124();
[[nodiscard]] VideoTimingData knownTiming5120x2160at50HzVIC125();
[[nodiscard]] VideoTimingData knownTiming5120x2160at60HzVIC126();
[[nodiscard]] VideoTimingData knownTiming5120x2160at100HzVIC127();
// The numbers in the names jump from 127 to 193 here, so the numbering is not contiguous.
[[nodiscard]] VideoTimingData knownTiming5120x2160at120HzVIC193();
[[nodiscard]] VideoTimingData knownTiming7680x4320at24HzVIC194();
[[nodiscard]] VideoTimingData knownTiming7680x4320at25HzVIC195();
[[nodiscard]] VideoTimingData knownTiming7680x4320at30HzVIC196();
[[nodiscard]] VideoTimingData knownTiming7680x4320at48HzVIC197();
[[nodiscard]] VideoTimingData knownTiming7680x4320at50HzVIC198();
[[nodiscard]] VideoTimingData knownTiming7680x4320at60HzVIC199();
[[nodiscard]] VideoTimingData knownTiming7680x4320at100HzVIC200();
[[nodiscard]] VideoTimingData knownTiming7680x4320at120HzVIC201();
// This second 7680x4320 run, VIC202 to VIC209, repeats the rates of VIC194 to VIC201 in the same
// order.
[[nodiscard]] VideoTimingData knownTiming7680x4320at24HzVIC202();
[[nodiscard]] VideoTimingData knownTiming7680x4320at25HzVIC203();
[[nodiscard]] VideoTimingData knownTiming7680x4320at30HzVIC204();
[[nodiscard]] VideoTimingData knownTiming7680x4320at48HzVIC205();
[[nodiscard]] VideoTimingData knownTiming7680x4320at50HzVIC206();
[[nodiscard]] VideoTimingData knownTiming7680x4320at60HzVIC207();
[[nodiscard]] VideoTimingData knownTiming7680x4320at100HzVIC208();
[[nodiscard]] VideoTimingData knownTiming7680x4320at120HzVIC209();
[[nodiscard]] VideoTimingData knownTiming10240x4320at24HzVIC210();
[[nodiscard]] VideoTimingData knownTiming10240x4320at25HzVIC211();
[[nodiscard]] VideoTimingData knownTiming10240x4320at30HzVIC212();
[[nodiscard]] VideoTimingData knownTiming10240x4320at48HzVIC213();
[[nodiscard]] VideoTimingData knownTiming10240x4320at50HzVIC214();
[[nodiscard]] VideoTimingData knownTiming10240x4320at60HzVIC215();
[[nodiscard]] VideoTimingData knownTiming10240x4320at100HzVIC216();
[[nodiscard]] VideoTimingData knownTiming10240x4320at120HzVIC217();
// 4096x2160 at 100 and 120 Hz come after the 10240x4320 run, following their numbers rather than
// resolution order.
[[nodiscard]] VideoTimingData knownTiming4096x2160at100HzVIC218();
[[nodiscard]] VideoTimingData knownTiming4096x2160at120HzVIC219();
// These rows list 3840x2160 at 30, 25 and 24 Hz in falling rate, then one 4096x2160 row. Their
// names differ from the 3840x2160 VIC rows above by Hdmi, so the two sets are separate functions.
[[nodiscard]] VideoTimingData knownTiming3840x2160at30HzHdmiVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at25HzHdmiVIC();
[[nodiscard]] VideoTimingData knownTiming3840x2160at24HzHdmiVIC();
[[nodiscard]] VideoTimingData knownTiming4096x2160at24HzSMPTEHdmiVIC();
// clang-format on

} // namespace qx::sys
