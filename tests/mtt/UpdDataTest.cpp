/*
 * Tests UpdData, the store of UPD records, against one simulated device that answers both
 * maintenance commands and DFU requests. read() fills the store from the region through command-8
 * chunk reads. These are checked with flashReads(). Writing encodes the store and programs it
 * through the DFU engine, whose image is compared with UpdRegionBytes. Most tests call read()
 * first and then check what a write produces, so they show which records the decoding keeps,
 * drops, cuts or reorders. Failed reads and refused writes must leave the store as it was and must
 * keep commands and images from the device.
 */
#include "mtt/UpdData.h"

#include "core/sys/usb/DeviceList.h"
#include "mtt/EdidUtils.h"
#include "mtt/Labels.h"
#include "mtt/RawFlashReader.h"
#include "tests/mtt/EdidBytes.h"
#include "tests/mtt/GammaCsv.h"
#include "tests/mtt/SimulatedMttDevice.h"
#include "tests/support/NoFileReader.h"
#include "tests/support/SimDfuEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt::upddata {
namespace {

using qx::test::Bytes;
using qx::test::Csv;
using qx::test::CurveValue;
using qx::test::ErrorText;
using qx::test::SimConfigRecord;
using qx::test::SimDfuEngine;
using qx::test::SimMaintenanceEngine;
using qx::test::NoFileReader;
using qx::test::UpdRegionBytes;
using FlashRead = SimMaintenanceEngine::FlashRead;
namespace config = qx::qx3arc::config;

constexpr int IO_ERROR = -1; // LIBUSB_ERROR_IO
constexpr int STALL = -9;    // LIBUSB_ERROR_PIPE
// Chip number that makes the simulator a device type 3, which reads the flash descriptor.
constexpr std::uint32_t TYPE3_CHIP = 0x8120;
constexpr std::uint32_t TYPE3_REGION = 0x3F8000;

Bytes Filled(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Values wrap modulo 256, so long fills still vary from byte to byte.
        bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    }
    return bytes;
}

Bytes Edid(std::size_t blocks) {
    return qx::test::PatternEdid(blocks);
}

// Returns `prefix` followed by `rest`. Used mostly to put the leading 0 byte in front of an EDID
// value.
Bytes Prefixed(std::initializer_list<std::uint8_t> prefix, const Bytes& rest) {
    Bytes value(prefix);
    value.insert(value.end(), rest.begin(), rest.end());
    return value;
}

// One device that answers the maintenance commands and the DFU requests on one handle.
struct Rig {
    // The DFU engine is the fallback of the maintenance engine, so one handle answers both kinds
    // of request. With `withHandle` false, UpdData is built with a null handle. Members are
    // initialized in declaration order, so `dfu` must come before `sim`, and `bus` and `sim`
    // before `upd`.
    explicit Rig(SimMaintenanceEngine::Options options = {}, bool withHandle = true)
        : dfu(std::make_shared<SimDfuEngine>()), sim(std::move(options), dfu),
          upd(bus, withHandle ? sim.handle : nullptr) {}

    // What the store programs into the region.
    Bytes written() {
        // A failed write is reported by the EXPECT but does not stop the test. The image returned
        // then is whatever the DFU engine holds.
        EXPECT_TRUE(upd.write(sim.handle, reader, qx::sys::usb::lookupUsbDeviceHandle, ""));
        return dfu->image();
    }

    std::shared_ptr<SimDfuEngine> dfu;
    qx::test::SimulatedMttDevice sim;
    qx::test::SimUsbBus bus;
    NoFileReader reader;
    UpdData upd;
};

SimMaintenanceEngine::Options WithRegion(std::vector<SimConfigRecord> records) {
    SimMaintenanceEngine::Options options;
    options.updRecords = std::move(records);
    return options;
}

// A device type 3 whose flash descriptor names a region of 12 KiB at TYPE3_REGION, which
// holds an application key.
SimMaintenanceEngine::Options Type3KeyRegion() {
    // The key value {0x34, 0x12} is the little-endian form of the 0x1234 that later tests set
    // through setApplicationKey.
    SimMaintenanceEngine::Options options = WithRegion({{config::tag_UpdApplicationKey, {0x34, 0x12}}});
    options.chipNumber = TYPE3_CHIP;
    options.updRegionAddress = TYPE3_REGION;
    options.updRegionSize = 12288;
    return options;
}

// Each chunk of 4096 bytes in two reads whose answers fit a result transfer of at most
// 4096 bytes, header included.
std::vector<FlashRead> ChunkReads(std::uint32_t start) {
    std::vector<FlashRead> reads;
    // Four chunks cover the 16 KiB region. Each one is read as 4092 bytes plus the 4 bytes that
    // did not fit the result transfer.
    for (std::uint32_t k = 0; k < 4; ++k) {
        reads.push_back({start + 4096 * k, 4092});
        reads.push_back({start + 4096 * k + 4092, 4});
    }
    return reads;
}

