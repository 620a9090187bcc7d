/*
 * Checks a picture .mem block against the picture area of one device type and prepares the block
 * that erases that area. The constructor copies the limits from the device type's row in
 * PICTURE_LIMITS. validate then runs a chain of checks that stops at the first failure. parseTags
 * fills the info and data tag lists that every later check reads, and each failing check writes
 * its reason through fail. Under burn-in validation, the two burn-in pictures are copied into
 * m_burnIn only after every other check has passed.
 */
#include "mtt/PictureCtrl.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/StringUtils.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

using infocommands::DeviceType;

// Limits of one device type's picture area. expectedEncoding is the encoding number its pictures
// must carry, and std::nullopt lets no encoding through at all.
struct PictureLimits {
    std::uint32_t startAddr;
    std::uint32_t maxTotalSize;
    std::uint32_t maxPictureSize;
    std::uint32_t maxWidth;
    std::uint32_t maxHeight;
    std::optional<std::uint8_t> expectedEncoding;
};

// By device type.
constexpr std::array<PictureLimits, 5> PICTURE_LIMITS{{
    {0x200000, 0x400000, 0x80000, 2048, 1536, 1},
    {0x200000, 0x400000, 0x40000, 1280, 400, 2},
    {0x200000, 0x400000, 0x40000, 1920, 864, 2},
    {0x620000, 0x1E0000, 0x40000, 1920, 1080, 2},
    {0x200000, 0x400000, 0x40000, 1280, 400, std::nullopt},
}};

// Indexed by picture types 0 to 5, matching PictureFormat::PictType; burn-in types have no entry.
constexpr std::array<const char*, 6> PICT_TYPE_NAMES{
    "Usb disconnected image", "Usb disconnected image background", "Splash screen", "Splash background",
    "Firmware upgrade",       "Firmware upgrade background",
};

// The enum value is the row index, so a device type of value 3 gets start address 0x620000 and at
// most 0x1E0000 bytes. A value of 5 or more has no row and throws, and the constructor passes that
// exception to its caller.
const PictureLimits& LimitsOf(DeviceType deviceType) {
    const auto index = static_cast<std::size_t>(deviceType);
    if (index >= PICTURE_LIMITS.size()) {
        throw std::runtime_error(
            qx::sys::stringprintf("No picture area is known for device type %d", static_cast<int>(deviceType)));
    }
    return PICTURE_LIMITS[index];
}

// Accepts types 0 to 5 and the burn-in range 176 to 195; for example, type 6 and type 196 are both
// refused.
bool IsKnownPictType(std::uint32_t pictType) {
    return pictType < PICT_TYPE_NAMES.size() || PictureFormat::isBurnIn(pictType);
}

// checkIdMatching needs the exact count, not just a match, to tell a missing partner from a
// repeated one.
template <typename Tags>
std::size_t CountId(const Tags& tags, std::uint32_t id) {
    return static_cast<std::size_t>(
        std::count_if(tags.begin(), tags.end(), [id](const PictureTagRead& tag) { return tag.id() == id; }));
}

} // namespace

PictureCtrl::PictureCtrl(ProgrammingData& block, infocommands::DeviceType deviceType, std::ostream& report,
                         UnencryptedPicturesAllowed unencryptedAllowed, PictureValidationType validationType)
    : m_block(block), m_deviceType(deviceType), m_report(report), m_unencryptedAllowed(unencryptedAllowed),
      m_validationType(validationType) {
    const PictureLimits& limits = LimitsOf(deviceType);
    m_startAddr = limits.startAddr;
    m_maxTotalSize = limits.maxTotalSize;
    m_maxPictureSize = limits.maxPictureSize;
    m_maxWidth = limits.maxWidth;
    m_maxHeight = limits.maxHeight;
}

// Order matters: parseTags fills the lists that the later checks read. validateExtra runs last,
// after checkFileRes and checkPictureSizes have bounded the sizes that findAndFillOutBurnInData
// relies on.
bool PictureCtrl::validate() {
    return validateAddr() && validateSize() && parseTags() && checkIdMatching() && checkFileRes() &&
           checkPictType() && checkPictureEncoding() && checkPictureSizes() && validateExtra();
}

