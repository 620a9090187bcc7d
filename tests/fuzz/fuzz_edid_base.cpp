// EDID base block as a monitor or an EDID file supplies it: every reader, the repairs, and
// detailed timings that re-encode to the same timing.

#include "core/sys/display/EdidConstants.h"
#include "core/sys/display/EdidFeatureSupportParser.h"
#include "core/sys/display/EdidTimingDescriptor.h"
#include "core/sys/display/EdidVideoInputDefinitionParser.h"
#include "core/sys/display/EstablishedTimings.h"
#include "core/sys/display/Monitor.h"
#include "core/sys/display/RangeLimits.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/EdidTestImage.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/mtt/EdidBytes.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::sys::EDID;
using qx::sys::EDIDTimingDescriptor;
using qx::sys::VideoTiming;
namespace Tag = qx::sys::EdidConstants::MonitorDescriptor;

// Marked taken only when the input itself decodes as valid; the repairs work on a copy.
qx::fuzz::MainRoad repairedRoad("a valid EDID read and repaired");
qx::fuzz::MainRoad timingRoad("a detailed timing re-encoded alike");

// Calls every reader for its side effects only; results go to a discarded sink or are cast to
// void.
void ReadEverything(EDID const& edid) {
    std::ostringstream sink;
    (void)edid.isValid();
    (void)edid.getExpectedChecksum();
    (void)edid.isEdidBlockMapExtensionValid();
    (void)edid.getPhysicalDimension();
    (void)edid.getSerialNumber();
    (void)edid.isVideoInputDefinitionDigital();
    (void)edid.isVideoInputDefinitionDVI();
    sink << edid.getMonitorName() << edid.getMonitorSerial();
    for (std::string const& name : edid.getMonitorNameStrings()) {
        sink << name;
    }
    for (auto tag : {Tag::MonitorName, Tag::SerialNumber, Tag::AlphanumericText}) {
        for (std::string const& text : edid.getMonitorStrings(tag).getAllNonEmpty()) {
            sink << text;
        }
    }
    sink << edid.getMonitorType().toString() << edid.getMonitorId().toString();
    if (const qx::sys::RangeLimits* limits = edid.getMonitorRangeLimits()) {
        sink << limits->toString();
        (void)limits->isInRange(qx::sys::edidtest::timing1080p60());
    }
    sink << qx::sys::EdidVideoInputDefinition(edid.raw[qx::sys::edidtest::VIDEO_INPUT]).toString();
    // Offset 35 is where the EDID base block keeps its established-timings bytes.
    for (VideoTiming const& timing : qx::sys::estTimingsToVideoTimings(edid.raw.data() + 35)) {
        qx::sys::streamVideoTiming(sink, timing);
    }
}

// A detailed timing that the encoder takes must come back as the same timing.
void CheckDetailedTimings(EDID const& edid) {
    // The base block has four detailed descriptor slots; each one is decoded whatever it holds.
    for (std::size_t n = 0; n < 4; ++n) {
        const EDIDTimingDescriptor dtd = edid.getDetailedTimingDescriptor(n);
        (void)dtd.toString();
        const VideoTiming timing = qx::sys::videoTimingFrom(dtd);
        // Skipped when the decoded timing is invalid, when the descriptor is interlaced, or when
        // the encoder cannot represent the timing, since no exact round trip is expected for
        // those.
        if (!timing.isValid() || dtd.interlaced() ||
            !EDIDTimingDescriptor::canCreateDescriptorFromVideoTiming(timing)) {
            continue;
        }
        const VideoTiming again = qx::sys::videoTimingFrom(EDIDTimingDescriptor::createFromVideoTiming(timing));
        qx::fuzz::Check(again == timing, "detailed timing changed in a re-encoding");
        timingRoad.taken();
    }
}

// Takes the EDID by value, so the repairs never touch the caller's object.
void CheckRepairs(EDID edid) {
    edid.correctChecksums();
    qx::fuzz::Check(edid.isChecksumValid(), "checksums still wrong after correctChecksums");
    // Read after correctChecksums, so the check below covers only the later repairs.
    const std::uint64_t length = edid.getLength();
    edid.ensureMonitorNameDescriptorCorrectness();
    edid.removeUnsupportedDisplayModes();
    edid.ensureIsQxCompatible();
    qx::fuzz::Check(edid.isChecksumValid(), "base checksum wrong after ensureIsQxCompatible");
    edid.makeUniqueSerialNumber(5);
    qx::fuzz::Check(edid.isChecksumValid(), "base checksum wrong after makeUniqueSerialNumber");
    qx::fuzz::Check(edid.getLength() == length, "a repair changed the EDID length");
    // The repairs may write the checksum of an extension block that the count names but the
    // bytes do not hold; with every named block present, the bytes alone are the EDID.
    if ((std::size_t{edid.getExtensionCount()} + 1) * 128 <= length) {
        const std::vector<std::uint8_t> raw = edid.getRawData();
        qx::fuzz::Check(EDID(raw.data(), length) == edid, "EDID differs after copying its raw bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // MAX_LENGTH + 1 is still let through, so the refusal of oversized input is exercised.
    if (size > qx::sys::EdidConstants::MAX_LENGTH + 1) {
        return 0;
    }
    try {
        const EDID edid(data, size);
        qx::fuzz::Check(edid.getLength() == size, "EDID length differs from the bytes given");
        ReadEverything(edid);
        CheckDetailedTimings(edid);
        CheckRepairs(edid);
        if (edid.isValid()) {
            repairedRoad.taken();
        }
    } catch (std::runtime_error const&) {
        // The constructor may refuse only inputs shorter than one block or longer than MAX_LENGTH.
        qx::fuzz::Check(size < 128 || size > qx::sys::EdidConstants::MAX_LENGTH, "EDID of a valid length refused");
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // The "short" seed keeps the first 100 bytes of this block, so the refusal below one block is
    // covered.
    const auto monitor = qx::sys::edidtest::monitorBlock();
    return {
        {"monitor", Bytes(monitor.begin(), monitor.end())},
        {"pattern-1", qx::test::PatternEdid(1)},
        {"pattern-2", qx::test::PatternEdid(2, 9)},
        {"free-descriptor", qx::test::EdidWithFreeDescriptor(1)},
        {"short", Bytes(monitor.begin(), monitor.begin() + 100)},
    };
}
