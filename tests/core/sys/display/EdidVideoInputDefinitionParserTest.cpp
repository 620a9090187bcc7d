/*
 * Tests decoding of the one-byte video input definition: bit 7 chooses digital or analogue, and
 * each kind turns the other bits into text fields that toString and operator<< print as the same
 * labelled lines.
 */
#include "core/sys/display/EdidVideoInputDefinitionParser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qx::sys {
namespace {

// For digital bytes, bits 4-6 give the colour depth and bits 0-3 the interface: 0xA5 has depth
// code 2, printed as 8 bits, and interface 5, DisplayPort. Depth codes 0 and 7 print Undefined and
// Reserved, and unknown interface codes print Reserved with the code in hex.
TEST(EdidVideoInputDefinition, DigitalInputsPrintDepthAndInterface) {
    struct Case {
        std::uint8_t byte;
        const char* depth;
        const char* interface;
    };
    const std::vector<Case> cases = {
        {0xA5, "8 bits per Primary Color", "DisplayPort is supported"},
        {0x91, "6 bits per Primary Color", "DVI is supported"},
        {0xE2, "16 bits per Primary Color", "HDMI-a is supported"},
        {0xB3, "10 bits per Primary Color", "HDMI-b is supported"},
        {0xC4, "12 bits per Primary Color", "MDDI is supported"},
        {0xD6, "14 bits per Primary Color", "Reserved 0x6"},
        {0xF0, "Reserved", "Undefined"},
        {0x8A, "Undefined", "Reserved 0xa"},
        {0x8F, "Undefined", "Reserved 0xf"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const EdidVideoInputDefinition definition(c.byte);
        EXPECT_TRUE(definition.isDigital());
        EXPECT_EQ(c.depth, definition.digitalColourDepth());
        EXPECT_EQ(c.interface, definition.digitalInterface());
        const std::string expected = std::string("Input type      : Digital\nColor bit depth : ") + c.depth +
                                     "\nVideo interface : " + c.interface + "\n";
        EXPECT_EQ(expected, definition.toString());
        std::ostringstream os;
        os << definition;
        EXPECT_EQ(expected, os.str());
    }
}

// For analogue bytes, bits 5-6 give the signal level, bit 4 the setup, and bits 3 down to 0 each
// add one sync name followed by ", ": 0x1E has level 0, bit 4 set and bits 3, 2 and 1, so
// separate, composite and sync on green.
TEST(EdidVideoInputDefinition, AnalogInputsPrintLevelSetupAndSyncs) {
    struct Case {
        std::uint8_t byte;
        const char* level;
        const char* setup;
        const char* syncs;
    };
    const char* pedestal = "Display expects a blank-to-black setup or pedestal per appropriate Signal Level Standard";
    const std::vector<Case> cases = {
        {0x1E, "1.0V p-p (0.700, 0.300)", pedestal, "Separate sync, Composite sync (on Hsync), Sync on green, "},
        {0x21, "1.0V p-p (0.714, 0.286)", "Standard", "Serration of the Vsync, "},
        {0x40, "1.4V p-p (1.000, 0.400)", "Standard", ""},
        {0x6F, "0.7V p-p (0.700, 0.000)", "Standard",
         "Separate sync, Composite sync (on Hsync), Sync on green, Serration of the Vsync, "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const EdidVideoInputDefinition definition(c.byte);
        EXPECT_FALSE(definition.isDigital());
        EXPECT_EQ(std::string("Input type      : Analog\nSignal level    : ") + c.level +
                      "\nSetup           : " + c.setup + "\nSyncs supported : " + c.syncs + "\n",
                  definition.toString());
    }
}

// isDVISupported looks only at the interface code being 1 in the low four bits, so the analogue
// bytes 0x01 and 0x11 also report DVI.
TEST(EdidVideoInputDefinition, DviIsTheInterfaceCodeWhateverTheInputKind) {
    EXPECT_TRUE(EdidVideoInputDefinition(0x81).isDVISupported());
    EXPECT_TRUE(EdidVideoInputDefinition(0x01).isDVISupported());
    EXPECT_FALSE(EdidVideoInputDefinition(0xA5).isDVISupported());
    EXPECT_TRUE(EdidVideoInputDefinition(0x11).isDVISupported()); // analog with serration
}

} // namespace
} // namespace qx::sys