// Per PictureFormat the end tag is a 4-byte tag type and a 4-byte length, so 8 zero bytes are
// appended: tag type 0 with an empty body, at the area's start address.
void PictureCtrl::createEraseFile() {
    m_block.address = m_startAddr;
    const std::uint32_t endTagSize =
        m_format.field(PictureFormat::Field::TagType).length + m_format.field(PictureFormat::Field::Length).length;
    m_block.data.insert(m_block.data.end(), endTagSize, 0);
}

bool PictureCtrl::printFileInfo() {
    if (m_infoTags.empty()) {
        return false;
    }
    for (const PictureTagRead& tag : m_infoTags) {
        m_report << getPictTypeString(tag.pictureType()) << ": " << tag.name() << " " << getResString(tag) << '\n';
    }
    return true;
}

// With expected encoding 2 and unencrypted pictures allowed, bit 7 is masked off, so both 0x02 and
// 0x82 pass. Otherwise only 0x82 passes.
bool PictureCtrl::encodingTypeAllowed(std::uint8_t encoding) const {
    const std::optional<std::uint8_t> expected = LimitsOf(m_deviceType).expectedEncoding;
    if (!expected) {
        return false;
    }
    if (m_unencryptedAllowed == UnencryptedPicturesAllowed::Yes) {
        return (encoding & PictureFormat::EncodingNumberMask) == *expected;
    }
    return encoding == (*expected | PictureFormat::Encrypted);
}

bool PictureCtrl::validateBurnIn() {
    if (m_infoTags.size() != 2 && m_dataTags.size() != 2) {
        return false;
    }
    if (m_deviceType != DeviceType::Type0) {
        m_report << m_reportPrefix << "Burn in is disabled for this device.";
        return false;
    }
    return findAndFillOutBurnInData(m_burnIn[0], PictureFormat::BurnInFirst) &&
           findAndFillOutBurnInData(m_burnIn[1], PictureFormat::BurnInSecond);
}

// Takes the first info tag of `pictType` and the first data tag with its id. The 16-bit width and
// height fit because checkFileRes caps them at 2048 and 1536 on type 0. getQx3Data throws on an
// empty body, which checkPictureSizes has already refused.
bool PictureCtrl::findAndFillOutBurnInData(Qx3Picture& picture, std::uint32_t pictType) {
    const auto info = std::find_if(m_infoTags.begin(), m_infoTags.end(),
                                   [pictType](const PictureTagRead& tag) { return tag.pictureType() == pictType; });
    if (info == m_infoTags.end()) {
        return false;
    }
    const auto data = std::find_if(m_dataTags.begin(), m_dataTags.end(),
                                   [&info](const PictureTagRead& tag) { return tag.id() == info->id(); });
    if (data == m_dataTags.end()) {
        return false;
    }
    picture.pictType = info->pictureType();
    picture.width = static_cast<std::uint16_t>(info->width());
    picture.height = static_cast<std::uint16_t>(info->height());
    picture.name = info->name();
    picture.data = data->getQx3Data();
    return true;
}

// Every type from 6 up, burn-in types included, has no name: the assertion reports it and an empty
// string comes back.
std::string PictureCtrl::getPictTypeString(std::uint32_t pictType) const {
    QX_ASSERT_MSG(pictType < PICT_TYPE_NAMES.size(), QX_LOG_TEXT("Picture type without a name"));
    return pictType < PICT_TYPE_NAMES.size() ? PICT_TYPE_NAMES[pictType] : std::string();
}

std::string PictureCtrl::getResString(const PictureTagRead& tag) const {
    return "(" + std::to_string(tag.width()) + " x " + std::to_string(tag.height()) + ")";
}

bool PictureCtrl::validateAddr() {
    if (m_block.address == m_startAddr) {
        return true;
    }
    return fail("Invalid start address (" + std::to_string(m_block.address) + ").Expected (" +
                std::to_string(m_startAddr) + ")");
}

bool PictureCtrl::validateSize() {
    if (m_block.data.size() <= m_maxTotalSize) {
        return true;
    }
    return fail("Invalid file size (" + std::to_string(m_block.data.size()) + ").Expected (" +
                std::to_string(m_maxTotalSize) + ")");
}

