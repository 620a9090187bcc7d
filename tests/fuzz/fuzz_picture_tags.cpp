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

qx::fuzz::MainRoad validRoad("a picture block validated");
qx::fuzz::MainRoad burnInRoad("burn-in pictures validated");

// What the input's first byte chooses: the device type (the byte mod 5), whether pictures
// may be unencrypted (bit 3), the validation (bits 4 to 7 mod 3) and the type-3 start
// address (bit 7).
struct Choice {
    infocommands::DeviceType type;
    UnencryptedPicturesAllowed unencrypted;
    PictureValidationType validation;
    bool type3Address;

    static Choice Of(std::uint8_t byte) {
        return {static_cast<infocommands::DeviceType>(byte % 5),
                (byte & 0x08) ? UnencryptedPicturesAllowed::Yes : UnencryptedPicturesAllowed::No,
                static_cast<PictureValidationType>((byte >> 4) % 3), (byte & 0x80) != 0};
    }
    bool operator==(Choice const&) const = default;

    // The first byte that chooses this; every choice has one.
    [[nodiscard]] std::uint8_t byte() const {
        for (unsigned value = 0; value < 256; ++value) {
            if (Of(static_cast<std::uint8_t>(value)) == *this) {
                return static_cast<std::uint8_t>(value);
            }
        }
        qx::fuzz::Fail("no byte makes this choice");
    }
};

void Validate(ProgrammingData block, Choice const& choice) {
    std::ostringstream report;
    PictureCtrl control(block, choice.type, report, choice.unencrypted, choice.validation);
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
    if (choice.validation == PictureValidationType::BurnIn) {
        qx::fuzz::Check(control.validateBurnIn(), "burn-in pictures found once but not twice");
        burnInRoad.taken();
    }
    validRoad.taken();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const Choice choice = Choice::Of(input.u8());
    ProgrammingData block;
    block.address = choice.type3Address ? 0x620000 : 0x200000;
    block.data = input.rest();
    Validate(block, choice);
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    using infocommands::DeviceType;
    auto seed = [](Choice const& choice, Bytes const& tags) {
        return SeedWriter().u8(choice.byte()).bytes(tags).done();
    };
    const Choice type3{DeviceType::Type3, UnencryptedPicturesAllowed::Yes, PictureValidationType::NoExtraCheck, true};
    const Choice burnIn{DeviceType::Type0, UnencryptedPicturesAllowed::No, PictureValidationType::BurnIn, false};
    const Choice refuseBurnIn{DeviceType::Type0, UnencryptedPicturesAllowed::No, PictureValidationType::RefuseBurnIn,
                              false};
    const Bytes picture(64, 0x5A);
    return {
        {"one-picture-type3", seed(type3, TagList().info(Info{}).data(1, picture).end())},
        {"burn-in-type0", seed(burnIn, TagList()
                                           .info(Info{1, 176, 0x81, "BurnA", 640, 480})
                                           .info(Info{2, 177, 0x81, "BurnB", 640, 480})
                                           .data(1, picture)
                                           .data(2, picture)
                                           .end())},
        {"refuse-burn-in",
         seed(refuseBurnIn, TagList().info(Info{1, 176, 0x81, "Burn", 640, 480}).data(1, picture).end())},
        {"cut-info", seed(type3, TagList().info(Info{}).cut())},
        {"shared-data", seed(type3, TagList().info(Info{5}).info(Info{5}).data(5, picture).end())},
        {"huge-length", seed(type3, TagList().raw(2, 0xFFFFFFF0).end())},
    };
}
