/*
 * Decodes the EDID video input definition byte into flags and report text. Bit 7 chooses between
 * two readings: digital uses bits 6..4 for colour depth and bits 3..0 for the interface, while
 * analog uses bits 6..5 for signal level, bit 4 for setup and bits 3..0 for sync kinds. The tables
 * below turn codes into text. toString uses bit 7 to pick which group of accessors to print, and
 * operator<< streams that text.
 */
#include "core/sys/display/EdidVideoInputDefinitionParser.h"

#include <iterator>
#include <sstream>

namespace qx::sys {

namespace {

// Bit 7 of the byte; set means a digital input.
constexpr std::uint8_t DIGITAL_BIT = 0x80;
constexpr std::uint8_t DVI_INTERFACE = 1;

// Code 7 of the three-bit depth field (bits 6..4) has no depth.
constexpr std::uint8_t COLOUR_DEPTH_RESERVED = 7;

// Indexed by interface code 0 to 5; codes 6 to 15 fall past the end and are printed as reserved.
constexpr const char* INTERFACE_NAMES[] = {"Undefined",           "DVI is supported",  "HDMI-a is supported",
                                           "HDMI-b is supported", "MDDI is supported", "DisplayPort is supported"};

// Indexed by bits 6..5, which can only be 0 to 3, so the lookup always lands inside the four
// entries.
constexpr const char* ANALOG_VOLTAGES[] = {"1.0V p-p (0.700, 0.300)", "1.0V p-p (0.714, 0.286)",
                                           "1.4V p-p (1.000, 0.400)", "0.7V p-p (0.700, 0.000)"};

struct SyncKind {
    std::uint8_t bit;
    const char* text;
};

// The order here is the order of the output text: byte 0x0A gives "Separate sync, Sync on green,
// ".
constexpr SyncKind ANALOG_SYNCS[] = {
    {0x08, "Separate sync, "},
    {0x04, "Composite sync (on Hsync), "},
    {0x02, "Sync on green, "},
    {0x01, "Serration of the Vsync, "},
};

} // namespace

EdidVideoInputDefinition::EdidVideoInputDefinition(std::uint8_t definition) : definition_(definition) {}

bool EdidVideoInputDefinition::isDigital() const { return (definition_ & DIGITAL_BIT) != 0; }

bool EdidVideoInputDefinition::isDVISupported() const { return (definition_ & 0x0F) == DVI_INTERFACE; }

std::string EdidVideoInputDefinition::digitalColourDepth() const {
    const int code = (definition_ >> 4) & 0x07;
    if (code == 0) {
        return "Undefined";
    }
    if (code == COLOUR_DEPTH_RESERVED) {
        return "Reserved";
    }
    // Codes 1 to 6 step by two bits: code 1 gives 6, code 4 gives 12, code 6 gives 16.
    return std::to_string(code * 2 + 4) + " bits per Primary Color";
}

std::string EdidVideoInputDefinition::digitalInterface() const {
    const unsigned code = definition_ & 0x0F;
    if (code < std::size(INTERFACE_NAMES)) {
        return INTERFACE_NAMES[code];
    }
    std::ostringstream os;
    // Lower-case hex with no padding, so code 10 prints as "Reserved 0xa".
    os << "Reserved 0x" << std::hex << code;
    return os.str();
}

std::string EdidVideoInputDefinition::analogVoltage() const { return ANALOG_VOLTAGES[(definition_ >> 5) & 0x03]; }

std::string EdidVideoInputDefinition::analogSetup() const {
    return (definition_ & 0x10) != 0
               ? "Display expects a blank-to-black setup or pedestal per appropriate Signal Level Standard"
               : "Standard";
}

std::string EdidVideoInputDefinition::analogSyncsSupported() const {
    std::string text;
    for (auto const& sync : ANALOG_SYNCS) {
        if ((definition_ & sync.bit) != 0) {
            text += sync.text;
        }
    }
    return text;
}

std::string EdidVideoInputDefinition::toString() const {
    std::ostringstream os;
    if (isDigital()) {
        os << "Input type      : Digital\n"
           << "Color bit depth : " << digitalColourDepth() << "\n"
           << "Video interface : " << digitalInterface() << "\n";
    } else {
        os << "Input type      : Analog\n"
           << "Signal level    : " << analogVoltage() << "\n"
           << "Setup           : " << analogSetup() << "\n"
           << "Syncs supported : " << analogSyncsSupported() << "\n";
    }
    return os.str();
}

std::ostream& operator<<(std::ostream& os, EdidVideoInputDefinition const& definition) {
    return os << definition.toString();
}

} // namespace qx::sys
