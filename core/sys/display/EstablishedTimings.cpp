/*
 * Translates between the three established-timing bytes and known timings through one constant
 * table of byte, bit and timing triples. Reading visits all 24 bit positions and keeps each one
 * that is both listed and set. Writing finds the listed position of one timing and ORs its bit in.
 * Matching an arbitrary timing goes through MATCH_ORDER, which names the same 17 timings as the
 * bit table, so a match always has a bit to set.
 */
#include "core/sys/display/EstablishedTimings.h"

#include <optional>

namespace qx::sys {

namespace {

// Loop bounds for reading: 3 bytes of 8 bits give 24 positions, of which the table lists 17; the
// other 7 read as no timing.
constexpr int ESTABLISHED_BYTES = 3;
constexpr int BITS_PER_BYTE = 8;

struct EstablishedBit {
    int byte;
    int bit;
    knownTiming::Enum timing;
};

// Byte 2 lists only bit 7, so bits 0 to 6 of that byte are never read nor set.
constexpr EstablishedBit ESTABLISHED_BITS[] = {
    {0, 7, knownTiming::Timing720x400at70Hz},  {0, 6, knownTiming::Timing720x400at88Hz},
    {0, 5, knownTiming::Timing640x480at60Hz},  {0, 4, knownTiming::Timing640x480at67Hz},
    {0, 3, knownTiming::Timing640x480at72Hz},  {0, 2, knownTiming::Timing640x480at75Hz},
    {0, 1, knownTiming::Timing800x600at56Hz},  {0, 0, knownTiming::Timing800x600at60Hz},
    {1, 7, knownTiming::Timing800x600at72Hz},  {1, 6, knownTiming::Timing800x600at75Hz},
    {1, 5, knownTiming::Timing832x624at75Hz},  {1, 4, knownTiming::Timing1024x768at87Hz},
    {1, 3, knownTiming::Timing1024x768at60Hz}, {1, 2, knownTiming::Timing1024x768at70Hz},
    {1, 1, knownTiming::Timing1024x768at75Hz}, {1, 0, knownTiming::Timing1280x1024at75Hz},
    {2, 7, knownTiming::Timing1152x870at75Hz},
};

// The order in which a timing is matched against the known timings.
constexpr knownTiming::Enum MATCH_ORDER[] = {
    knownTiming::Timing640x480at60Hz,  knownTiming::Timing640x480at67Hz,   knownTiming::Timing640x480at72Hz,
    knownTiming::Timing640x480at75Hz,  knownTiming::Timing800x600at56Hz,   knownTiming::Timing800x600at60Hz,
    knownTiming::Timing800x600at72Hz,  knownTiming::Timing800x600at75Hz,   knownTiming::Timing1024x768at60Hz,
    knownTiming::Timing1024x768at70Hz, knownTiming::Timing1024x768at75Hz,  knownTiming::Timing1024x768at87Hz,
    knownTiming::Timing720x400at70Hz,  knownTiming::Timing720x400at88Hz,   knownTiming::Timing832x624at75Hz,
    knownTiming::Timing1152x870at75Hz, knownTiming::Timing1280x1024at75Hz,
};

// Linear search over the 17 entries. A timing absent from the table yields nullopt, which makes
// setEdidTimings change nothing.
std::optional<EstablishedBit> bitOf(knownTiming::Enum timing) {
    for (auto const& entry : ESTABLISHED_BITS) {
        if (entry.timing == timing) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<EstablishedBit> timingAt(int byte, int bit) {
    for (auto const& entry : ESTABLISHED_BITS) {
        if (entry.byte == byte && entry.bit == bit) {
            return entry;
        }
    }
    return std::nullopt;
}

// Bit 0 is the least significant: in 0x21 bits 5 and 0 are set.
bool isSet(const std::uint8_t* bytes, int byte, int bit) { return ((bytes[byte] >> bit) & 1) != 0; }

} // namespace

void setEdidTimings(std::uint8_t* establishedTimings, knownTiming::Enum timing) {
    const auto entry = bitOf(timing);
    if (establishedTimings != nullptr && entry) {
        // The OR keeps the other timings' bits; the cast narrows the promoted unsigned result back
        // to a byte.
        establishedTimings[entry->byte] =
            static_cast<std::uint8_t>(establishedTimings[entry->byte] | (1u << entry->bit));
    }
}

std::vector<VideoTiming> estTimingsToVideoTimings(const std::uint8_t* establishedTimings) {
    std::vector<VideoTiming> timings;
    if (establishedTimings == nullptr) {
        return timings;
    }
    // Within a byte the bits are visited from 0 upward, the reverse of the table's order, so byte
    // 0 = 0x21 yields 800x600 @ 60Hz before 640x480 @ 60Hz.
    for (int byte = 0; byte < ESTABLISHED_BYTES; ++byte) {
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
            const auto entry = timingAt(byte, bit);
            if (entry && isSet(establishedTimings, byte, bit)) {
                timings.push_back(getKnownTiming(entry->timing));
            }
        }
    }
    return timings;
}

bool addEstablishedTiming(VideoTiming const& timing, std::uint8_t* establishedTimings) {
    if (establishedTimings == nullptr) {
        return false;
    }
    // The first equal timing wins and only its bit is set; each candidate is built by
    // getKnownTiming and compared with VideoTiming's equality.
    for (const auto known : MATCH_ORDER) {
        if (getKnownTiming(known) == timing) {
            setEdidTimings(establishedTimings, known);
            return true;
        }
    }
    return false;
}

} // namespace qx::sys