// Records cross chunk ends here (EDID and two curves exceed 4096 bytes), an odd EDID
// value carries a pad byte, a short vendor VCP value is padded, an unknown tag and an
// all-zero second MAC address are dropped.
TEST(UpdDataTest, ReadsTheRegionAndWritesItsKnownRecordsBack) {
    const Bytes serial{0, 0, 0x09, 0x04, 'A', 0, 'B', 0};
    const Bytes mac0{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    const Bytes edid = Prefixed({0}, Edid(8));
    const Bytes curve3 = CurveValue(3);
    const Bytes curve0 = CurveValue(0);
    // Region order differs from write order: the write puts serial, MAC 0, EDID, curves, key and
    // VCP in that order, and keeps the two curves in their read order.
    Rig rig(WithRegion({{config::tag_UpdVendorVcp, {1, 2, 3, 4}},
                        {0x815, {9, 9, 9}},
                        {config::tag_UpdMacAddress1, Bytes(6, 0)},
                        {config::tag_UpdGammaCurve, curve3},
                        {config::tag_UpdEdid, edid},
                        {config::tag_UpdGammaCurve, curve0},
                        {config::tag_UpdMacAddress0, mac0},
                        {config::tag_UpdUsbDeviceSerial, serial},
                        {config::tag_UpdApplicationKey, {0x34, 0x12}}}));

    rig.upd.read();

    EXPECT_EQ(rig.sim.engine->flashReads(), ChunkReads(0xFF0000));
    // The 4-byte VCP value is padded with zeros to 68 bytes.
    Bytes vcp(68, 0);
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, vcp.begin());
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdUsbDeviceSerial, serial},
                                             {config::tag_UpdMacAddress0, mac0},
                                             {config::tag_UpdEdid, edid},
                                             {config::tag_UpdGammaCurve, curve3},
                                             {config::tag_UpdGammaCurve, curve0},
                                             {config::tag_UpdApplicationKey, {0x34, 0x12}},
                                             {config::tag_UpdVendorVcp, vcp}}));
    Bytes got;
    rig.upd.getEdid(got);
    EXPECT_EQ(got, Edid(8));
}

// A length field that understated the value would make the device misread every later record.
TEST(UpdDataTest, ValuesLongerThanTheirRecordAreCutToIt) {
    const Bytes serial = Filled(261, 1);
    const Bytes edid = Filled(1031, 2);
    Rig rig(WithRegion({{config::tag_UpdUsbDeviceSerial, serial},
                        {config::tag_UpdEdid, edid},
                        {config::tag_UpdApplicationKey, {1, 2, 3}}}));
    rig.upd.read();
    // The serial is cut from 261 to 250 bytes, the EDID from 1031 to 1026 and the key from 3 to 2.
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdUsbDeviceSerial, Bytes(serial.begin(), serial.begin() + 250)},
                                             {config::tag_UpdEdid, Bytes(edid.begin(), edid.begin() + 1026)},
                                             {config::tag_UpdApplicationKey, {1, 2}}}));
}

