/*
 * Drives feature detection through a scripted CPU source, so each flag that VecOpt sets can be
 * tested without the real processor. ScriptedCpu answers cpuid from a map keyed by leaf and
 * subleaf and counts its xgetbv0 calls. Each test builds one, clears a bit, a leaf or the XCR0
 * value, calls VecOpt::detect and then reads the global Has flags. Those flags are process-wide
 * statics, read after each detect call.
 */
#include "core/sys/libutils/VecOpt.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qx::sys {
namespace {

// A processor with every bit that AVX2 detection asks for, unless a case clears one.
class ScriptedCpu : public CpuFeatureSource {
public:
    ScriptedCpu() {
        // Leaf 1 carries the bits the cases below name in ecx (FMA 12, MOVBE 22, OSXSAVE 27)
        // together with the other bits detection checks. Leaf 7 carries BMI1, AVX2 and BMI2 in
        // ebx, and the extended leaf carries LZCNT in ecx.
        leaves[{1, 0}] = {0, 0, (1u << 0) | (1u << 12) | (1u << 22) | (1u << 27), (1u << 23) | (1u << 25) | (1u << 26)};
        leaves[{7, 0}] = {0, (1u << 3) | (1u << 5) | (1u << 8), 0, 0};
        leaves[{0x80000001u, 0}] = {0, 0, 1u << 5, 0};
    }

    bool cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidRegisters& out) const override {
        const auto it = leaves.find({leaf, subleaf});
        // An unknown leaf reports failure, and detection must read that as no features.
        if (it == leaves.end()) {
            return false;
        }
        out = it->second;
        return true;
    }

    std::uint64_t xgetbv0() const override {
        ++xgetbvCalls;
        return xcr0;
    }

    std::map<std::pair<std::uint32_t, std::uint32_t>, CpuidRegisters> leaves;
    // Starts with the low three bits set. The xcr0 cases each drop bit 1, bit 2 or both, and each
    // must turn AVX2 off.
    std::uint64_t xcr0 = 0x7;
    // Mutable because xgetbv0 is const. Tests use the count to show that XGETBV was never issued.
    mutable int xgetbvCalls = 0;
};

TEST(VecOpt, DetectedBeforeMain) {
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2; false here means start-up detection never ran.
    EXPECT_TRUE(VecOpt::HasSse2);
#endif
    // Detection never sets these, so they must still be false.
    EXPECT_FALSE(VecOpt::HasMmx);
    EXPECT_FALSE(VecOpt::HasAvx512);
    EXPECT_FALSE(VecOpt::HasNeon);
    EXPECT_FALSE(VecOpt::HasPopCount);
}

TEST(VecOpt, FullFeatureProcessor) {
    ScriptedCpu cpu;
    VecOpt::detect(cpu);
    EXPECT_TRUE(VecOpt::HasSse);
    EXPECT_TRUE(VecOpt::HasSse2);
    EXPECT_TRUE(VecOpt::HasSse3);
    EXPECT_TRUE(VecOpt::HasAvx2);
    // Never asked of the processor, even when it reports them.
    EXPECT_FALSE(VecOpt::HasMmx);
    EXPECT_FALSE(VecOpt::HasAvx512);
    EXPECT_FALSE(VecOpt::HasPopCount);
    EXPECT_FALSE(VecOpt::HasNeon);
}

TEST(VecOpt, Avx2NeedsEveryCheck) {
    struct Case {
        std::string name;
        std::uint32_t leaf;
        std::uint32_t CpuidRegisters::*reg;
        unsigned bit;
    };
    const std::vector<Case> cases = {
        {"FMA", 1, &CpuidRegisters::ecx, 12},   {"MOVBE", 1, &CpuidRegisters::ecx, 22},
        {"OSXSAVE", 1, &CpuidRegisters::ecx, 27}, {"BMI1", 7, &CpuidRegisters::ebx, 3},
        {"AVX2", 7, &CpuidRegisters::ebx, 5},   {"BMI2", 7, &CpuidRegisters::ebx, 8},
        {"LZCNT", 0x80000001u, &CpuidRegisters::ecx, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCpu cpu;
        // The member pointer picks the register, so one loop clears each required bit in turn from
        // an otherwise full processor.
        cpu.leaves[{c.leaf, 0}].*c.reg &= ~(1u << c.bit);
        VecOpt::detect(cpu);
        EXPECT_FALSE(VecOpt::HasAvx2);
        // Losing one AVX2 requirement must leave SSE2 set.
        EXPECT_TRUE(VecOpt::HasSse2);
        if (c.leaf == 1) {
            // XGETBV faults without OSXSAVE; the leaf-1 checks must stop before it.
            EXPECT_EQ(cpu.xgetbvCalls, 0);
        }
    }
}

TEST(VecOpt, Avx2NeedsOperatingSystemToSaveAvxState) {
    for (const std::uint64_t xcr0 : {0x1ull, 0x3ull, 0x5ull}) {
        SCOPED_TRACE(xcr0);
        ScriptedCpu cpu;
        cpu.xcr0 = xcr0;
        VecOpt::detect(cpu);
        EXPECT_FALSE(VecOpt::HasAvx2);
    }
}

TEST(VecOpt, MissingLeavesReadAsNoFeatures) {
    ScriptedCpu cpu;
    // Without leaf 7 the AVX2 bits read as absent, even though leaf 1 is full.
    cpu.leaves.erase({7, 0});
    VecOpt::detect(cpu);
    EXPECT_FALSE(VecOpt::HasAvx2);

    ScriptedCpu bare;
    bare.leaves.clear();
    VecOpt::detect(bare);
    EXPECT_FALSE(VecOpt::HasSse);
    EXPECT_FALSE(VecOpt::HasSse2);
    // With no leaf 1, OSXSAVE is unknown, so XGETBV must not be reached.
    EXPECT_EQ(bare.xgetbvCalls, 0);
}

TEST(VecOpt, DisableOperations) {
    ScriptedCpu cpu;
    VecOpt::detect(cpu);
    VecOpt::HasAvx512 = true;
    // HasAvx512 is set by hand because detection never turns it on. Each disable call clears only
    // its own level, leaving AVX2 and then SSE2 as they were.
    VecOpt::disableAvx512();
    EXPECT_FALSE(VecOpt::HasAvx512);
    EXPECT_TRUE(VecOpt::HasAvx2);
    VecOpt::disableAvx2();
    EXPECT_FALSE(VecOpt::HasAvx2);
    EXPECT_TRUE(VecOpt::HasSse2);

    VecOpt::HasMmx = VecOpt::HasNeon = VecOpt::HasPopCount = true;
    // disable clears every flag, including those that detection never sets.
    VecOpt::disable();
    for (const bool flag : {VecOpt::HasMmx, VecOpt::HasSse, VecOpt::HasSse2, VecOpt::HasSse3, VecOpt::HasAvx2,
                            VecOpt::HasAvx512, VecOpt::HasNeon, VecOpt::HasPopCount}) {
        EXPECT_FALSE(flag);
    }
}

} // namespace
} // namespace qx::sys
