/*
 * Renders the fields of an HDMI or HDMI Forum vendor-specific data block as text into one
 * ostringstream. Each public function tests `length` before the first byte of each field group and
 * passes payload and length down; a read further into the block is preceded by its own test of
 * `n`, in the helper or in its caller. Flag bytes become text through streamSetBits, in the order
 * each list gives. Small codes become text through fixed tables read by textOf, so a code past a
 * table's end prints nothing.
 */
#include "core/sys/display/HdmiVsdb.h"

#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "core/sys/display/KnownVideoTimings.h"

namespace qx::sys {

namespace {

using BitTexts = std::vector<std::pair<int, const char*>>;

// Appends the text of every set bit, in the order of `texts`.
void streamSetBits(std::ostream& os, std::uint8_t value, BitTexts const& texts) {
    // Every list here runs from bit 7 down, so the text of a higher bit comes first.
    for (auto const& [bit, text] : texts) {
        // `bit` is 0 to 7 in every list here; 1U keeps the shift unsigned.
        if ((value & (1U << bit)) != 0) {
            os << text;
        }
    }
}

// Bytes that the flags announce but the block does not hold print this marker.
constexpr const char* MISSING = "missing, ";

// An index of `n` or above lies outside the payload, so only the marker is printed.
std::string latencyAt(const std::uint8_t* p, int n, int index) {
    return index < n ? latencyToString(p[index]) : MISSING;
}

// The byte counts 5 MHz steps: 68 prints "= 340MHz, ". Zero prints the caller's text instead,
// which differs between the two blocks.
void streamMaxTmds(std::ostream& os, std::uint8_t rate, const char* unknown) {
    if (rate != 0) {
        os << "= " << rate * 5 << "MHz, ";
    } else {
        os << unknown;
    }
}

void streamSinkSupport(std::ostream& os, std::uint8_t features) {
    os << "Sink supports ";
    // A zero byte prints "nothing" rather than an empty list.
    if (features == 0) {
        os << "nothing, ";
        return;
    }
    streamSetBits(os, features,
                  {{7, "AI (from ACP or ISRC), "},
                   {6, "Deep colour 48bit, "},
                   {5, "Deep colour 36bit, "},
                   {4, "Deep colour 30bit, "},
                   {3, "Deep colour Y444, "},
                   {2, "Reserved 2, "},
                   {1, "Reserved 1, "},
                   {0, "DVI Dual Link, "}});
}

// Returns the index of the 3D byte, which follows the latency fields present.
int streamLatencies(std::ostream& os, const std::uint8_t* p, int n, std::uint8_t flags) {
    // Bit 7 of the flags announces the progressive latency bytes 8 and 9, and bit 6 the interlaced
    // bytes 10 and 11. The returned index moves past each announced pair, giving 8, 10 or 12.
    if ((flags & 0x80) == 0) {
        os << " are not specified, ";
        return 8;
    }
    os << ": Video latency = " << latencyAt(p, n, 8) << "Audio latency = " << latencyAt(p, n, 9);
    if ((flags & 0x40) == 0) {
        os << "interlaced are not present, ";
        return 10;
    }
    os << "interlaced are present, " << "Interlaced Video latency = " << latencyAt(p, n, 10)
       << "Interlaced Audio latency = " << latencyAt(p, n, 11);
    return 12;
}

void streamHdmiVics(std::ostream& os, const std::uint8_t* p, int n, int a) {
    // The caller ensured a + 1 < n. The top three bits count the HDMI code bytes that follow: 0x40
    // gives 2 codes at a + 2 and a + 3. The loop also stops at n.
    const std::uint8_t lengths = p[a + 1];
    const int count = lengths >> 5;
    auto const& table = getCea861HdmiVicTimings();
    os << "\n HDMI Video Present: ";
    for (int i = 0; i < count && a + 2 + i < n; ++i) {
        // Bit 7 is dropped. Only codes 1 to 4 have rows in the HDMI table; any other code prints
        // UNKNOWN.
        const int hdmiVic = p[a + 2 + i] & 0x7F;
        os << "\n HDMI Code " << hdmiVic;
        // lower_bound lands on the first row of an equal key, and the key test turns a
        // neighbouring key into UNKNOWN.
        const auto row = table.lower_bound(hdmiVic);
        os << (row != table.end() && row->first == hdmiVic ? " = " + row->second.name : std::string(" = UNKNOWN"));
    }
    // The low five bits give the length of the 3D data, which is only reported, not parsed.
    if ((lengths & 0x1F) != 0) {
        os << "\n 3D VICs present";
    }
}

void streamLatencyFields(std::ostream& os, const std::uint8_t* p, int n) {
    // Byte 7 exists because the caller requires length > 8. Its bits 3 to 0 are also the
    // content-type flags printed below.
    const std::uint8_t flags = p[7];
    os << "Latency fields";
    const int a = streamLatencies(os, p, n, flags);
    streamSetBits(os, flags,
                  {{3, "Content Type Game, "},
                   {2, "Content Type Cinema, "},
                   {1, "Content Type Photo, "},
                   {0, "Content Type Graphics, "}});
    // a is 8, 10 or 12 and may lie past the payload, hence the test; bit 7 of that byte flags 3D.
    if (a < n && (p[a] & 0x80) != 0) {
        os << "3D present, ";
    }
    // Bit 5 of the flags announces the HDMI code list, which starts with its length byte at a + 1.
    if ((flags & 0x20) != 0 && a + 1 < n) {
        streamHdmiVics(os, p, n, a);
    }
}

void streamForumFeatures(std::ostream& os, std::uint8_t features) {
    // Unlike the HDMI block's sink byte, zero prints nothing here; bit 5 has no text.
    if (features == 0) {
        return;
    }
    os << "\nSink supports: ";
    streamSetBits(os, features,
                  {{7, "SCDC Present, "},
                   {6, "RR Capable, "},
                   {4, "CCBPCI, "},
                   {3, "LTE 340Mcsc scramble, "},
                   {2, "Independent view, "},
                   {1, "Dual View, "},
                   {0, "3D OSD Disparity, "}});
}

// Indexed by the high nibble of byte 6; codes 7 to 15 print nothing after "FRL ".
constexpr std::array<const char*, 7> FRL_TEXTS = {
    " is not supported\n",
    "at 3 Gbps per Lane on 3 Lanes.",
    "at 3 and 6 Gbps per Lane on 3 Lanes.",
    "at 3 and 6 Gbps per Lane on 3 Lanes. FRL at 6 Gbps per Lane on 4 Lanes.",
    "at 3 and 6 Gbps per Lane on 3 Lanes. FRL at 6 and 8 Gbps per Lane on 4 Lanes.",
    "at 3 and 6 Gbps per Lane on 3 Lanes. FRL at 6, 8 and 10 Gbps per Lane on 4 Lanes.",
    "at 3 and 6 Gbps per Lane on 3 Lanes. FRL at 6, 8, 10 and 12 Gbps per Lane on 4 Lanes.",
};

// Indexed by the low nibble of byte 11; codes 0 and 8 to 15 print nothing.
constexpr std::array<const char*, 8> DSC_SLICE_TEXTS = {
    "",
    "\nDSC Max Slices up to 1 slice and up to (340MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 2 slice and up to (340MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 4 slice and up to (340MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 8 slice and up to (340MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 8 slice and up to (400MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 12 slice and up to (400MHz/K_Slice_Adjust) pixel clock per slice\n",
    "\nDSC Max Slices up to 16 slice and up to (400MHz/K_Slice_Adjust) pixel clock per slice\n",
};

// Indexed by the high nibble of byte 11; codes 0 and 7 to 15 print nothing.
constexpr std::array<const char*, 7> DSC_RATE_TEXTS = {
    "",
    "DSC Max FRL Rate 3 Gbps\n",
    "DSC Max FRL Rate 6 Gbps 3 Lanes\n",
    "DSC Max FRL Rate 6 Gbps 4 Lanes\n",
    "DSC Max FRL Rate 8 Gbps\n",
    "DSC Max FRL Rate 10 Gbps\n",
    "DSC Max FRL Rate 12 Gbps\n",
};

// Codes outside a table print nothing.
template <std::size_t N>
const char* textOf(std::array<const char*, N> const& texts, unsigned code) {
    return code < N ? texts[code] : "";
}

void streamDscTransport(std::ostream& os, const std::uint8_t* p, int n) {
    // Reached only with n > 11, so byte 11 exists. Zero means that neither a slice count nor a
    // rate is given.
    const std::uint8_t e = p[11];
    if (e == 0) {
        os << "Sink not support Compressed Video Transport.\n ";
    } else {
        os << textOf(DSC_SLICE_TEXTS, e & 0x0FU) << textOf(DSC_RATE_TEXTS, e >> 4U);
    }
    if (n > 12) {
        const int chunks = p[12] & 0x3F;
        if (chunks != 0) {
            // The six-bit count is in 1 KB units plus one: 5 prints 6144KB.
            os << "DSC Total Chunk KBytes: " << chunks * 1024 + 1024 << "KB\n";
        } else {
            os << "Sink not support Compressed Video Transport.\n";
        }
    }
}

void streamDsc(std::ostream& os, const std::uint8_t* p, int n) {
    const std::uint8_t d = p[10];
    os << "\nDSC supports: ";
    // Bit 7 gates the rest; without it no DSC byte past 10 is read.
    if ((d & 0x80) == 0) {
        os << "NO\n";
        return;
    }
    os << "VESA DSC 1.2a compression, ";
    streamSetBits(os, d,
                  {{6, "decoding of compressed Video Timing using 4:2:0 Pixel Encoding, "},
                   {3, "decoding 4:4:4, Compressed Formats 4:2:2 and Compressed Video Transport at any valid 1/16th "
                       "bit bpp setting, "},
                   {2, "DSC 16 bpc, "},
                   {1, "DSC 12 bpc, "},
                   {0, "DSC 10 bpc,"}});
    if (n > 11) {
        streamDscTransport(os, p, n);
    }
}

void streamForumLinkFeatures(std::ostream& os, const std::uint8_t* p, int n) {
    const std::uint8_t link = p[6];
    if ((link & 7) != 0) {
        os << "\nSink supports: ";
        streamSetBits(os, link, {{2, "DC 48bit 420, "}, {1, "DC 36bit 420, "}, {0, "DC 30bit 420,\n"}});
    }
    // Only an all-zero byte 7 prints the two texts; any other value prints nothing here.
    if (n > 7 && p[7] == 0) {
        os << "Sink supports: " << "M_Delta are set to 0,"
           << "\nSink supports a FAPA beginning on the first video Blank Pixel.\n";
    }
    os << "FRL " << textOf(FRL_TEXTS, link >> 4U);
    if (n > 10) {
        streamDsc(os, p, n);
    }
    if (n >= 9) {
        // The minimum is the low six bits of byte 8, and the top two bits of byte 8 are bits 8 and
        // 9 of the maximum. Byte 8 = 0x50 and byte 9 = 44 give a minimum of 16 Hz and a maximum of
        // 44 + 1 × 256 = 300 Hz.
        os << "VRR min: " << (p[8] & 0x3F) << "Hz\n";
        // The maximum's low byte lies one past the minimum; a 9-byte block lacks it.
        if (n >= 10) {
            os << "VRR max: " << p[9] + (p[8] >> 6) * 256 << "Hz\n";
        }
    }
}

} // namespace

std::string latencyToString(std::uint8_t latency) {
    if (latency == 0) {
        return "Unknown, ";
    }
    // 255 is tested before the range check, so only 252 to 254 are reported as not allowed.
    if (latency == 255) {
        return "not supported, ";
    }
    if (latency >= 252) {
        return "value not allowed, ";
    }
    // 11 gives (11 - 1) × 2 = 20 ms, and 1 gives 0 ms.
    return std::to_string((latency - 1) * 2) + "ms, ";
}

std::string hdmiVsdbToString(const std::uint8_t* payload, int length) {
    std::ostringstream os;
    os << "Vendor HDMI :\n";
    if (length > 4) {
        // Bytes 3 and 4 print as two decimal byte values.
        os << " Source Physical Address = " << int{payload[3]} << " " << int{payload[4]} << ", ";
    }
    if (length > 5) {
        streamSinkSupport(os, payload[5]);
    }
    if (length > 6) {
        os << "Max TMDS ";
        streamMaxTmds(os, payload[6], "Unknown, ");
    }
    if (length > 8) {
        streamLatencyFields(os, payload, length);
    }
    return os.str();
}

std::string hdmiForumVsdbToString(const std::uint8_t* payload, int length) {
    std::ostringstream os;
    os << "HDMI Forum Vendor Specific Data Block :\n" << "OUI C4-5D-D8\n";
    if (length > 3) {
        // Any version but 1 ends the text right after this line. With length 3 or less, no field
        // is printed at all.
        if (payload[3] != 1) {
            os << "Sink is not compliant with HF-VSDB specification\n";
            return os.str();
        }
        os << "Version: " << int{payload[3]} << "\n";
    }
    if (length > 4) {
        os << "Max TMDS Character Rate: ";
        streamMaxTmds(os, payload[4], "Sink does not support TMDS Character Rates > 340 Mcsc");
    }
    if (length > 5) {
        streamForumFeatures(os, payload[5]);
    }
    if (length > 6) {
        streamForumLinkFeatures(os, payload, length);
    }
    return os.str();
}

} // namespace qx::sys
