// Picture files: the tag list of a .mem block checked against every device type's
// limits, with and without burn-in pictures. What validation accepts stays within the
// largest limits of any device.

#include "mtt/InfoCommands.h"
#include "mtt/PictureCtrl.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/mtt/PictureTagList.h"

#include <sstream>
#include <stdexcept>

namespace {

using namespace qx::vorn::qx3::mtt;
using qx::test::Info;
using qx::test::TagList;

void Validate(ProgrammingData block, infocommands::DeviceType type, UnencryptedPicturesAllowed unencrypted,
              PictureValidationType validation) {
    std::ostringstream report;
    PictureCtrl control(block, type, report, unencrypted, validation);
    const bool valid = control.validate();
    if (!valid) {
        return;
    }
    qx::fuzz::Check(block.data.size() <= PictureCtrl::s_defMaxTotalSize, "accepted a block over the area size");
    for (PictureTagRead const& tag : control.dataTags()) {
        try {
            qx::fuzz::Check(tag.getQx3Data().size() <= 0x80000, "accepted a picture over the largest picture size");
        } catch (std::runtime_error const&) {
            // the length field is checked, not that the picture bytes are all there
        }
    }
    for (PictureTagRead const& tag : control.infoTags()) {
        if (tag.pictureType() <= 5) {
            (void)control.getResString(tag);
        }
    }
    (void)control.printFileInfo();
    if (validation == PictureValidationType::BurnIn) {
        qx::fuzz::Check(control.validateBurnIn(), "burn-in pictures found once but not twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const std::uint8_t choice = input.u8();
    ProgrammingData block;
    block.address = (choice & 0x80) ? 0x620000 : 0x200000;
    block.data = input.rest();
    const auto type = static_cast<infocommands::DeviceType>(choice % 5);
    const auto unencrypted = (choice & 0x08) ? UnencryptedPicturesAllowed::Yes : UnencryptedPicturesAllowed::No;
    const auto validation = static_cast<PictureValidationType>((choice >> 4) % 3);
    Validate(block, type, unencrypted, validation);
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    // Choice byte: device type in the low bits mod 5, bit 3 unencrypted, bits 4-5 the
    // validation type, bit 7 the type-3 start address.
    auto seed = [](std::uint8_t choice, Bytes const& tags) { return SeedWriter().u8(choice).bytes(tags).done(); };
    const Bytes picture(64, 0x5A);
    return {
        {"one-picture-type3", seed(0x83, TagList().info(Info{}).data(1, picture).end())},
        {"burn-in-type0", seed(0x10, TagList()
                                         .info(Info{1, 176, 0x81, "BurnA", 640, 480})
                                         .info(Info{2, 177, 0x81, "BurnB", 640, 480})
                                         .data(1, picture)
                                         .data(2, picture)
                                         .end())},
        {"refuse-burn-in", seed(0x20, TagList().info(Info{1, 176, 0x81, "Burn", 640, 480}).data(1, picture).end())},
        {"cut-info", seed(0x01, TagList().info(Info{}).cut())},
        {"shared-data", seed(0x02, TagList().info(Info{5}).info(Info{5}).data(5, picture).end())},
        {"huge-length", seed(0x00, TagList().raw(2, 0xFFFFFFF0).end())},
    };
}
