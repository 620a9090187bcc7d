// The UPD store as a device holds it (records in a flash region of which a read takes 16 KiB,
// in 4 KiB chunks), edited by the setters and written back by DFU. The target keeps its own
// model of the region's records, built from the record format alone: the first write must
// be the records the input laid out plus the edits it asked for, no larger than the region
// (16 KiB, on device type 3 the flash descriptor's size when that is smaller), and what was
// written must read back to the same records.

#include "core/sys/usb/DeviceList.h"
#include "mtt/UpdData.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/NoFileReader.h"
#include "tests/support/SimDfuEngine.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using qx::fuzz::Bytes;
using qx::test::SimConfigRecord;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::vorn::qx3::mtt::upddata::UpdData;
namespace config = qx::qx3arc::config;

constexpr std::uint32_t TYPE3_CHIP = 0x8120;
constexpr std::uint32_t TYPE3_REGION = 0x3F8000;
// What a read takes back, and the flash descriptor's size unless the input gives one.
constexpr std::size_t READ_SIZE = 16384;
// On device type 3 a read asks for the fourth chunk only when its offset lies within the region.
constexpr std::uint32_t SMALLEST_READABLE_TYPE3_REGION = 12288;
constexpr std::uint8_t ERASED = 0xFF;
constexpr std::size_t HEADER = 4;

// Input flags.
constexpr std::uint8_t FLAG_TYPE3 = 1;
constexpr std::uint8_t FLAG_DESCRIPTOR_SIZE = 2; // a u32 region size follows

// The records of a region by tag, each tag's values in the order they lie.
using Records = std::map<std::uint16_t, std::vector<Bytes>>;

// Tags in the order the store writes them back, with the length each record is written at.
struct WrittenTag {
    std::uint16_t tag;
    std::size_t fixedLength; // 0: the value's length up to `longest`
    std::size_t longest;
};
constexpr WrittenTag WRITTEN_TAGS[] = {
    {config::tag_UpdUsbDeviceSerial, 0, 250}, {config::tag_UpdMacAddress0, 6, 6},
    {config::tag_UpdEdid, 0, 1026},           {config::tag_UpdGammaCurve, 1538, 1538},
    {config::tag_UpdApplicationKey, 2, 2},    {config::tag_UpdMacAddress1, 6, 6},
    {config::tag_UpdVendorVcp, 68, 68},
};

