#include "mtt/PictureFormat.h"

namespace qx::vorn::qx3::mtt {

PictureFormat::PictureFormat()
    : fields{
          {0, 4},    // tag type
          {4, 4},    // body length
          {8, 1},    // picture id
          {9, 1},    // picture type
          {10, 1},   // encoding
          {11, 1},   // not read
          {12, 128}, // name: 64 UTF-16LE code units
          {140, 2},  // width
          {142, 2},  // height
      } {}

const PictureFormat::FieldFormat& PictureFormat::field(Field which) const {
    return fields.at(static_cast<std::size_t>(which));
}

bool PictureFormat::isBurnIn(std::uint32_t pictType) { return pictType >= BurnInFirst && pictType <= BurnInLast; }

} // namespace qx::vorn::qx3::mtt
