#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::vorn::qx3::libfirmwareupdater {

// Source of firmware image bytes for the programming code. Neither operation throws.
class FileReader {
public:
    virtual ~FileReader() = default;
    // True when the named image could be obtained.
    [[nodiscard]] virtual bool readFile(const std::string& path) = 0;
    [[nodiscard]] virtual bool setRawData(const std::vector<std::uint8_t>& bytes) = 0;
    [[nodiscard]] virtual bool setSorvaneRawData(const std::vector<std::uint8_t>& bytes) = 0;
    // A copy of the image bytes.
    [[nodiscard]] virtual std::vector<std::uint8_t> getRawData() const = 0;

protected:
    FileReader() = default;
    FileReader(const FileReader&) = default;
    FileReader& operator=(const FileReader&) = default;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
