#pragma once

#include "firmwareupdater/FileReader.h"
#include "firmwareupdater/Firmware.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Holds the raw bytes of one firmware image and the Firmware made from them. Subclasses may
// fill m_rawData and m_firmware themselves (e.g. from an embedded image); every other operation
// works on what they stored.
class FirmwareReader : public FileReader {
public:
    FirmwareReader() = default;
    ~FirmwareReader() override = default;

    // Reads the file and makes its Firmware by the name's extension. True when a firmware object
    // was made, also an invalid one (a missing ".spkg" file gives "File too small: 0 bytes").
    [[nodiscard]] bool readFile(const std::string& path) override;
    // Always read as a package, with an empty file name; true when it has no error text.
    [[nodiscard]] bool setRawData(const std::vector<std::uint8_t>& bytes) override;
    // A companion-chip image built by its constructor (no minimum size, no cut); always true.
    [[nodiscard]] bool setSorvaneRawData(const std::vector<std::uint8_t>& bytes) override;
    [[nodiscard]] std::vector<std::uint8_t> getRawData() const override;

    // The held firmware's values; with none held: 0.0.0, -1, 0 and an empty text.
    [[nodiscard]] virtual qx::sys::Version getVersion() const;
    [[nodiscard]] virtual std::int32_t getReleaseLevel() const;
    [[nodiscard]] virtual std::uint64_t getFirmwareId() const;
    [[nodiscard]] virtual std::string getRevision() const;
    [[nodiscard]] virtual std::shared_ptr<Firmware> getFirmware() const;

    // The whole file, or no bytes at all when it cannot be opened, is empty or cannot be read
    // completely: a partly read image must never look like content.
    [[nodiscard]] static std::vector<std::uint8_t> readFirmwareFile(const std::string& path);

protected:
    // The whole stream from its start; no bytes when it cannot be sized, is empty or cannot be read
    // completely.
    [[nodiscard]] static std::vector<std::uint8_t> readFirmwareStream(std::istream& file);

    std::vector<std::uint8_t> m_rawData;
    std::shared_ptr<Firmware> m_firmware;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
