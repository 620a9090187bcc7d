// .mem text (configurations, pictures): the reader and its line helpers. A block that
// reads must write back to text that reads as the same block.

#include "mtt/MemFileReader.h"
#include "mtt/MemUtil.h"
#include "tests/fuzz/FuzzTarget.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::vorn::qx3::mtt::MemFileReader;
using qx::vorn::qx3::mtt::ProgrammingData;

// Counted only when a block with at least one data byte has read back unchanged, so a run that
// only rejects input or round-trips empty blocks does not count as reaching this road.
qx::fuzz::MainRoad blockRoad("a block read and written back alike");

// Renders the bytes at `address` as .mem text through WriteMemFile; both the round trip and the
// "written" seed use it, so the seed starts from text the writer itself produces.
std::string MemText(std::uint32_t address, qx::fuzz::Bytes const& data) {
    std::ostringstream text;
    qx::vorn::qx3::mtt::WriteMemFile(text, data, address);
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(data, data + size);
    std::istringstream lines(text);
    // Every line the splitter yields goes through the text converter, with results discarded; only
    // a crash or a sanitizer report fails here.
    for (std::string const& line : qx::vorn::qx3::mtt::MemFileLinesFromStream(lines)) {
        (void)qx::vorn::qx3::mtt::ConvertTextToBinary(line);
    }
    ProgrammingData block;
    try {
        std::istringstream stream(text);
        block = MemFileReader().readData(stream);
    } catch (std::runtime_error const&) {
        return 0;
    }
    std::istringstream written(MemText(block.address, block.data));
    ProgrammingData again;
    try {
        again = MemFileReader().readData(written);
    } catch (std::runtime_error const& e) {
        // Text the writer produced must always parse, so any exception while reading it back fails
        // the run.
        qx::fuzz::Fail(std::string("written block does not read back: ") + e.what());
    }
    qx::fuzz::Check(again.address == block.address && again.data == block.data,
                    "written block reads back different");
    if (!block.data.empty()) {
        blockRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto text = [](std::string const& value) { return Bytes(value.begin(), value.end()); };
    // 37 bytes, more than sixteen; i * 29 wraps at 256, so for example i = 9 gives 261, stored as
    // 5.
    Bytes sixteenPlus(37);
    for (std::size_t i = 0; i < sixteenPlus.size(); ++i) {
        sixteenPlus[i] = static_cast<std::uint8_t>(i * 29);
    }
    return {
        {"written", text(MemText(0x600000, sixteenPlus))},
        {"comments-crlf", text("# config\r\n\r\n@0x10\r\n# data\r\n1 2\r\n\r\n  \r\n3\r\n")},
        {"two-addresses", text("@100\n@200\n7\n")},
        {"odd-digits", text("   @12G4\n\t FF 00 123 -1 zz\n")},
        {"no-address", text("01 02 03\n")},
    };
}