// Clearing first keeps tags from an earlier call from piling up. Only std::runtime_error, which
// the tag reader throws for data that ends too soon, becomes a report line; other exceptions reach
// the caller.
bool PictureCtrl::parseTags() {
    m_infoTags.clear();
    m_dataTags.clear();
    try {
        return collectTags();
    } catch (const std::runtime_error& e) {
        return fail(std::string("Error reading file (") + e.what() + ")");
    }
}

// For example, info ids {1, 2} with data ids {1} pass the first loop but fail the second one, on
// id 2.
bool PictureCtrl::checkIdMatching() {
    for (const PictureTagRead& data : m_dataTags) {
        const std::size_t infos = CountId(m_infoTags, data.id());
        if (infos == 0) {
            return fail("No info loaded for data tag id = " + std::to_string(data.id()));
        }
        if (infos > 1) {
            return fail("Picture data used for multiple pictures");
        }
    }
    for (const PictureTagRead& info : m_infoTags) {
        if (CountId(m_dataTags, info.id()) == 0) {
            return fail("No picture loaded for info tag id = " + std::to_string(info.id()));
        }
    }
    return true;
}

// Width and height are compared separately: on type 0, 2048 x 1536 passes but 2049 x 1 fails.
bool PictureCtrl::checkFileRes() {
    for (const PictureTagRead& info : m_infoTags) {
        if (info.width() > m_maxWidth || info.height() > m_maxHeight) {
            return fail("Picture ID (" + std::to_string(info.id()) + ") has invalid resolution:" +
                        std::to_string(info.width()) + "x" + std::to_string(info.height()));
        }
    }
    return true;
}

bool PictureCtrl::checkPictType() {
    for (const PictureTagRead& info : m_infoTags) {
        if (!IsKnownPictType(info.pictureType())) {
            return fail("Picture ID (" + std::to_string(info.id()) + ") has invalid picture type:" +
                        std::to_string(info.pictureType()));
        }
    }
    return true;
}

bool PictureCtrl::checkPictureEncoding() {
    const bool allAllowed = std::all_of(m_infoTags.begin(), m_infoTags.end(), [this](const PictureTagRead& info) {
        return encodingTypeAllowed(static_cast<std::uint8_t>(info.encoding()));
    });
    return allAllowed || fail("Invalid encoding type");
}

// A data tag of length 0 has not even its id, and counts as too large.
bool PictureCtrl::checkPictureSizes() {
    const bool allFit = std::all_of(m_dataTags.begin(), m_dataTags.end(), [this](const PictureTagRead& data) {
        // The length counts the id byte, so on type 0 a length of 0x80001 still fits.
        return data.length() - 1U <= m_maxPictureSize;
    });
    return allFit || fail("Picture size limit exceeded");
}

bool PictureCtrl::validateNoBurnInTags() {
    const bool anyBurnIn = std::any_of(m_infoTags.begin(), m_infoTags.end(), [](const PictureTagRead& info) {
        return PictureFormat::isBurnIn(info.pictureType());
    });
    return !anyBurnIn || fail("Program burn-in pictures using the burn-in command");
}

// Returning false lets every check end with `return fail(...)` or `ok || fail(...)`.
bool PictureCtrl::fail(const std::string& reason) {
    m_report << m_reportPrefix << reason << '\n';
    return false;
}

// The reader throws before it would read past the data or move backwards, so the walk
// ends at the end tag, at a tag of another type or with an exception.
bool PictureCtrl::collectTags() {
    // Each pushed copy keeps the fields of the tag it was made from while `tag` moves on to the
    // next one.
    PictureTagRead tag(m_format, m_block.data);
    while (true) {
        if (tag.isInfo()) {
            m_infoTags.push_back(tag);
        } else if (tag.isData()) {
            m_dataTags.push_back(tag);
        } else if (tag.tagType() == static_cast<std::uint32_t>(PictureFormat::TagType::End)) {
            return true;
        } else {
            return fail("Invalid tag type (" + std::to_string(tag.tagType()) + ")");
        }
        tag.readTagData();
    }
}

// NoExtraCheck, and any value that no case names, ends in success.
bool PictureCtrl::validateExtra() {
    switch (m_validationType) {
    case PictureValidationType::RefuseBurnIn:
        return validateNoBurnInTags();
    case PictureValidationType::BurnIn:
        return validateBurnIn();
    case PictureValidationType::NoExtraCheck:
        break;
    }
    return true;
}

} // namespace qx::vorn::qx3::mtt
