#pragma once

#include <cstdint>
#include <vector>

namespace qx::vorn::qx3::mtt {

// One block of flash data as .mem text carries it.
struct ProgrammingData {
    std::uint32_t address = 0; // 0: none
    std::vector<std::uint8_t> data;
};

} // namespace qx::vorn::qx3::mtt