std::uint16_t Le16(Bytes const& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void PutLe16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The first 16 KiB of flash from the region's start: the input's bytes, then erased flash.
Bytes ReadBack(Bytes const& region) {
    Bytes image(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(std::min(region.size(), READ_SIZE)));
    image.resize(READ_SIZE, ERASED);
    return image;
}

// Each record: u16 tag, u16 length, the value, a zero byte after an odd length; tag 0 ends the
// list, and a value that reaches the image's last byte is not taken.
Records Decode(Bytes const& image) {
    Records records;
    for (std::size_t at = 0; at + HEADER < image.size();) {
        const std::uint16_t tag = Le16(image, at);
        if (tag == 0) {
            break;
        }
        const std::size_t length = Le16(image, at + 2);
        const std::size_t value = at + HEADER;
        if (value + length < image.size()) {
            records[tag].emplace_back(image.begin() + static_cast<std::ptrdiff_t>(value),
                                      image.begin() + static_cast<std::ptrdiff_t>(value + length));
        }
        at = value + length + length % 2;
    }
    return records;
}

// A MAC address tag whose first value is all zero (or empty) means no address: the whole tag goes.
void DropEmptyMacAddresses(Records& records) {
    for (const std::uint16_t tag : {config::tag_UpdMacAddress0, config::tag_UpdMacAddress1}) {
        const auto found = records.find(tag);
        if (found == records.end()) {
            continue;
        }
        const std::vector<Bytes>& values = found->second;
        if (values.empty() ||
            std::all_of(values.front().begin(), values.front().end(), [](std::uint8_t b) { return b == 0; })) {
            records.erase(found);
        }
    }
}

// What a read of the region puts into the store.
Records StoreRead(Bytes const& region) {
    Records records = Decode(ReadBack(region));
    DropEmptyMacAddresses(records);
    return records;
}

// The records a write lays down: the written tags alone, empty values left out, every value
// cut or zero-filled to its record's length.
Records AsWritten(Records const& store) {
    Records written;
    for (const WrittenTag& kind : WRITTEN_TAGS) {
        const auto found = store.find(kind.tag);
        if (found == store.end()) {
            continue;
        }
        for (Bytes value : found->second) {
            if (value.empty()) {
                continue;
            }
            value.resize(kind.fixedLength != 0 ? kind.fixedLength : std::min(value.size(), kind.longest), 0);
            written[kind.tag].push_back(value);
        }
    }
    return written;
}

Bytes Encode(Records const& store) {
    const Records written = AsWritten(store);
    Bytes bytes;
    for (const WrittenTag& kind : WRITTEN_TAGS) {
        const auto found = written.find(kind.tag);
        for (std::size_t i = 0; found != written.end() && i < found->second.size(); ++i) {
            const Bytes& value = found->second[i];
            PutLe16(bytes, kind.tag);
            PutLe16(bytes, static_cast<std::uint16_t>(value.size()));
            bytes.insert(bytes.end(), value.begin(), value.end());
            bytes.resize(bytes.size() + value.size() % 2, 0);
        }
    }
    bytes.resize(bytes.size() + HEADER, 0);
    return bytes;
}

enum Edit : std::uint8_t { EDID, SERIAL, MAC, KEY, VCP, ERASE_VCPS, EDITS };

// One edit as the input asks for it, applied to the store under test and to the model. A
// refused edit changes neither, and the store must refuse exactly what the model refuses.
class Editor {
public:
    Editor(UpdData& upd, Records& model) : m_upd(upd), m_model(model) {}

    void apply(qx::fuzz::Input& input) {
        switch (static_cast<Edit>(input.u8() % EDITS)) {
        case EDID: edid(input.take(input.u16() % 1100)); break;
        case SERIAL: {
            const Bytes text = input.take(input.u8());
            const std::uint16_t language = input.u16();
            serial(text, language, input.flag());
            break;
        }
        case MAC: {
            Bytes address = input.take(6);
            address.resize(6);
            mac(address, input.u8() % 3);
            break;
        }
        case KEY: key(input.u16()); break;
        case VCP: {
            const std::uint16_t code = input.u16();
            vcp(code, input.u16());
            break;
        }
        case ERASE_VCPS:
        default:
            expect([&] { m_upd.eraseVendorVcpData(); }, Bytes(68, 0), config::tag_UpdVendorVcp);
            break;
        }
    }

private:
    // `value` empty removes the tag; nullopt: the edit is refused.
    template <typename Call>
    void expect(Call&& call, std::optional<Bytes> const& value, std::uint16_t tag) {
        bool refused = false;
        try {
            call();
        } catch (std::exception const&) {
            refused = true;
        }
        qx::fuzz::Check(refused == !value.has_value(), std::string("UPD edit of tag ") + std::to_string(tag) +
                                                            (refused ? " refused" : " taken") + " against the format");
        if (value && value->empty()) {
            m_model.erase(tag);
        } else if (value) {
            m_model[tag] = {*value};
        }
    }

    void edid(Bytes const& edid) {
        std::optional<Bytes> value = Bytes{};
        if (edid.size() > 1024) {
            value.reset();
        } else if (!edid.empty()) {
            value = Bytes{0};
            value->insert(value->end(), edid.begin(), edid.end());
        }
        expect([&] { m_upd.setEdid(edid); }, value, config::tag_UpdEdid);
    }

    void serial(Bytes const& text, std::uint16_t language, bool windows) {
        const bool windowsRefuses =
            language != 0x409 || std::any_of(text.begin(), text.end(), [](auto c) { return c < 32 || c > 127 || c == ','; });
        std::optional<Bytes> value = Bytes{};
        if (text.size() > 123 || (!text.empty() && windows && windowsRefuses)) {
            value.reset();
        } else if (!text.empty()) {
            value = Bytes{0, 0};
            PutLe16(*value, language);
            for (const std::uint8_t c : text) {
                PutLe16(*value, c);
            }
        }
        expect([&] { m_upd.setUsbSerialString(std::wstring(text.begin(), text.end()), language, windows); }, value,
               config::tag_UpdUsbDeviceSerial);
    }

    void mac(Bytes const& address, int index) {
        expect([&] { m_upd.setMacAddr(address.data(), index); }, address,
               index != 0 ? config::tag_UpdMacAddress1 : config::tag_UpdMacAddress0);
    }

    void key(std::uint16_t key) {
        Bytes value;
        PutLe16(value, key);
        expect([&] { m_upd.setApplicationKey(key); }, value, config::tag_UpdApplicationKey);
    }

    // Position i of 32 u16 values holds code 0xE0 + i; bit i of the mask behind them marks it.
    void vcp(std::uint16_t code, std::uint16_t number) {
        std::optional<Bytes> value;
        if (code >= 0xE0 && code <= 0xFF) {
            const std::size_t i = code - 0xE0u;
            value = Bytes(68, 0);
            (*value)[2 * i] = static_cast<std::uint8_t>(number & 0xFF);
            (*value)[2 * i + 1] = static_cast<std::uint8_t>(number >> 8);
            (*value)[64 + i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
        }
        expect([&] { m_upd.setVendorVcp(code, number); }, value, config::tag_UpdVendorVcp);
    }

    UpdData& m_upd;
    Records& m_model;
};

struct Layout {
    bool type3 = false;
    std::uint32_t descriptorSize = READ_SIZE;
};

// A device in maintenance mode with the region holding `region` (the rest erased), taking
// DFU downloads on the same handle.
struct Device {
    Device(Bytes const& region, Layout layout) : dfu(std::make_shared<SimDfuEngine>()), sim(Options(layout), dfu) {
        sim.engine->writeFlash(layout.type3 ? TYPE3_REGION : UpdData::FIXED_ADDRESS, region);
    }

    static SimMaintenanceEngine::Options Options(Layout layout) {
        SimMaintenanceEngine::Options options;
        options.configSectionAddress = 0;
        options.updRegionSize = layout.descriptorSize;
        if (layout.type3) {
            options.chipNumber = TYPE3_CHIP;
            options.updRegionAddress = TYPE3_REGION;
        }
        return options;
    }

    // The bytes the store programs, or the text it refused with.
    struct Written {
        std::optional<Bytes> bytes;
        std::string refusal;
    };
    Written write(UpdData& upd) {
        qx::test::NoFileReader reader;
        try {
            if (!upd.write(sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, "")) {
                return {std::nullopt, "programming mode refused"};
            }
        } catch (std::runtime_error const& e) {
            return {std::nullopt, e.what()};
        }
        qx::fuzz::Check(dfu->images().size() == 1, "one UPD write sent " + std::to_string(dfu->images().size()) +
                                                       " images");
        return {dfu->image(), {}};
    }

    [[nodiscard]] bool askedForDescriptor() const {
        const std::vector<std::uint16_t> results = sim.engine->resultReads();
        return std::find(results.begin(), results.end(), 10) != results.end();
    }

    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
};

qx::fuzz::MainRoad readRoad("a read that succeeded and found an EDID");
qx::fuzz::MainRoad writeRoad("a write that was checked");
qx::fuzz::MainRoad refusalRoad("a store larger than its region refused with nothing sent");

std::string Describe(Bytes const& expected, Bytes const& got) {
    const auto difference = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
    return std::to_string(expected.size()) + " bytes expected, " + std::to_string(got.size()) +
           " written, first difference at " + std::to_string(difference.first - expected.begin());
}

// The store found an EDID: it must be the first EDID record's value without its leading byte.
void CheckEdid(UpdData& upd, Records const& model) {
    Bytes edid;
    try {
        upd.getEdid(edid);
    } catch (std::runtime_error const&) {
        return;
    }
    if (edid.empty()) {
        return;
    }
    const auto found = model.find(config::tag_UpdEdid);
    qx::fuzz::Check(found != model.end() && !found->second.front().empty() &&
                        Bytes(found->second.front().begin() + 1, found->second.front().end()) == edid,
                    "UPD EDID of " + std::to_string(edid.size()) + " bytes is not the region's EDID record");
    readRoad.taken();
}

// The region after the first write holds the records of the model's store, within what a read
// takes; a store that reads it back writes those records again, of which a MAC address of zeros
// alone reads as none.
void CheckReadBack(Bytes const& written, Records const& model, Layout layout) {
    qx::fuzz::Check(Decode(ReadBack(written)) == AsWritten(model),
                    "a written UPD store does not read back to its records");
    Device device(written, layout);
    UpdData upd(device.bus, device.sim.handle);
    upd.read();
    const Device::Written again = device.write(upd);
    qx::fuzz::Check(again.bytes.has_value(), "a written UPD store cannot be written back: " + again.refusal);
    const Bytes expected = Encode(StoreRead(written));
    qx::fuzz::Check(*again.bytes == expected, "UPD store read back: " + Describe(expected, *again.bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    Layout layout;
    const std::uint8_t flags = input.u8();
    layout.type3 = (flags & FLAG_TYPE3) != 0;
    if ((flags & FLAG_DESCRIPTOR_SIZE) != 0) {
        layout.descriptorSize = input.u32();
    }
    const Bytes editBytes = input.take(input.u16() % 2048);
    qx::fuzz::Input edits(editBytes.data(), editBytes.size());
    const Bytes region = input.rest();

    Device device(region, layout);
    UpdData upd(device.bus, device.sim.handle);
    const bool readable = !layout.type3 || layout.descriptorSize >= SMALLEST_READABLE_TYPE3_REGION;
    try {
        upd.read();
    } catch (std::runtime_error const& e) {
        qx::fuzz::Check(!readable && std::string(e.what()) == "ERROR: Tried to read outside upd data.",
                        std::string("UPD read refused: ") + e.what());
        return 0;
    }
    qx::fuzz::Check(readable, "UPD read of a type-3 region of " + std::to_string(layout.descriptorSize) +
                                  " bytes went past it");
    Records model = StoreRead(region);
    CheckEdid(upd, model);

    Editor editor(upd, model);
    for (std::size_t count = edits.u8() % 8; count > 0; --count) {
        editor.apply(edits);
    }

    const std::size_t limit = layout.type3 ? std::min<std::size_t>(layout.descriptorSize, READ_SIZE) : READ_SIZE;
    const Bytes expected = Encode(model);
    const std::size_t commandsBefore = device.sim.engine->commands().size();
    const Device::Written written = device.write(upd);
    qx::fuzz::Check(layout.type3 || !device.askedForDescriptor(), "a device of type 0 was asked for its flash descriptor");
    if (expected.size() > limit) {
        qx::fuzz::Check(!written.bytes && device.dfu->images().empty() &&
                            device.sim.engine->commands().size() == commandsBefore,
                        "UPD store of " + std::to_string(expected.size()) + " bytes sent into a region of " +
                            std::to_string(limit));
        qx::fuzz::Check(written.refusal == "ERROR: UPD data of " + std::to_string(expected.size()) +
                                               " bytes does not fit the " + std::to_string(limit) +
                                               "-byte UPD region; nothing was written",
                        "UPD store too large refused with: " + written.refusal);
        refusalRoad.taken();
        return 0;
    }
    qx::fuzz::Check(written.bytes.has_value(), "UPD store of " + std::to_string(expected.size()) +
                                                   " bytes into a region of " + std::to_string(limit) +
                                                   " not written: " + written.refusal);
    qx::fuzz::Check(*written.bytes == expected, "UPD store's first write: " + Describe(expected, *written.bytes));
    CheckReadBack(*written.bytes, model, layout);
    writeRoad.taken();
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Layout: flags (1 device type 3, 2 a u32 flash descriptor size follows), the size, u16
    // length of the edits, the edits, the region.
    auto seed = [](Layout layout, Bytes const& edits, Bytes const& region) {
        SeedWriter writer;
        const bool sized = layout.descriptorSize != READ_SIZE;
        writer.u8(static_cast<std::uint8_t>((layout.type3 ? FLAG_TYPE3 : 0) | (sized ? FLAG_DESCRIPTOR_SIZE : 0)));
        if (sized) {
            writer.u32(layout.descriptorSize);
        }
        return writer.u16(static_cast<std::uint16_t>(edits.size())).bytes(edits).bytes(region).done();
    };
    Bytes edidValue{0};
    const Bytes edid = qx::test::PatternEdid(2);
    edidValue.insert(edidValue.end(), edid.begin(), edid.end());
    const Bytes serial = {'A', 0, 'B', 0, 'C', 0};
    const Bytes region = qx::test::UpdRegionBytes({{config::tag_UpdUsbDeviceSerial, serial},
                                                   {config::tag_UpdEdid, edidValue},
                                                   {config::tag_UpdApplicationKey, {0x34, 0x12}},
                                                   {config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}}});
    const auto gammas = [](std::size_t count) {
        return qx::test::UpdRegionBytes(
            std::vector<SimConfigRecord>(count, SimConfigRecord{config::tag_UpdGammaCurve, {0}}));
    };
    const Bytes edits = SeedWriter()
                            .u8(5)
                            .u8(KEY).u16(0xBEEF)
                            .u8(VCP).u16(0xE3).u16(77)
                            .u8(MAC).bytes({9, 8, 7, 6, 5, 4}).u8(1)
                            .u8(SERIAL).u8(6).bytes({'S', 'N', '0', '0', '0', '1'}).u16(0x409).u8(1)
                            .u8(EDID).u16(128).bytes(qx::test::PatternEdid(1))
                            .done();
    const Layout type0{};
    // Eleven one-byte curves re-encode to 16,966 bytes, eight to 12,340.
    return {
        {"records", seed(type0, {}, region)},
        {"records-type3", seed({true}, {}, region)},
        {"edits", seed(type0, edits, region)},
        {"eleven-gamma", seed(type0, {}, gammas(11))},
        {"erased", seed(type0, edits, {})},
        {"eleven-gamma-type3-32k", seed({true, 32768}, {}, gammas(11))},
        {"eleven-gamma-type3-erased-descriptor", seed({true, 0xFFFFFFFF}, {}, gammas(11))},
        {"edits-type3-32k", seed({true, 32768}, edits, region)},
        {"eight-gamma-type3-one-byte-short", seed({true, 12339}, {}, gammas(8))},
        {"eight-gamma-type3-odd-size", seed({true, 12341}, {}, gammas(8))},
        {"eight-gamma-type0-small-descriptor", seed({false, 12288}, {}, gammas(8))},
        {"type3-below-the-read", seed({true, 12287}, edits, region)},
    };
}
