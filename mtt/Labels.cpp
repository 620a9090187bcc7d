/*
 * Builds the failure texts that the device test commands report, and defines the shared SKU set
 * and serial-number suffix. Each text is a fixed name joined with one of the two suffixes from the
 * header, so every entry is a complete message.
 */
#include "mtt/Labels.h"

namespace qx::vorn {

const std::set<std::uint32_t> SingleDdrSkus{0x9160};

} // namespace qx::vorn

namespace qx::vorn::qx3::mtt {

const std::string SerialNumberAppend = "B";

} // namespace qx::vorn::qx3::mtt

namespace qx::vorn::qx3::mtt::labels {
namespace {

// Example: command("Audio Volume") gives "Audio Volume command failed"; results() works the same
// way with " results failed".
std::string command(const char* name) { return std::string(name) + ErrorMsgCommandFailed; }
std::string results(const char* name) { return std::string(name) + ErrorMsgResultsFailed; }

} // namespace

// These arrays are filled during dynamic initialization of this unit, so static initializers in
// other units cannot rely on them holding text yet.
const std::array<std::string, 6> video::VideoCommandsErrorMsgArray{
    command("Video Output Enable"), command("Video Output Disable"),    command("Video Blanking"),
    command("Video Output Map"),    command("Video Power Mode"),        command("Video Set Start Address"),
};

const std::array<std::string, 2> audiocommands::AudioCommandsErrorMsgArray{
    command("Audio Volume"),
    command("Audio Loopback"),
};

// Index 4 is a results text, not a command text, unlike the entries before it.
const std::array<std::string, 5> ethcommands::EthCommandsErrorMsgArray{
    command("Ethernet Loopback"), command("Ethernet External Loopback"), command("Ethernet Powersave"),
    command("Ethernet Phy Test"), results("Get Ethernet Loopback Test"),
};

const std::array<std::string, 4> gpiocommands::GpioCommandsErrorMsgArray{
    command("GPIO Config"),
    command("GPIO Value"),
    command("GPIO Interrupt Config"),
    results("Get GPIO Value Test"),
};

const std::array<std::string, 9> ddrcommands::DdrCommandsErrorMsgArray{
    command("DDR Data Bus Test"),      command("DDR Address Bus Test"),     command("DDR Antiphase Test"),
    command("DDR Byte Count Test"),    command("DDR Checkerboard Test"),    results("Get DDR Data Bus Test"),
    results("Get DDR Address Bus Test"), results("Get DDR Byte Count Test"), results("Get DDR Checkerboard Test"),
};

} // namespace qx::vorn::qx3::mtt::labels
