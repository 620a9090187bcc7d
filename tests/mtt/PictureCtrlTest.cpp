/*
 * Tests PictureCtrl, which checks a picture .mem block for a device type and, once it is valid,
 * gives its data tags, burn-in pictures and a printed summary. Test files are built with TagList
 * as a list of tags: info tags describing a picture, data tags holding its bytes under the same
 * id, and an end tag. A refusal is written to the report stream after a fixed prefix and validate
 * returns false, so each test checks both the result and the exact report text.
 */
#include "mtt/PictureCtrl.h"

#include "core/sys/libutils/Assert.h"
#include "mtt/Labels.h"
#include "tests/mtt/PictureTagList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {
namespace {

using infocommands::DeviceType;
using qx::test::Info;
using qx::test::TagList;
using Bytes = std::vector<std::uint8_t>;

// Each refusal reason checked below follows this text in the report.
constexpr char PREFIX[] = "Invalid picture .mem file. \n";

// Bundles a block, its report stream and the PictureCtrl that checks them. block and report are
// declared before ctrl, so both are built before ctrl is constructed with them.
struct Checked {
    // An address of 0 picks the area start of the type: 0x620000 for Type3 and 0x200000 otherwise.
    // Unencrypted pictures are allowed only on Type3.
    explicit Checked(Bytes bytes, DeviceType type = DeviceType::Type3,
                     PictureValidationType validation = PictureValidationType::RefuseBurnIn,
                     std::uint32_t address = 0)
        : block{address != 0 ? address : (type == DeviceType::Type3 ? 0x620000U : 0x200000U), std::move(bytes)},
          ctrl(block, type, report,
               type == DeviceType::Type3 ? UnencryptedPicturesAllowed::Yes : UnencryptedPicturesAllowed::No,
               validation) {}

