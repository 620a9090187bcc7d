#include "core/sys/libutils/VecOpt.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QX_HAVE_CPUID 1
#endif

namespace qx::sys {

namespace {

constexpr bool bit(std::uint32_t value, unsigned n) { return ((value >> n) & 1u) != 0; }

class HostCpuSource final : public CpuFeatureSource {
public:
    bool cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters& out) const override {
#ifdef QX_HAVE_CPUID
        return __get_cpuid_count(leaf, subleaf, &out.eax, &out.ebx, &out.ecx, &out.edx) != 0;
#else
        (void)leaf;
        (void)subleaf;
        out = {};
        return false;
#endif
    }

    std::uint64_t xgetbv0() const override {
#ifdef QX_HAVE_CPUID
        std::uint32_t eax = 0;
        std::uint32_t edx = 0;
        asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0u));
        return (std::uint64_t{edx} << 32) | eax;
#else
        return 0;
#endif
    }
};

CpuidRegisters query(const CpuFeatureSource& cpu, std::uint32_t leaf, std::uint32_t subleaf = 0) {
    CpuidRegisters regs;
    if (!cpu.cpuid(leaf, subleaf, regs)) {
        regs = {};
    }
    return regs;
}

// The checks run in this order and stop at the first that fails: XGETBV must not run
// before OSXSAVE is known, and a processor with AVX2 whose operating system does not
// save the AVX state must not use it.
bool detectAvx2(const CpuFeatureSource& cpu, const CpuidRegisters& leaf1) {
    if (!bit(leaf1.ecx, 12) || !bit(leaf1.ecx, 22) || !bit(leaf1.ecx, 27)) {
        return false;
    }
    constexpr std::uint64_t SSE_AND_AVX_STATE = 0x6;
    if ((cpu.xgetbv0() & SSE_AND_AVX_STATE) != SSE_AND_AVX_STATE) {
        return false;
    }
    const auto leaf7 = query(cpu, 7, 0);
    if (!bit(leaf7.ebx, 3) || !bit(leaf7.ebx, 5) || !bit(leaf7.ebx, 8)) {
        return false;
    }
    return bit(query(cpu, 0x80000001u).ecx, 5);
}

// Detected before main, as the encryption code reads HasSse2 without asking.
[[maybe_unused]] const bool detectedAtStartUp = (VecOpt::detect(), true);

} // namespace

bool VecOpt::HasMmx = false;
bool VecOpt::HasSse = false;
bool VecOpt::HasSse2 = false;
bool VecOpt::HasSse3 = false;
bool VecOpt::HasAvx2 = false;
bool VecOpt::HasAvx512 = false;
bool VecOpt::HasNeon = false;
bool VecOpt::HasPopCount = false;

const CpuFeatureSource& HostCpu() {
    static const HostCpuSource host;
    return host;
}

void VecOpt::detect(const CpuFeatureSource& cpu) {
    const auto leaf1 = query(cpu, 1);
    HasSse = bit(leaf1.edx, 25);
    HasSse2 = bit(leaf1.edx, 26);
    HasSse3 = bit(leaf1.ecx, 0);
    HasAvx2 = detectAvx2(cpu, leaf1);
    HasMmx = false;
    HasAvx512 = false;
    HasPopCount = false;
    HasNeon = false;
}

void VecOpt::enable() { detect(); }

void VecOpt::disable() {
    HasMmx = HasSse = HasSse2 = HasSse3 = false;
    HasAvx2 = HasAvx512 = HasNeon = HasPopCount = false;
}

void VecOpt::disableAvx2() { HasAvx2 = false; }

void VecOpt::disableAvx512() { HasAvx512 = false; }

} // namespace qx::sys
