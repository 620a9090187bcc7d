// EDID generation from a monitor description: identity, blanking kind, screen size, tile
// and up to 80 display modes of any size. The image must be sound, and read back with the
// project's decoders it must give every mode that a block can carry (unless all seven
// extension blocks are used), no mode that was not asked for, in every detailed or
// DisplayID descriptor the timing of an asked-for mode, not one cut to its fields, and in
// DisplayID only modes that no VTB entry can carry or whose CVT timing is too large for a
// detailed timing descriptor.

#include "core/sys/display/DisplayMode.h"
#include "core/sys/display/EdidGeneration.h"
#include "core/sys/display/MonitorTileSpecification.h"
#include "core/sys/display/edid.h"
#include "tests/core/sys/display/EdidRoundTrip.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace CvtBlanking = qx::sys::CvtBlanking;
using qx::fuzz::Bytes;
using qx::sys::DisplayMode;
using qx::sys::EDID;
using qx::sys::MonitorTileSpecification;

constexpr std::size_t MAX_MODES = 80;

qx::fuzz::MainRoad generatedAndReadBack("an EDID generated and read back with its modes");

struct Request {
    qx::sys::display::MonitorId id;
    CvtBlanking::Enum blanking;
    qx::sys::geometry::Dimension_<int> sizeCm;
    MonitorTileSpecification tiles;
    DisplayMode preferred;
    std::vector<DisplayMode> modes;
};

std::string TextFrom(qx::fuzz::Input& input) {
    const Bytes bytes = input.take(input.u8() % 16);
    return std::string(bytes.begin(), bytes.end());
}

// Sizes and rates as 32-bit values, so that negative and oversized ones come too.
DisplayMode ModeFrom(qx::fuzz::Input& input) {
    DisplayMode mode;
    mode.width = static_cast<std::int32_t>(input.u32());
    mode.height = static_cast<std::int32_t>(input.u32());
    mode.refreshHz = static_cast<std::int32_t>(input.u16());
    mode.depth = input.u8();
    return mode;
}

MonitorTileSpecification TilesFrom(qx::fuzz::Input& input) {
    if (!input.flag()) {
        return qx::sys::NO_TILING_INFORMATION;
    }
    const int column = input.u8();
    const int row = input.u8();
    const int columns = input.u8();
    const int rows = input.u8();
    const int width = input.u16();
    const int height = input.u16();
    const std::string topology = "QXV_" + std::to_string(input.u16()) + "_" + std::to_string(input.u32());
    return MonitorTileSpecification({column, row}, {columns, rows}, {width, height}, topology, input.flag());
}

qx::sys::display::MonitorId IdFrom(qx::fuzz::Input& input) {
    const std::uint16_t vendor = input.u16();
    const std::uint16_t product = input.u16();
    const std::uint32_t serial = input.u32();
    const std::uint8_t week = input.u8();
    const auto year = static_cast<std::uint16_t>(1990 + input.u8());
    const std::string name = TextFrom(input);
    const std::string serialText = TextFrom(input);
    return qx::sys::display::MonitorId(qx::sys::display::MonitorType(vendor, product, name, {}), year, week, serial,
                                       serialText);
}

Request RequestFrom(qx::fuzz::Input& input) {
    const qx::sys::display::MonitorId id = IdFrom(input);
    const auto blanking = static_cast<CvtBlanking::Enum>(input.u8() % 3);
    const int widthCm = input.u8();
    const int heightCm = input.u8();
    const MonitorTileSpecification tiles = TilesFrom(input);
    const DisplayMode preferred = ModeFrom(input);
    std::vector<DisplayMode> modes(input.u8() % (MAX_MODES + 1));
    for (DisplayMode& mode : modes) {
        mode = ModeFrom(input);
    }
    return Request{id, blanking, {widthCm, heightCm}, tiles, preferred, modes};
}

void CheckImage(EDID const& edid) {
    qx::fuzz::Check(edid.getLength() <= 1024, "image longer than 1024 bytes");
    qx::fuzz::Check(edid.getLength() == 128u * (edid.getExtensionCount() + 1u), "length and extension count differ");
    // The identity comes from the input, so the monitor id itself may be one a reader refuses.
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    qx::fuzz::Check(std::equal(std::begin(header), std::end(header), edid.raw.begin()), "generated header is wrong");
    qx::fuzz::Check(edid.isChecksumValid(), "a generated block has a wrong checksum");
}