TEST(UpdDataTest, RegionsWithoutUsableRecordsDecodeToAnEmptyStore) {
    const Bytes terminator(4, 0);
    // A record header of tag bytes 0x15 0x05 and length REGION_SIZE - 4 whose value runs to the
    // region's last byte, leaving no room for a terminator.
    Bytes lastByte(UpdData::REGION_SIZE, 0);
    lastByte[0] = 0x15;
    lastByte[1] = 0x05;
    lastByte[2] = static_cast<std::uint8_t>(UpdData::REGION_SIZE - 4);
    lastByte[3] = static_cast<std::uint8_t>((UpdData::REGION_SIZE - 4) >> 8);
    struct Case {
        const char* name;
        Bytes region;
    };
    const std::vector<Case> cases{
        {"erased flash", {}},
        {"terminator first", Prefixed({0, 0, 2, 0, 0x34, 0x12}, UpdRegionBytes({{config::tag_UpdApplicationKey, {1, 2}}}))},
        {"value ending on the region's last byte", lastByte},
        {"all-zero first MAC address", UpdRegionBytes({{config::tag_UpdMacAddress0, Bytes(6, 0)},
                                                       {config::tag_UpdMacAddress0, {1, 2, 3, 4, 5, 6}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.sim.engine->writeFlash(0xFF0000, c.region);
        // The key is set before the read, and the write holds only the terminator afterwards, so
        // read replaced the store instead of merging into it.
        rig.upd.setApplicationKey(7);
        rig.upd.read();
        EXPECT_EQ(rig.written(), terminator);
    }
}

// Each chunk ends 4 bytes after what one result transfer carries; those bytes must come
// from the device like the rest, or every record that crosses them is corrupted. Ten
// curves of patterned values cover all three chunk ends.
TEST(UpdDataTest, EveryByteOfEveryChunkComesFromTheDevice) {
    std::vector<SimConfigRecord> curves;
    for (std::uint8_t i = 0; i < 10; ++i) {
        // Ten records of 1538 + 4 bytes reach past 15,000 bytes, crossing the chunk ends at 4096,
        // 8192 and 12288.
        curves.push_back({config::tag_UpdGammaCurve, Filled(1538, static_cast<std::uint8_t>(0x11 + i))});
    }
    Rig rig(WithRegion(curves));
    rig.upd.read();
    EXPECT_EQ(rig.sim.engine->flashReads(), ChunkReads(0xFF0000));
    for (const qx::test::SimSetup& setup : rig.sim.device->controlSetups()) {
        // No control transfer may ask for more data than the simulated device takes.
        EXPECT_LE(setup.wLength, qx::test::MAX_CONTROL_DATA);
    }
    EXPECT_EQ(rig.written(), UpdRegionBytes(curves));
}

// The first piece of a chunk decides where all of it is read: a chunk never joins bytes of
// the two regions. The alternate region holds other records, so a mixed chunk would show.
TEST(UpdDataTest, ChunksRefusedAtTheFixedAddressAreReadAtTheAlternateOne) {
    std::vector<SimConfigRecord> fixed;
    std::vector<SimConfigRecord> alternate;
    for (std::uint8_t i = 0; i < 10; ++i) {
        fixed.push_back({config::tag_UpdGammaCurve, Filled(1538, static_cast<std::uint8_t>(0x11 + i))});
        alternate.push_back({config::tag_UpdGammaCurve, Filled(1538, static_cast<std::uint8_t>(0x91 + i))});
    }
    const Bytes fixedRegion = UpdRegionBytes(fixed);
    const Bytes alternateRegion = UpdRegionBytes(alternate);

    Rig rig(WithRegion(fixed));
    rig.sim.engine->writeFlash(UpdData::ALTERNATE_ADDRESS, alternateRegion);
    // Command 3 is the first piece of the second chunk. Its refusal moves the whole chunk, both
    // pieces, to ALTERNATE_ADDRESS + 0x1000.
    rig.sim.engine->failCommand(3, STALL);
    rig.upd.read();
    EXPECT_EQ(rig.sim.engine->flashReads(),
              (std::vector<FlashRead>{{0xFF0000, 4092},
                                      {0xFF0FFC, 4},
                                      {0x7F1000, 4092},
                                      {0x7F1FFC, 4},
                                      {0xFF2000, 4092},
                                      {0xFF2FFC, 4},
                                      {0xFF3000, 4092},
                                      {0xFF3FFC, 4}}));
    // The expected image is chunk 0 from the fixed region, chunk 1 from the alternate region and
    // the rest from the fixed region.
    Bytes image(fixedRegion.begin(), fixedRegion.begin() + 4096);
    image.insert(image.end(), alternateRegion.begin() + 4096, alternateRegion.begin() + 8192);
    image.insert(image.end(), fixedRegion.begin() + 8192, fixedRegion.end());
    EXPECT_EQ(rig.written(), image);

    // Once the first piece went to one address, a refusal of a later one is not moved.
    Rig laterRefused(WithRegion(fixed));
    // Command 2 is the second piece of chunk 0, whose first piece was already read at the fixed
    // address, so the read fails instead of moving.
    laterRefused.sim.engine->failCommand(2, STALL);
    EXPECT_EQ(ErrorText([&] { laterRefused.upd.read(); }), labels::ErrorMsgUsbSendCmdFailed);
    EXPECT_EQ(laterRefused.sim.engine->flashReads(), (std::vector<FlashRead>{{0xFF0000, 4092}}));

    Rig movedThenRefused(WithRegion(fixed));
    // Command 1 is refused at the fixed address and the chunk moves to 0x7F0000. There its second
    // piece, command 3, is refused, which ends the read.
    movedThenRefused.sim.engine->failCommand(1, STALL).failCommand(3, STALL);
    EXPECT_EQ(ErrorText([&] { movedThenRefused.upd.read(); }), labels::ErrorMsgUsbSendCmdFailed);
    EXPECT_EQ(movedThenRefused.sim.engine->flashReads(), (std::vector<FlashRead>{{0x7F0000, 4092}}));

    Rig refused;
    // With both the fixed and the alternate first piece refused, the read fails.
    refused.sim.engine->failCommand(1, IO_ERROR).failCommand(2, STALL);
    EXPECT_EQ(ErrorText([&] { refused.upd.read(); }), labels::ErrorMsgUsbSendCmdFailed);
}

TEST(UpdDataTest, DeviceType3ReadsWhereTheFlashDescriptorSays) {
    SimMaintenanceEngine::Options options = Type3KeyRegion();
    Rig rig(options);
    rig.upd.read();
    // A descriptor of 12288 bytes still has the read take four chunks of 4096 starting at
    // TYPE3_REGION.
    EXPECT_EQ(rig.sim.engine->flashReads(), ChunkReads(TYPE3_REGION));
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdApplicationKey, {0x34, 0x12}}}));

    options.updRegionSize = 12287;
    Rig smaller(options);
    EXPECT_EQ(ErrorText([&] { smaller.upd.read(); }), "ERROR: Tried to read outside upd data.");
    // With a descriptor of 12287 bytes, the read stops with an error after six reads, that is
    // three chunks.
    EXPECT_EQ(smaller.sim.engine->flashReads().size(), 6U);

    Rig noDescriptor(options);
    noDescriptor.sim.engine->failResult(2, IO_ERROR); // the first read after the OTP information
    EXPECT_EQ(ErrorText([&] { noDescriptor.upd.read(); }), labels::ErrorMsgUsbGetResultFailed);

    // A refused request still has its answer read; the device answers it with the bytes of
    // the request before it, which are never taken for this one.
    options.updRegionSize = 12288;
    Rig refusedPiece(options);
    refusedPiece.sim.engine->failCommand(2, STALL);
    EXPECT_EQ(ErrorText([&] { refusedPiece.upd.read(); }), labels::ErrorMsgUsbGetResultFailed);
    // Results 4 and 10 are read first, then result 8 twice. The second result 8 belongs to the
    // refused command and is not taken.
    EXPECT_EQ(refusedPiece.sim.engine->resultReads(), (std::vector<std::uint16_t>{4, 10, 8, 8}));

    // A descriptor cut before its size field would give the region a size of 0.
    Rig cutDescriptor(options);
    // The descriptor answer is cut to 8 bytes, short of the 12 needed. The read fails before any
    // flash is read.
    cutDescriptor.sim.engine->failResult(2, 8);
    EXPECT_EQ(ErrorText([&] { cutDescriptor.upd.read(); }),
              std::string(labels::ErrorMsgUsbGetResultFailed) + ": 8 bytes received, at least 12 needed");
    EXPECT_TRUE(cutDescriptor.sim.engine->flashReads().empty());
}

