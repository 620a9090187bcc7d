#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

// Where each mode of an EDID image stands, read from the bytes by the block layouts alone:
// the base block's established bits, standard codes and detailed timings, the VTB blocks'
// detailed timings, CVT descriptors and standard codes, and the DisplayID blocks' Type I
// descriptors.
namespace qx::test {

enum class EdidPlacement {
    Established,
    StandardCode,    // one of the base block's eight
    BaseBlockDtd,    // a detailed timing of the base block
    VtbDtd,
    VtbCvtDescriptor,
    VtbStandardCode,
    DisplayId,       // a Type I descriptor
};

std::ostream& operator<<(std::ostream& os, EdidPlacement placement);

struct PlacedMode {
    int width = 0;
    int height = 0;
    int refreshHz = 0;
    EdidPlacement placement = EdidPlacement::Established;
};

// Every mode the image lists, in block order. Reads stay inside `length` bytes; a
// descriptor that is no progressive digital timing is passed over.
[[nodiscard]] std::vector<PlacedMode> ReadPlacedModes(const std::uint8_t* image, std::size_t length);

} // namespace qx::test
