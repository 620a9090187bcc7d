#pragma once

// A firmware file reader for programming steps that read no file (UPD data,
// configuration checks).

#include "firmwareupdater/FileReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

class NoFileReader : public qx::vorn::qx3::libfirmwareupdater::FileReader {
public:
    bool readFile(const std::string&) override { return false; }
    bool setRawData(const std::vector<std::uint8_t>&) override { return false; }
    bool setSorvaneRawData(const std::vector<std::uint8_t>&) override { return false; }
    std::vector<std::uint8_t> getRawData() const override { return {}; }
};

} // namespace qx::test