// Every failed read leaves the store as it was: the key set before is still written.
TEST(UpdDataTest, AnswersThatDoNotMatchTheRequestEndTheRead) {
    using Change = std::function<void(SimMaintenanceEngine&)>;
    struct Case {
        const char* name;
        Change change;
        std::string error;
    };
    // Answers that arrive but do not match the request end with this message rather than a USB
    // failure.
    const std::string tooOld = "ERROR: Device firmware is too old for this tool to read UPD";
    const std::vector<Case> cases{
        {"read fails", [](auto& e) { e.failFlashRead(2, IO_ERROR); }, labels::ErrorMsgUsbGetResultFailed},
        {"answer cut", [](auto& e) { e.failFlashRead(3, 1000); }, tooOld},
        {"fewer bytes than the chunk, length field agreeing",
         [](auto& e) {
             e.rewriteAnswers([](std::uint16_t id, Bytes& block) {
                 if (id == 8) {
                     // 2048 bytes of payload plus the 4-byte header, with the length field set to
                     // 0x0800 = 2048 to agree, still fewer than the 4092 asked for.
                     block.resize(2052);
                     block[2] = 0x00;
                     block[3] = 0x08;
                 }
             });
         },
         tooOld},
        {"length field above the bytes sent", [](auto& e) {
             e.rewriteAnswers([](std::uint16_t id, Bytes& block) {
                 if (id == 8) {
                     // Keeps the header's length of 4092 but sends only 100 bytes.
                     block.resize(100);
                 }
             });
         },
         tooOld},
        {"another result", [](auto& e) { e.rewriteAnswers([](std::uint16_t, Bytes& block) { block[0] = 3; }); },
         tooOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(WithRegion({{config::tag_UpdApplicationKey, {1, 2}}}));
        rig.upd.setApplicationKey(0x1234);
        c.change(*rig.sim.engine);
        EXPECT_EQ(ErrorText([&] { rig.upd.read(); }), c.error);
        // The key set before the failed read is still written, so the store was not touched.
        EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdApplicationKey, {0x34, 0x12}}}));
    }
}

