// Timings as text (the settings and command-line form "HT HA HB HS HBP HFP HNEG VT ... KHZ
// [FORMAT|NAME]") and as EDID codes: standard timing codes, 3-byte CVT codes, VICs and CVT
// requests of any size. Text that parses must print back to text that parses alike; a
// standard timing code must come back from the mode it names.

#include "core/sys/display/CvtDescriptor.h"
#include "core/sys/display/VideoTiming.h"
#include "core/sys/display/cvt.h"
#include "tests/fuzz/FuzzTarget.h"

#include <sstream>

namespace {

using qx::sys::CvtDescriptor;
using qx::sys::CvtMode;
using qx::sys::VideoFormat;
using qx::sys::VideoTiming;
namespace CvtBlanking = qx::sys::CvtBlanking;

// Reached only by a text that parses to a valid timing and reads back alike.
qx::fuzz::MainRoad textRoad("a valid timing text read back alike");
qx::fuzz::MainRoad standardRoad("a standard timing code made again from its mode");
qx::fuzz::MainRoad cvtRoad("a CVT code that named modes");

// Prints the seven axis fields in text order (total, active, border, sync width, back porch, front
// porch, negative sync); the front porch goes through std::uint16_t and the sync flag prints as 1
// or 0.
std::string TextOf(qx::sys::Axis const& axis) {
    std::ostringstream text;
    text << axis.total << ' ' << axis.active << ' ' << axis.border << ' ' << axis.syncWidth << ' ' << axis.backPorch
         << ' ' << static_cast<std::uint16_t>(axis.frontPorch) << ' ' << (axis.negativeSync ? 1 : 0);
    return text.str();
}

// The horizontal axis, the vertical axis, the clock in kHz and the format: sixteen fields, in the
// order the text constructor reads them.
std::string TextOf(VideoTiming const& timing) {
    std::ostringstream text;
    text << TextOf(timing.horizontal) << ' ' << TextOf(timing.vertical) << ' ' << timing.pixelClockKHz << ' '
         << timing.format;
    return text.str();
}

// Both stream printers only run for crashes. The reprinted text must parse to an equal timing,
// with the format compared on its own as well. Invalid timings must also round trip; only valid
// ones count for textRoad.
void CheckText(std::string const& text) {
    const VideoTiming timing(text);
    std::ostringstream sink;
    sink << timing;
    qx::sys::streamVideoTiming(sink, timing);
    (void)timing.blanking();
    (void)qx::sys::getVideoIdentificationCode(timing);
    const VideoTiming again(TextOf(timing));
    qx::fuzz::Check(again == timing && again.format == timing.format, "timing text does not read back alike");
    if (timing.isValid()) {
        textRoad.taken();
    }
}

// Every code is converted, but only valid codes are decoded to width, height and refresh and
// encoded again with normal blanking. When that encoding reports failure nothing is compared.
void CheckStandardTiming(std::uint16_t code) {
    (void)qx::sys::stdTimingToVideoTiming(code);
    if (!qx::sys::isStdTimingValid(code)) {
        return;
    }
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t refreshHz = 0;
    qx::sys::stdTimingToWHF(code, width, height, refreshHz);
    std::uint16_t again = 0;
    if (CvtMode{width, height, refreshHz, CvtBlanking::Normal}.toStandardTiming(again)) {
        qx::fuzz::Check(again == code, "standard timing code differs after a round trip");
        standardRoad.taken();
    }
}

// When fewer than three bytes are given, the rest keep the default-constructed descriptor's bytes;
// the static_assert keeps the copy within the descriptor.
void CheckCvtCode(qx::fuzz::Bytes const& bytes) {
    CvtDescriptor descriptor;
    static_assert(sizeof descriptor == 3);
    if (!bytes.empty()) {
        std::memcpy(&descriptor, bytes.data(), std::min(bytes.size(), sizeof descriptor));
    }
    const std::vector<CvtMode> modes = descriptor.getCvtModes();
    for (CvtMode const& mode : modes) {
        (void)CvtDescriptor::IsValid(mode);
        (void)VideoTiming(mode, VideoFormat::RGB444);
    }
    if (!modes.empty()) {
        cvtRoad.taken();
    }
}

} // namespace

// Reads in order: u16 standard code, three CVT bytes, VIC, format flag, u32 width, u32 height, u16
// refresh, blanking byte (mod 3), then the rest as timing text; the seeds write the same order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    CheckStandardTiming(input.u16());
    CheckCvtCode(input.take(3));
    (void)VideoTiming(input.u8(), input.flag() ? VideoFormat::YUV420 : VideoFormat::RGB444);
    // A braced list reads its fields left to right. A u32 above 0x7FFFFFFF becomes a negative
    // width or height here, and the next constructor gets the same fields cut to 16 bits.
    const CvtMode request{static_cast<std::int32_t>(input.u32()), static_cast<std::int32_t>(input.u32()),
                          static_cast<std::int32_t>(input.u16()), static_cast<CvtBlanking::Enum>(input.u8() % 3)};
    (void)VideoTiming(request, VideoFormat::RGB444);
    (void)VideoTiming(static_cast<std::uint16_t>(request.width), static_cast<std::uint16_t>(request.height),
                      static_cast<std::uint16_t>(request.refreshHz), VideoFormat::RGB444);
    CheckText(input.restAsText());
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Header fields in the order the target reads them, then a timing text.
    auto seed = [](std::uint16_t standardCode, std::uint8_t vic, CvtMode const& mode, VideoTiming const& timing) {
        // Three descriptor bytes copied from a CVT descriptor built from the mode, so the seed's
        // CVT code names that mode.
        CvtDescriptor cvt(mode);
        Bytes cvtBytes(3);
        std::memcpy(cvtBytes.data(), &cvt, 3);
        return SeedWriter()
            .u16(standardCode)
            .bytes(cvtBytes)
            .u8(vic)
            .u8(0)
            .u32(static_cast<std::uint32_t>(mode.width))
            .u32(static_cast<std::uint32_t>(mode.height))
            .u16(static_cast<std::uint16_t>(mode.refreshHz))
            .u8(static_cast<std::uint8_t>(mode.blanking))
            .text(TextOf(timing) + " NAME")
            .done();
    };
    // The 1080p seed takes its standard code from toStandardTiming, so CheckStandardTiming sees a
    // code made from a known mode; the text ends in " NAME" to reach the optional last field.
    const CvtMode fhd{1920, 1080, 60, CvtBlanking::Normal};
    const CvtMode qhd{2560, 1440, 60, CvtBlanking::RBv1};
    std::uint16_t fhdCode = 0;
    (void)fhd.toStandardTiming(fhdCode);
    return {
        {"1080p60", seed(fhdCode, 16, fhd, VideoTiming(1920, 1080, 60, VideoFormat::RGB444))},
        {"1440p60-reduced", seed(0x0101, 97, qhd, VideoTiming(qhd, VideoFormat::YUV420))},
        {"vic-4", seed(0x0101, 4, fhd, VideoTiming(4, VideoFormat::RGB444))},
    };
}
