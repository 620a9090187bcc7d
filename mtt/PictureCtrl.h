#pragma once

// Checks a picture file (a .mem block whose bytes are a picture tag list) against the
// picture area of one device type, and builds the block that erases that area.

#include "mtt/InfoCommands.h"
#include "mtt/PictureFormat.h"
#include "mtt/PictureTagRead.h"
#include "mtt/ProgrammingData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {

enum class UnencryptedPicturesAllowed { No = 0, Yes = 1 };

enum class PictureValidationType {
    NoExtraCheck = 0,
    BurnIn = 1,
    // Burn-in pictures have a command of their own.
    RefuseBurnIn = 2,
};

struct Qx3Picture {
    std::uint32_t pictType = PictureFormat::Invalid;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::string name;
    std::vector<std::uint8_t> data;
};

class PictureCtrl {
public:
    static constexpr std::uint32_t s_defStartAddr = 0x200000;
    static constexpr std::uint32_t s_defMaxTotalSize = 0x400000;

    // `block` must outlive the object; createEraseFile writes into it. Throws
    // std::runtime_error for a device type without a picture area.
    PictureCtrl(ProgrammingData& block, infocommands::DeviceType deviceType, std::ostream& report,
                UnencryptedPicturesAllowed unencryptedAllowed, PictureValidationType validationType);

    // The tags point into this object's format.
    PictureCtrl(const PictureCtrl&) = delete;
    PictureCtrl& operator=(const PictureCtrl&) = delete;

    // Runs the checks in order; the first that fails writes its reason after
    // "Invalid picture .mem file. " to the report stream.
    [[nodiscard]] bool validate();
    // The block that clears the picture area: an end tag at its start address.
    void createEraseFile();
    // One line per info tag: kind, name, resolution. False when there is none.
    [[nodiscard]] bool printFileInfo();
    [[nodiscard]] bool encodingTypeAllowed(std::uint8_t encoding) const;
    // The two burn-in pictures (types 176 and 177), on devices of type 0 only.
    [[nodiscard]] bool validateBurnIn();
    [[nodiscard]] bool findAndFillOutBurnInData(Qx3Picture& picture, std::uint32_t pictType);
    [[nodiscard]] std::string getPictTypeString(std::uint32_t pictType) const;
    [[nodiscard]] std::string getResString(const PictureTagRead& tag) const;

    [[nodiscard]] bool validateAddr();
    [[nodiscard]] bool validateSize();
    [[nodiscard]] bool parseTags();
    [[nodiscard]] bool checkIdMatching();
    [[nodiscard]] bool checkFileRes();
    [[nodiscard]] bool checkPictType();
    [[nodiscard]] bool checkPictureEncoding();
    [[nodiscard]] bool checkPictureSizes();
    [[nodiscard]] bool validateNoBurnInTags();

    [[nodiscard]] const std::vector<PictureTagRead>& dataTags() const { return m_dataTags; }
    [[nodiscard]] const std::vector<PictureTagRead>& infoTags() const { return m_infoTags; }
    [[nodiscard]] const Qx3Picture& burnInPicture(std::size_t index) const { return m_burnIn.at(index); }

private:
    [[nodiscard]] bool fail(const std::string& reason);
    [[nodiscard]] bool collectTags();
    [[nodiscard]] bool validateExtra();

    ProgrammingData& m_block;
    infocommands::DeviceType m_deviceType;
    std::ostream& m_report;
    UnencryptedPicturesAllowed m_unencryptedAllowed;
    PictureValidationType m_validationType;
    std::uint32_t m_startAddr = 0;
    std::uint32_t m_maxTotalSize = 0;
    std::uint32_t m_maxPictureSize = 0;
    std::uint32_t m_maxWidth = 0;
    std::uint32_t m_maxHeight = 0;
    std::vector<PictureTagRead> m_dataTags;
    std::vector<PictureTagRead> m_infoTags;
    PictureFormat m_format;
    std::string m_reportPrefix = "Invalid picture .mem file. \n";
    std::array<Qx3Picture, 2> m_burnIn;
};

} // namespace qx::vorn::qx3::mtt