// Both readers of command 8 take the same answers and refuse the same ones. Ten curves cover
// every chunk end, so a byte taken from anywhere but the answer shows in what is written back.
TEST(UpdDataTest, ChunkAnswersAreJudgedAsTheRawFlashReaderJudgesThem) {
    const auto setLength = [](Bytes& block, unsigned length) {
        block[2] = static_cast<std::uint8_t>(length);
        block[3] = static_cast<std::uint8_t>(length >> 8);
    };
    // The length field is bytes 2 and 3 of the answer, little-endian.
    const auto length = [](const Bytes& block) { return static_cast<unsigned>(block[2] | block[3] << 8); };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> rewrite;
        bool taken;
    };
    const std::vector<Case> cases{
        {"as asked", [](Bytes&) {}, true},
        {"length field naming a whole page", [&](Bytes& b) { setLength(b, 4096); }, true},
        {"more bytes than asked, length field saying so",
         [&](Bytes& b) {
             setLength(b, length(b) + 8);
             b.insert(b.end(), 8, 0xA5);
         },
         true},
        {"length field one short", [&](Bytes& b) { setLength(b, length(b) - 1); }, false},
        {"last byte missing", [](Bytes& b) { b.pop_back(); }, false},
        {"header alone, length field naming a whole page",
         [&](Bytes& b) {
             b.resize(4);
             setLength(b, 4096);
         },
         false},
        {"another result", [](Bytes& b) { b[0] = 3; }, false},
    };
    std::vector<SimConfigRecord> curves;
    for (std::uint8_t i = 0; i < 10; ++i) {
        curves.push_back({config::tag_UpdGammaCurve, Filled(1538, static_cast<std::uint8_t>(0x21 + i))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(WithRegion(curves));
        rig.sim.engine->rewriteAnswers([&c](std::uint16_t id, Bytes& block) {
            if (id == 8) {
                c.rewrite(block);
            }
        });
        const auto raw = RawFlashReader::Create(rig.sim.handle);
        // The simulator's flash, read directly, is what an accepted raw read must return.
        const Bytes flash = rig.sim.engine->readFlash(UpdData::FIXED_ADDRESS, UpdData::REGION_SIZE);
        if (c.taken) {
            EXPECT_EQ(raw->readRawFlashData(UpdData::FIXED_ADDRESS, UpdData::REGION_SIZE), flash);
            EXPECT_NO_THROW(rig.upd.read());
            EXPECT_EQ(rig.written(), UpdRegionBytes(curves));
            continue;
        }
        // rfind at position 0 checks that the raw reader's error starts with this prefix.
        EXPECT_EQ(ErrorText([&] { return raw->readRawFlashData(UpdData::FIXED_ADDRESS, UpdData::REGION_SIZE); })
                      .rfind("ERROR: Flash read of 4092 bytes at 0x00FF0000 answered ", 0),
                  0U);
        EXPECT_EQ(ErrorText([&] { rig.upd.read(); }), "ERROR: Device firmware is too old for this tool to read UPD");
    }
}

// Records re-encode at their fixed lengths: a one-byte gamma value read from the region is
// written back as 1538 bytes, so a region that was read whole can encode larger than it. The
// region is what read takes back, 16 KiB; on device type 3 the flash descriptor may make it
// smaller, never larger, and other types never ask for the descriptor.
TEST(UpdDataTest, AStoreThatEncodesLargerThanTheRegionIsNeverWritten) {
    // Builds `gammaRecords` one-byte curves and, if `edidValue` is above 0, an EDID of that many
    // bytes.
    const auto region = [](std::size_t gammaRecords, std::size_t edidValue) {
        std::vector<SimConfigRecord> records(gammaRecords, SimConfigRecord{config::tag_UpdGammaCurve, {0}});
        if (edidValue > 0) {
            records.push_back({config::tag_UpdEdid, Bytes(edidValue, 0x5A)});
        }
        return records;
    };
    struct Case {
        const char* name;
        std::vector<SimConfigRecord> records;
        bool type3;
        std::uint32_t descriptorSize; // what result 10 says, asked for or not
        std::size_t encoded;
        std::uint32_t refusedRegion; // 0: written
    };
    // Ten curves and the terminator take 15,424 bytes; a 956-byte value fills the rest
    // exactly. Eight curves and the terminator take 12,340 bytes.
    const std::vector<Case> cases{
        {"eleven one-byte curves", region(11, 0), false, 0x4000, 16966, 16384},
        {"one byte over", region(10, 957), false, 0x4000, 16386, 16384},
        {"exactly the region", region(10, 956), false, 0x4000, 16384, 0},
        {"type 0, descriptor of 12,288 not asked for", region(8, 0), false, 12288, 12340, 0},
        {"type 0, descriptor of 12,288, eleven curves", region(11, 0), false, 12288, 16966, 16384},
        {"type 3, eight curves into 12,288 bytes", region(8, 0), true, 12288, 12340, 12288},
        {"type 3, eight curves into 12,339 bytes", region(8, 0), true, 12339, 12340, 12339},
        {"type 3, eight curves into 12,340 bytes", region(8, 0), true, 12340, 12340, 0},
        {"type 3, descriptor of 32,768, eleven curves", region(11, 0), true, 32768, 16966, 16384},
        {"type 3, descriptor of 32,768, exactly 16 KiB", region(10, 956), true, 32768, 16384, 0},
        {"type 3, erased descriptor, eleven curves", region(11, 0), true, 0xFFFFFFFF, 16966, 16384},
        {"type 3, erased descriptor, one byte over", region(10, 957), true, 0xFFFFFFFF, 16386, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMaintenanceEngine::Options options = WithRegion(c.records);
        options.updRegionSize = c.descriptorSize;
        if (c.type3) {
            options.chipNumber = TYPE3_CHIP;
            options.updRegionAddress = TYPE3_REGION;
        }
        Rig rig(options);
        rig.upd.read();
        const std::size_t commandsBefore = rig.sim.engine->commands().size();
        if (c.refusedRegion == 0) {
            std::size_t written = 0;
            EXPECT_NO_THROW(written = rig.written().size());
            EXPECT_EQ(written, c.encoded);
        } else {
            EXPECT_EQ(ErrorText([&] { return rig.written(); }),
                      "ERROR: UPD data of " + std::to_string(c.encoded) + " bytes does not fit the " +
                          std::to_string(c.refusedRegion) + "-byte UPD region; nothing was written");
            // A refused store sends no command and programs no image.
            EXPECT_EQ(rig.sim.engine->commands().size(), commandsBefore);
            EXPECT_TRUE(rig.dfu->images().empty());
        }
        const std::vector<std::uint16_t> results = rig.sim.engine->resultReads();
        // Result 10, the descriptor, must be read on device type 3 only.
        EXPECT_EQ(std::count(results.begin(), results.end(), 10) != 0, c.type3);
    }
}

// On device type 3 the write asks for the descriptor again, after a read that had it. When
// that answer fails or comes short the region's size is unknown: any size assumed in its
// place could write over the flash that follows a smaller region, so even a store of a few
// bytes is refused.
TEST(UpdDataTest, AFlashDescriptorUnreadableAtWriteTimeRefusesTheStore) {
    const std::string failed = labels::ErrorMsgUsbGetResultFailed;
    const auto cut = [&](int bytes) {
        return failed + ": " + std::to_string(bytes) + " bytes received, at least 12 needed";
    };
    struct Case {
        const char* name;
        int fault; // of the write's descriptor read: a libusb status, or the bytes answered
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"read fails", IO_ERROR, failed},
        {"read stalls", STALL, failed},
        {"empty answer", 0, cut(0)},
        {"header alone", 4, cut(4)},
        {"cut before the size field", 8, cut(8)},
        {"one byte short of the size field", 11, cut(11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Type3KeyRegion());
        rig.upd.read();
        const std::size_t commandsBefore = rig.sim.engine->commands().size();
        const std::size_t resultsBefore = rig.sim.engine->resultReads().size();
        // Targets the first result read of the write, which must be result 10 alone.
        rig.sim.engine->failResult(static_cast<int>(resultsBefore) + 1, c.fault);
        EXPECT_EQ(ErrorText([&] { return rig.written(); }), c.refusal);
        EXPECT_EQ(rig.sim.engine->commands().size(), commandsBefore);
        EXPECT_TRUE(rig.dfu->images().empty());
        const std::vector<std::uint16_t> results = rig.sim.engine->resultReads();
        const auto atWrite = results.begin() + static_cast<std::ptrdiff_t>(resultsBefore);
        EXPECT_EQ(std::vector<std::uint16_t>(atWrite, results.end()), std::vector<std::uint16_t>{10});
    }
}

TEST(UpdDataTest, WithoutAHandleNothingReachesTheDevice) {
    // An empty Options and no handle: UpdData gets a null handle.
    Rig rig({}, false);
    EXPECT_EQ(ErrorText([&] { rig.upd.read(); }), labels::ErrorMsgInvalidMttDevice);
    EXPECT_EQ(ErrorText([&] { return rig.written(); }), labels::ErrorMsgInvalidMttDevice);
    // clear() is given a valid handle but still fails, because the store was built without one.
    EXPECT_EQ(ErrorText([&] { return rig.upd.clear(rig.sim.handle, rig.reader, qx::sys::usb::lookupUsbDeviceHandle, ""); }),
              labels::ErrorMsgInvalidMttDevice);
    EXPECT_TRUE(rig.sim.engine->commands().empty());
}

TEST(UpdDataTest, ClearProgramsTheTerminatorAloneAndKeepsTheStore) {
    Rig rig;
    rig.upd.setApplicationKey(0x1234);
    EXPECT_TRUE(rig.upd.clear(rig.sim.handle, rig.reader, qx::sys::usb::lookupUsbDeviceHandle, ""));
    // clear() programs the 4-byte terminator alone. The key set before it is still written by the
    // next write.
    EXPECT_EQ(rig.dfu->image(), Bytes(4, 0));
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdApplicationKey, {0x34, 0x12}}}));
}

