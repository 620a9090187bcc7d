#pragma once

#include <cstdint>

namespace qx::sys {

// Registers of one CPUID query.
struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// Where feature detection asks the processor; tests pass a scripted one.
class CpuFeatureSource {
public:
    virtual ~CpuFeatureSource() = default;
    // False when the processor does not implement the leaf.
    virtual bool cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters& out) const = 0;
    // Extended control register 0. XGETBV faults unless CPUID reports OSXSAVE, so it is
    // only called after that bit was seen.
    virtual std::uint64_t xgetbv0() const = 0;
};

// The processor running this process.
const CpuFeatureSource& HostCpu();

// Process-wide processor-feature flags, detected before main. Plain bytes without
// synchronisation: written during start-up and by the operations below only.
struct VecOpt {
    static bool HasMmx;
    static bool HasSse;
    static bool HasSse2;
    static bool HasSse3;
    static bool HasAvx2;
    static bool HasAvx512;
    static bool HasNeon;
    static bool HasPopCount;

    static void detect(const CpuFeatureSource& cpu = HostCpu());
    static void enable();
    static void disable();
    static void disableAvx2();
    static void disableAvx512();
};

} // namespace qx::sys