// The layout RequestFrom reads.
Bytes Encode(CvtBlanking::Enum blanking, DisplayMode const& preferred, std::vector<DisplayMode> const& modes,
             bool tiled = false) {
    qx::fuzz::SeedWriter w;
    w.u16(0x0443).u16(0x0A1F).u32(42).u8(10).u8(34);
    w.u8(9).text("GENERATED").u8(3).text("SN1");
    w.u8(static_cast<std::uint8_t>(blanking)).u8(60).u8(34);
    w.u8(tiled ? 1 : 0);
    if (tiled) {
        w.u8(1).u8(0).u8(2).u8(1).u16(1920).u16(2160).u16(1234).u32(56789).u8(0);
    }
    const auto mode = [&w](DisplayMode const& m) {
        w.u32(static_cast<std::uint32_t>(m.width)).u32(static_cast<std::uint32_t>(m.height));
        w.u16(static_cast<std::uint16_t>(m.refreshHz)).u8(static_cast<std::uint8_t>(m.depth));
    };
    mode(preferred);
    w.u8(static_cast<std::uint8_t>(modes.size()));
    for (DisplayMode const& m : modes) {
        mode(m);
    }
    return w.done();
}

DisplayMode Mode(int width, int height, int refreshHz) { return {width, height, 24, refreshHz, 0}; }

// One size at several rates.
std::vector<DisplayMode> Rates(int width, int height, std::vector<int> const& rates) {
    std::vector<DisplayMode> modes;
    for (int rate : rates) {
        modes.push_back(Mode(width, height, rate));
    }
    return modes;
}

std::vector<DisplayMode> Join(std::vector<DisplayMode> a, std::vector<DisplayMode> const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const Request r = RequestFrom(input);
    EDID edid;
    try {
        edid = EDID::create(r.id, r.modes, r.preferred, r.sizeCm, r.tiles, r.blanking);
    } catch (std::logic_error const&) {
        // Five DisplayID timings and a tile block overflow the section (length_error),
        // or the topology id's numbers do not convert.
        return 0;
    }
    CheckImage(edid);
    const qx::sys::edidtest::RoundTrip trip = qx::sys::edidtest::checkRoundTrip(edid, r.modes, r.preferred, r.blanking);
    qx::fuzz::Check(trip.passed(), "generated EDID does not read back as asked: " + trip.describe());
    if (trip.cameBack > 0) {
        generatedAndReadBack.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    const std::vector<DisplayMode> office{Mode(640, 480, 60), Mode(800, 600, 60), Mode(1024, 768, 60),
                                          Mode(1280, 720, 60), Mode(1280, 1024, 60), Mode(1920, 1080, 60)};
    std::vector<DisplayMode> many;
    for (int i = 0; i < 80; ++i) {
        many.push_back(Mode(1000 + 8 * i, 700 + 2 * i, 30 + i % 4));
    }
    return {
        {"tv-rates-normal", Encode(CvtBlanking::Normal, Mode(3840, 2160, 60),
                                   Join(office, Rates(3840, 2160, {24, 25, 30, 50, 60})))},
        {"gaming-rbv1", Encode(CvtBlanking::RBv1, Mode(2560, 1440, 144),
                               Join(office, Rates(2560, 1440, {60, 75, 120, 144, 165})))},
        {"reduced-only-fits-rbv1", Encode(CvtBlanking::RBv1, Mode(3440, 1440, 100),
                                          Join(Rates(3440, 1440, {50, 60, 100, 144}), {Mode(5120, 2880, 60)}))},
        {"displayid-rbv2", Encode(CvtBlanking::RBv2, Mode(7680, 4320, 60),
                                  Join(Rates(7680, 4320, {30, 60}), Rates(5120, 1440, {60, 120, 240})))},
        {"absurd-modes", Encode(CvtBlanking::Normal, Mode(0, 0, 0),
                                {Mode(1920, 1080, 0), Mode(-1920, 1080, 60), Mode(70000, 1080, 60),
                                 Mode(41634, 41634, 227), Mode(1600, -2126298559, 285), Mode(1004, 753, 60)})},
        {"tiled-half", Encode(CvtBlanking::RBv1, Mode(1920, 2160, 60), Rates(1920, 2160, {30, 60}), true)},
        {"image-full", Encode(CvtBlanking::Normal, Mode(1920, 1080, 60), many)},
    };
}