TEST(UpdDataTest, ARefusedProgrammingModeIsReportedOnStandardOutput) {
    Rig rig;
    rig.upd.setApplicationKey(1);
    // The write's first command, programming mode, fails with an I/O error.
    rig.sim.engine->failCommand(1, IO_ERROR);
    testing::internal::CaptureStdout();
    const bool written = rig.upd.write(rig.sim.handle, rig.reader, qx::sys::usb::lookupUsbDeviceHandle, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to set firmware programming mode. Command Failed");
    EXPECT_FALSE(written);
    EXPECT_TRUE(rig.dfu->images().empty());
}

TEST(UpdDataTest, GetEdidChecksWhatTheDeviceStored) {
    Bytes badHeader = Edid(1);
    // Breaks the header of the first block.
    badHeader[1] = 0;
    const Bytes twoBlocks = Edid(2);
    Bytes badChecksum = Edid(2);
    // Byte 200 lies in the second block, so its checksum no longer matches.
    badChecksum[200] ^= 1;
    struct Case {
        const char* name;
        Bytes value;
        std::string error; // empty: accepted
    };
    const std::vector<Case> cases{
        {"two blocks", Prefixed({0}, Edid(2)), ""},
        {"too large", Prefixed({0}, Edid(9)), "ERROR: UPD EDID too large"},
        {"partial block", Prefixed({0}, Bytes(twoBlocks.begin(), twoBlocks.end() - 1)),
         "ERROR: getEdid::Illegal EDID size reported by device"},
        {"marker byte alone", {0}, "ERROR: getEdid::Illegal EDID size reported by device"},
        {"bad header", Prefixed({0}, badHeader), "ERROR: Invalid header in device EDID"},
        {"bad checksum", Prefixed({0}, badChecksum), "ERROR: Invalid checksum in device EDID block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(WithRegion({{config::tag_UpdEdid, c.value}}));
        rig.upd.read();
        // Prefilled so the test can tell whether getEdid left its argument as it was.
        Bytes edid{1, 2, 3};
        EXPECT_EQ(ErrorText([&] {
                      rig.upd.getEdid(edid);
                      return 0;
                  }),
                  c.error.empty() ? "no exception" : c.error);
        // On success the leading 0 byte of the stored value is dropped. On any error the argument
        // keeps {1, 2, 3}.
        const Bytes expected = c.error.empty() ? Bytes(c.value.begin() + 1, c.value.end()) : Bytes{1, 2, 3};
        EXPECT_EQ(edid, expected);
    }

    Rig none;
    none.upd.read();
    Bytes untouched{1, 2, 3};
    // With no EDID record, getEdid leaves its argument as it was and does not throw.
    none.upd.getEdid(untouched);
    EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
}

TEST(UpdDataTest, SetEdidReplacesOrRemovesTheRecord) {
    Rig rig;
    rig.upd.setEdid(Edid(1));
    rig.upd.setEdid(Edid(8));
    // 1025 bytes is refused, and the Edid(8) set before it stays in the store.
    EXPECT_EQ(ErrorText([&] { rig.upd.setEdid(Bytes(1025, 0)); }), "ERROR: EDID too large");
    // 1025 value bytes: an odd record length and a pad byte.
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdEdid, Prefixed({0}, Edid(8))}}));
    // An empty EDID removes the record, so the write holds only the terminator.
    rig.upd.setEdid({});
    EXPECT_EQ(rig.written(), Bytes(4, 0));
}