    ProgrammingData block;
    std::ostringstream report;
    PictureCtrl ctrl;
};

// One info tag, a data tag with bytes 1, 2, 3 under the same id, and the end tag.
Bytes OnePicture(const Info& info = {}) { return TagList().info(info).data(info.id, {1, 2, 3}).end(); }

TEST(PictureCtrlTest, ValidFileListsItsPictures) {
    // Info fields in order: id 7, picture type 5, encoding 0x02, name, width 1920, height 1080.
    Info second{7, 5, 0x02, "Background of the upgrade screen", 1920, 1080};
    Checked checked(TagList().info({}).data(1, {9, 8, 7, 6, 5}).info(second).data(7, Bytes(100, 0xAA)).end());

    ASSERT_TRUE(checked.ctrl.validate());
    EXPECT_EQ(checked.report.str(), "");
    ASSERT_EQ(checked.ctrl.dataTags().size(), 2U);
    EXPECT_EQ(checked.ctrl.dataTags()[0].getQx3Data(), (Bytes{9, 8, 7, 6, 5}));
    EXPECT_EQ(checked.ctrl.dataTags()[1].getQx3Data(), Bytes(100, 0xAA));
    EXPECT_TRUE(checked.ctrl.printFileInfo());
    // The default Info prints as "Splash screen: Logo (640 x 480)", and printFileInfo returns true
    // once pictures were listed.
    EXPECT_EQ(checked.report.str(), "Splash screen: Logo (640 x 480)\n"
                                    "Firmware upgrade background: Background of the upgrade screen (1920 x 1080)\n");
}

TEST(PictureCtrlTest, EachCheckRefusesWithItsReason) {
    struct Case {
        const char* name;
        std::function<Checked()> make;
        std::string reason;
    };
    // Returns a maker, so each case constructs its own Checked with burn-in pictures refused.
    const auto on = [](Bytes bytes, DeviceType type = DeviceType::Type3, std::uint32_t address = 0) {
        return [bytes, type, address] { return Checked(bytes, type, PictureValidationType::RefuseBurnIn, address); };
    };
    // Keeps the 8-byte header and 100 of the info tag's 136 body bytes, so the file ends inside
    // the tag.
    Bytes cutInInfo = TagList().info({}).cut();
    cutInInfo.resize(8 + 100);
    // In the address messages, 2097152 is 0x200000 and 6422528 is 0x620000. The area limit 1966080
    // is 0x1E0000, one byte less than the file.
    const std::vector<Case> cases{
        {"address of another device type's area", on(OnePicture(), DeviceType::Type3, 0x200000),
         "Invalid start address (2097152).Expected (6422528)\n"},
        {"address on type 0", on(OnePicture(), DeviceType::Type0, 0x620000),
         "Invalid start address (6422528).Expected (2097152)\n"},
        {"larger than the area", on(Bytes(0x1E0001, 0)), "Invalid file size (1966081).Expected (1966080)\n"},
        {"unknown tag type", on(TagList().info({}).data(1, {1}).raw(3, 0).end()), "Invalid tag type (3)\n"},
        {"cut inside an info tag", on(cutInInfo),
         std::string("Error reading file (") + labels::ErrorMsgEndOfPictureData + ")\n"},
        {"no end tag", on(TagList().info({}).data(1, {1}).cut()),
         std::string("Error reading file (") + labels::ErrorMsgEndOfPictureData + ")\n"},
        {"empty file", on({}), std::string("Error reading file (") + labels::ErrorMsgEndOfPictureData + ")\n"},
        {"data without info", on(TagList().data(4, {1}).end()), "No info loaded for data tag id = 4\n"},
        {"data shared by two pictures", on(TagList().info({5}).info({5}).data(5, {1}).end()),
         "Picture data used for multiple pictures\n"},
        {"info without data", on(TagList().info({3}).info({4}).end()), "No picture loaded for info tag id = 3\n"},
        {"too high for type 2", on(OnePicture({1, 2, 0x82, "Big", 1920, 1080}), DeviceType::Type2),
         "Picture ID (1) has invalid resolution:1920x1080\n"},
        {"too wide", on(OnePicture({1, 2, 0x82, "Wide", 1921, 100})),
         "Picture ID (1) has invalid resolution:1921x100\n"},
        {"picture type 6", on(OnePicture({1, 6})), "Picture ID (1) has invalid picture type:6\n"},
        {"picture type 196", on(OnePicture({1, 196})), "Picture ID (1) has invalid picture type:196\n"},
        {"encoding of type 0 on type 3", on(OnePicture({1, 2, 0x01})), "Invalid encoding type\n"},
        {"picture of 0x40001 bytes", on(TagList().info({}).data(1, Bytes(0x40001, 0)).end()),
         "Picture size limit exceeded\n"},
        {"burn-in picture", on(OnePicture({1, 176})), "Program burn-in pictures using the burn-in command\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked checked = c.make();
        EXPECT_FALSE(checked.ctrl.validate());
        EXPECT_EQ(checked.report.str(), PREFIX + c.reason);
    }
}

TEST(PictureCtrlTest, PictureSizeLimitIsPerDeviceType) {
    // The picture limit is 0x40000 bytes on Type3 and 0x80000 on Type0, and one byte more is
    // refused.
    EXPECT_TRUE(Checked(TagList().info({}).data(1, Bytes(0x40000, 0)).end()).ctrl.validate());
    EXPECT_TRUE(Checked(TagList().info({1, 2, 0x81}).data(1, Bytes(0x80000, 0)).end(), DeviceType::Type0)
                    .ctrl.validate());
    EXPECT_FALSE(Checked(TagList().info({1, 2, 0x81}).data(1, Bytes(0x80001, 0)).end(), DeviceType::Type0)
                     .ctrl.validate());
}

// A data tag of length 0 has no id and no bytes; its length minus one must not become
// a read of 4 GiB.
TEST(PictureCtrlTest, EmptyDataTagIsRefusedAndNeverRead) {
    // A raw data tag, type 2, with length 0 after an info tag for id 0.
    Checked checked(TagList().info({0}).raw(2, 0).end());
    EXPECT_FALSE(checked.ctrl.validate());
    // The size check refuses it, yet the tag is still listed, and reading its data throws.
    EXPECT_EQ(checked.report.str(), std::string(PREFIX) + "Picture size limit exceeded\n");
    ASSERT_EQ(checked.ctrl.dataTags().size(), 1U);
    EXPECT_THROW((void)checked.ctrl.dataTags()[0].getQx3Data(), std::runtime_error);
}

// Lengths from the file must neither wrap the walk back to an earlier tag (which would
// never end) nor let an info tag's fields be read from the tag after it.
TEST(PictureCtrlTest, TagLengthsThatDoNotFitAreReadErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    const std::string endOfData = labels::ErrorMsgEndOfPictureData;
    // With the 8-byte tag header, a length of 0xFFFFFFF8 at position 0 brings the next position
    // back to 0 in 32-bit arithmetic. An info tag, type 1, with a length of 4 is refused for its
    // body size.
    const std::vector<Case> cases{
        {"length wraps to this tag", TagList().raw(2, 0xFFFFFFF8).end(), endOfData},
        {"length wraps to the next tag", TagList().raw(2, 0xFFFFFFFC).end(), endOfData},
        {"data beyond the file", TagList().raw(2, 9).end(), endOfData},
        {"info body too short", TagList().raw(1, 4).raw(0, 0).end(),
         "Info tag at offset 0 has a body of 4 bytes (should be 136)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checked checked(c.bytes);
        EXPECT_FALSE(checked.ctrl.validate());
        EXPECT_EQ(checked.report.str(), PREFIX + ("Error reading file (" + c.reason + ")\n"));
    }
}

TEST(PictureCtrlTest, TagReaderTakesFieldsFromTheFormat) {
    // The 70-character name comes back as its first 63 characters.
    Info info{9, 3, 0x82, std::string(70, 'n'), 1234, 567};
    const Bytes bytes = TagList().info(info).data(9, {0x11, 0x22}).end();
    PictureFormat format;
    PictureTagRead tag(format, bytes);
    EXPECT_TRUE(tag.isInfo());
    EXPECT_EQ(tag.id(), 9U);
    EXPECT_EQ(tag.pictureType(), 3U);
    EXPECT_EQ(tag.encoding(), 0x82U);
    EXPECT_EQ(tag.name(), std::string(63, 'n'));
    EXPECT_EQ(tag.width(), 1234U);
    EXPECT_EQ(tag.height(), 567U);
    // 8 header bytes plus the 136-byte info body put the next tag at 144, and the width is the
    // 2-byte field at file offset 140.
    EXPECT_EQ(tag.nextPosition(), 144U);
    EXPECT_EQ(tag.readAsInt(140, 2), 1234U);
    EXPECT_THROW((void)tag.readAsInt(static_cast<std::uint32_t>(bytes.size()) - 1, 2), std::runtime_error);

    // Moves to the data tag at 144. Its length 3 counts the id byte and 2 data bytes, and that
    // 3-byte body takes 4 bytes before the next tag.
    tag.readTagData();
    EXPECT_TRUE(tag.isData());
    EXPECT_EQ(tag.position(), 144U);
    EXPECT_EQ(tag.length(), 3U);
    EXPECT_EQ(tag.nextPosition(), 144U + 8 + 4);
    EXPECT_EQ(tag.name(), "");
    EXPECT_EQ(tag.pictureType(), PictureFormat::Invalid);
    // The encoding keeps the value of the info tag before it, while the name and picture type are
    // cleared.
    EXPECT_EQ(tag.encoding(), 0x82U);
    EXPECT_EQ(tag.getQx3Data(), (Bytes{0x11, 0x22}));

    tag.readTagData();
    // The third tag is the end tag, of type 0.
    EXPECT_EQ(tag.tagType(), 0U);
}

TEST(PictureCtrlTest, EncodingDependsOnDeviceTypeAndEncryption) {
    struct Case {
        DeviceType type;
        UnencryptedPicturesAllowed unencrypted;
        std::vector<std::uint8_t> allowed;
    };
    const std::vector<Case> cases{
        {DeviceType::Type0, UnencryptedPicturesAllowed::No, {0x81}},
        {DeviceType::Type1, UnencryptedPicturesAllowed::No, {0x82}},
        {DeviceType::Type2, UnencryptedPicturesAllowed::No, {0x82}},
        {DeviceType::Type3, UnencryptedPicturesAllowed::Yes, {0x02, 0x82}},
        {DeviceType::Type0, UnencryptedPicturesAllowed::Yes, {0x01, 0x81}},
        {DeviceType::Type4, UnencryptedPicturesAllowed::Yes, {}},
    };
    for (const Case& c : cases) {
        // Folds type and permission into one trace number: the type times ten plus the permission
        // value.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + static_cast<int>(c.unencrypted));
        ProgrammingData block;
        std::ostringstream report;
        const PictureCtrl ctrl(block, c.type, report, c.unencrypted, PictureValidationType::NoExtraCheck);
        // Every one of the 256 encoding values is checked, so an allowed value outside the list
        // fails the test. Type4 with unencrypted pictures allowed accepts none.
        for (int encoding = 0; encoding < 256; ++encoding) {
            const bool expected =
                std::find(c.allowed.begin(), c.allowed.end(), static_cast<std::uint8_t>(encoding)) != c.allowed.end();
            EXPECT_EQ(ctrl.encodingTypeAllowed(static_cast<std::uint8_t>(encoding)), expected) << encoding;
        }
    }
}

TEST(PictureCtrlTest, BurnInTakesPictures176And177OnTypeZeroOnly) {
    // The type 177 picture comes first in the file, yet burnInPicture(0) returns type 176, so the
    // index follows the picture type, not the file order.
    const Bytes file = TagList()
                           .info({3, 177, 0x81, "Second", 100, 50})
                           .data(3, {7, 7})
                           .info({2, 176, 0x81, "First", 200, 60})
                           .data(2, {1, 2, 3})
                           .end();
    Checked burnIn(file, DeviceType::Type0, PictureValidationType::BurnIn);
    ASSERT_TRUE(burnIn.ctrl.validate());
    EXPECT_EQ(burnIn.report.str(), "");
    const Qx3Picture& first = burnIn.ctrl.burnInPicture(0);
    EXPECT_EQ(first.pictType, 176U);
    EXPECT_EQ(first.name, "First");
    EXPECT_EQ(first.width, 200);
    EXPECT_EQ(first.height, 60);
    EXPECT_EQ(first.data, (Bytes{1, 2, 3}));
    EXPECT_EQ(burnIn.ctrl.burnInPicture(1).data, (Bytes{7, 7}));

    // Type 2 wants encoding 2: change the file's encodings to get to the burn-in step.
    Bytes typeTwoFile = file;
    // Byte 10 is an info tag's encoding. The second info tag starts at 8 + 136 for the first info
    // tag plus 12 for the data tag (8-byte header, 3 bytes padded to 4), so at 156, and its
    // encoding is at 166.
    typeTwoFile[10] = 0x82;
    typeTwoFile[8 + 136 + 12 + 10] = 0x82;
    Checked typeTwo(typeTwoFile, DeviceType::Type2, PictureValidationType::BurnIn);
    EXPECT_FALSE(typeTwo.ctrl.validate());
    // This reason has no trailing newline, unlike the other refusals.
    EXPECT_EQ(typeTwo.report.str(), std::string(PREFIX) + "Burn in is disabled for this device.");

    // A file with picture 176 but no 177 fails burn-in validation without writing any report.
    Checked missing(TagList().info({2, 176, 0x81}).data(2, {1}).info({3, 5, 0x81}).data(3, {1}).end(),
                    DeviceType::Type0, PictureValidationType::BurnIn);
    EXPECT_FALSE(missing.ctrl.validate());
    EXPECT_EQ(missing.report.str(), "");
}

TEST(PictureCtrlTest, EraseFileIsAnEndTagAtTheAreaStart) {
    for (const auto& [type, address] : std::vector<std::pair<DeviceType, std::uint32_t>>{
             {DeviceType::Type0, 0x200000}, {DeviceType::Type3, 0x620000}, {DeviceType::Type4, 0x200000}}) {
        SCOPED_TRACE(address);
        ProgrammingData block;
        std::ostringstream report;
        PictureCtrl ctrl(block, type, report, UnencryptedPicturesAllowed::No, PictureValidationType::NoExtraCheck);
        // The erase file is a single 8-byte all-zero end tag at the area start, and Type4 uses
        // 0x200000 like Type0. It validates, but it lists no pictures, so printFileInfo returns
        // false.
        ctrl.createEraseFile();
        EXPECT_EQ(block.address, address);
        EXPECT_EQ(block.data, Bytes(8, 0));
        EXPECT_TRUE(ctrl.validate());
        EXPECT_FALSE(ctrl.printFileInfo());
    }
    ProgrammingData block;
    std::ostringstream report;
    // A device type value of 5 makes the constructor throw.
    EXPECT_THROW(PictureCtrl(block, static_cast<DeviceType>(5), report, UnencryptedPicturesAllowed::No,
                             PictureValidationType::NoExtraCheck),
                 std::runtime_error);
}

TEST(PictureCtrlTest, NamesExistOnlyForTheSixScreenPictures) {
    ProgrammingData block;
    std::ostringstream report;
    const PictureCtrl ctrl(block, DeviceType::Type0, report, UnencryptedPicturesAllowed::No,
                           PictureValidationType::NoExtraCheck);
    EXPECT_EQ(ctrl.getPictTypeString(0), "Usb disconnected image");
    EXPECT_EQ(ctrl.getPictTypeString(1), "Usb disconnected image background");
    EXPECT_EQ(ctrl.getPictTypeString(3), "Splash background");
    EXPECT_EQ(ctrl.getPictTypeString(4), "Firmware upgrade");
    // While this object lives, the assertions on picture types without a name surface as
    // std::logic_error.
    const qx::sys::test::QxAssertsAsExceptions asserts;
    EXPECT_THROW((void)ctrl.getPictTypeString(176), std::logic_error);
    EXPECT_THROW((void)ctrl.getPictTypeString(0xFFFFFFFF), std::logic_error);
}

} // namespace
} // namespace qx::vorn::qx3::mtt