TEST(UpdDataTest, UsbSerialStringRules) {
    struct Case {
        const char* name;
        std::wstring serial;
        std::uint16_t language;
        bool windows;
        std::string error;
    };
    const std::vector<Case> cases{
        {"too long", std::wstring(124, L'x'), 0x409, false, "ERROR: USB Serial String too long"},
        {"Windows language", L"AB", 0x407, true,
         "ERROR: Windows requires USB Serial String language to be 0x409 (US English)"},
        {"comma", L"A,B", 0x409, true, "ERROR: USB Serial String contains non-permitted Windows USB characters"},
        {"control character", L"A\tB", 0x409, true,
         "ERROR: USB Serial String contains non-permitted Windows USB characters"},
        {"beyond ASCII", L"A\u00e9", 0x409, true,
         "ERROR: USB Serial String contains non-permitted Windows USB characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(ErrorText([&] { rig.upd.setUsbSerialString(c.serial, c.language, c.windows); }), c.error);
        // Every refusal leaves the store empty.
        EXPECT_EQ(rig.written(), Bytes(4, 0));
    }

    Rig rig;
    rig.upd.setUsbSerialString(std::wstring(123, L'\u0141'), 0x415, false);
    // The serial value is two zero bytes, the language little-endian, then each character as
    // UTF-16LE; U+0141 becomes 0x41 0x01.
    Bytes value{0, 0, 0x15, 0x04};
    for (int i = 0; i < 123; ++i) {
        value.insert(value.end(), {0x41, 0x01});
    }
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdUsbDeviceSerial, value}}));
    // An empty serial removes the record.
    rig.upd.setUsbSerialString(L"", 0x409, true);
    EXPECT_EQ(rig.written(), Bytes(4, 0));
    EXPECT_TRUE(UpdData::isWinUsbCompliantSerialString(L""));
    // Space, tilde and 0x7F pass the Windows check, while the tab of the earlier case is refused.
    EXPECT_TRUE(UpdData::isWinUsbCompliantSerialString(L" ~\x7f"));
}

TEST(UpdDataTest, MacAddressesAndApplicationKey) {
    const std::uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t second[6] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    Rig rig(WithRegion({{config::tag_UpdMacAddress0, {9, 9, 9, 9, 9, 9}}}));
    rig.upd.read();
    // Index 2 sets the tag_UpdMacAddress1 record and keeps the MAC 0 record read from the region.
    rig.upd.setMacAddr(second, 2);
    rig.upd.setApplicationKey(0xBEEF);
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdMacAddress0, {9, 9, 9, 9, 9, 9}},
                                             {config::tag_UpdApplicationKey, {0xEF, 0xBE}},
                                             {config::tag_UpdMacAddress1, Bytes(second, second + 6)}}));
    // After the null call the MAC 0 record is gone. Index 1 then writes `first` into the
    // tag_UpdMacAddress1 record, replacing `second`.
    rig.upd.setMacAddr(nullptr, 0);
    rig.upd.setMacAddr(first, 1);
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdApplicationKey, {0xEF, 0xBE}},
                                             {config::tag_UpdMacAddress1, Bytes(first, first + 6)}}));
}

TEST(UpdDataTest, VendorVcpRecordCarriesTheLastCodeAlone) {
    Rig rig;
    // Codes 0xE0 to 0xFF use 32 two-byte value slots at 2 * (code - 0xE0), then a 4-byte bit mask
    // at byte 64. 0xE0 is bit 0 of byte 64.
    Bytes first(68, 0);
    first[0] = 0x34;
    first[1] = 0x12;
    first[64] = 0x01;
    rig.upd.setVendorVcp(0xE0, 0x1234);
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdVendorVcp, first}}));

    Bytes last(68, 0);
    // 0xFF is slot 31 at bytes 62 and 63, and bit 7 of byte 67, which is 0x80.
    last[62] = 0xCD;
    last[63] = 0xAB;
    last[67] = 0x80;
    rig.upd.setVendorVcp(0xFF, 0xABCD);
    EXPECT_THROW(rig.upd.setVendorVcp(0x100, 1), std::out_of_range);
    // Codes outside 0xE0 to 0xFF throw, and the record of 0xFF stays as it was.
    EXPECT_THROW(rig.upd.setVendorVcp(0xDF, 1), std::out_of_range);
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdVendorVcp, last}}));

    rig.upd.eraseVendorVcpData();
    // Erasing keeps a 68-byte record of zeros instead of removing it.
    EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdVendorVcp, Bytes(68, 0)}}));
}

TEST(UpdDataTest, GammaCurvesFromCsv) {
    struct Case {
        const char* name;
        std::string csv;
        std::string error; // empty: accepted
    };
    const std::string first = "0,1023,0\n";
    const std::string tabbed = Csv(256, "\t").substr(Csv(128, "\t").size());
    const std::vector<Case> cases{
        {"commas", Csv(256), ""},
        {"comma and space, tabs, no last line end, empty lines",
         "\n" + Csv(128, ", ") + "\n" + tabbed.substr(0, tabbed.size() - 1), ""},
        {"Windows line ends", Csv(256, ",", "\r\n"), "Invalid characters found in .csv file."},
        {"255 lines", Csv(255), "Incorrect number of lines in .csv file."},
        {"257 lines", Csv(256) + first, "Incorrect number of lines in .csv file."},
        {"two channels", "1,2\n" + Csv(256).substr(first.size()),
         "Incorrect number of colour channels found on line in .csv file."},
        {"sign", "0,+1,0\n" + Csv(256).substr(first.size()), "Invalid characters found in .csv file."},
        {"above 10 bits", "0,1024,0\n" + Csv(256).substr(first.size()),
         "Invalid value found in .csv file. Numbers should be 10-bit (0-1023)"},
        {"wrapping past 16 bits", "0,65537,0\n" + Csv(256).substr(first.size()),
         "Invalid value found in .csv file. Numbers should be 10-bit (0-1023)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::istringstream csv(c.csv);
        EXPECT_EQ(ErrorText([&] { rig.upd.setLut(csv, 2); }), c.error.empty() ? "no exception" : c.error);
        if (c.error.empty()) {
            EXPECT_EQ(rig.written(), UpdRegionBytes({{config::tag_UpdGammaCurve, CurveValue(2)}}));
        }
    }

    Rig rig;
    std::istringstream csv(Csv(256));
    EXPECT_EQ(ErrorText([&] { rig.upd.setLut(csv, 5); }), "Gamma curve index out of range. Valid indices are 0 - 4.");
    std::istringstream closed;
    // A stream in a failed state counts as a file that could not be opened.
    closed.setstate(std::ios::failbit);
    EXPECT_EQ(ErrorText([&] { rig.upd.setLut(closed, 0); }), "Could not open the specified .csv file.");
}

// A region that holds curve 2 alone has it first; loading curves 1 and 0 must neither
// overwrite it nor leave a second curve 1 behind an older one.
TEST(UpdDataTest, SetLutFindsCurvesByTheirIndex) {
    Bytes olderOne = CurveValue(1);
    // Changes byte 2 of the older curve 1, so that record can be told apart from a new curve 1.
    olderOne[2] = 0x55;
    Rig rig(WithRegion({{config::tag_UpdGammaCurve, CurveValue(2)}, {config::tag_UpdGammaCurve, olderOne}}));
    rig.upd.read();
    for (const std::uint8_t index : {1, 0, 4}) {
        std::istringstream csv(Csv(256));
        rig.upd.setLut(csv, index);
    }
    // The new curve 0 comes first, the new curve 1 takes the place of the older one after curve 2,
    // and curve 4 is added at the end.
    const Bytes expected = UpdRegionBytes({{config::tag_UpdGammaCurve, CurveValue(0)},
                                           {config::tag_UpdGammaCurve, CurveValue(2)},
                                           {config::tag_UpdGammaCurve, CurveValue(1)},
                                           {config::tag_UpdGammaCurve, CurveValue(4)}});
    EXPECT_EQ(rig.written(), expected);

    // A refused table leaves the store as it was.
    std::istringstream bad("x,2,3\n" + Csv(255));
    EXPECT_EQ(ErrorText([&] { rig.upd.setLut(bad, 3); }), "Invalid characters found in .csv file.");
    EXPECT_EQ(rig.written(), expected);
}

} // namespace
} // namespace qx::vorn::qx3::mtt::upddata
