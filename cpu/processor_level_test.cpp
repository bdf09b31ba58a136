/*
 * Drives the detection, choice, probe and capability functions through fake processors: each fake
 * is a few free functions that read a global struct, and each table-driven test assigns that
 * global before calling through a CpuIdentification or ProcessorAndSystem built from those
 * functions. Counters and a leaf log let cases check which leaves were asked and whether the probe
 * or XGETBV ran, not just the answer. Capability tests loop over kProcessorLevels in order, so
 * expected level lists follow table order. The last two tests run on the real processor, or on the
 * emulated model named by an environment variable.
 */
#include "cpu/processor_level.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace venthra {
namespace {

// A processor as the identification instruction describes it.
struct FakeProcessor {
    bool idFlagFlips;
    uint32_t leaf1Edx;
    // What leaf 0x80000000 returns in EAX; anything below 0x80000001 makes the module skip leaf
    // 0x80000001 entirely.
    uint32_t highestExtendedLeaf;
    uint32_t extendedEdx;
};

// Read at call time by FakeIdFlagFlips and FakeQuery, so a case must assign it before each call;
// later tests reuse it, so a stale value can leak between tests.
FakeProcessor gProcessor;
// Every leaf FakeQuery was asked, in call order, so a case can prove that detection stops early
// (an SSE processor is asked leaf 1 only).
std::vector<uint32_t> gQueriedLeaves;

bool FakeIdFlagFlips() {
    return gProcessor.idFlagFlips;
}

// Every register not set below stays zero, including leaf 0's EAX, so StructuredFeatures returns 0
// and leaf 7 is never asked through this fake.
CpuidRegisters FakeQuery(uint32_t leaf) {
    gQueriedLeaves.push_back(leaf);
    CpuidRegisters r{};
    if (leaf == 1) r.edx = gProcessor.leaf1Edx;
    if (leaf == 0x80000000) r.eax = gProcessor.highestExtendedLeaf;
    if (leaf == 0x80000001) r.edx = gProcessor.extendedEdx;
    return r;
}

// The same bits the module tests: leaf 1 EDX for SSE, leaf 0x80000001 EDX for 3DNow!.
constexpr uint32_t kSse = 0x2000000;
constexpr uint32_t k3DNow = 0x80000000;

struct DetectionCase {
    const char* name;
    FakeProcessor processor;
    ProcessorLevel expected;
    std::vector<uint32_t> queried;
};

// Example: with the highest extended leaf at exactly 0x80000000, which is below 0x80000001,
// Reports3DNow returns after the range query, so the log is {1, 0x80000000}. Without the ID flag
// the log is empty. ~kSse sets every leaf 1 bit but SSE's, so none of them may count.
TEST(DetectProcessorLevel, FollowsTheFeatureBitsInOrder) {
    const DetectionCase cases[] = {
        {"no identification instruction", {false, kSse, 0x80000001, k3DNow}, LevelScalar, {}},
        {"SSE", {true, kSse, 0x80000008, 0}, LevelSse, {1}},
        {"SSE and 3DNow!", {true, kSse, 0x80000008, k3DNow}, LevelSse, {1}},
        {"3DNow! only", {true, 0, 0x80000001, k3DNow}, Level3DNow, {1, 0x80000000, 0x80000001}},
        {"extended leaves without 3DNow!",
         {true, 0, 0x80000008, 0},
         LevelScalar,
         {1, 0x80000000, 0x80000001}},
        {"highest extended leaf exactly 0x80000000",
         {true, 0, 0x80000000, k3DNow},
         LevelScalar,
         {1, 0x80000000}},
        {"junk below the extended range (old processors)",
         {true, 0, 0x1, k3DNow},
         LevelScalar,
         {1, 0x80000000}},
        {"other leaf 1 bits only",
         {true, ~kSse, 0x80000001, ~k3DNow},
         LevelScalar,
         {1, 0x80000000, 0x80000001}},
    };
    for (const DetectionCase& c : cases) {
        gProcessor = c.processor;
        gQueriedLeaves.clear();
        // Brace-initialises a CpuIdentification from the two fake functions.
        EXPECT_EQ(DetectProcessorLevelWith({FakeIdFlagFlips, FakeQuery}), c.expected) << c.name;
        EXPECT_EQ(gQueriedLeaves, c.queried) << c.name;
    }
}

// Counts probe calls, so the choice test can show that the operating system is asked only when SSE
// was detected.
int gProbeCalls;
uint32_t ProbeRuns() {
    ++gProbeCalls;
    return kFeatureOsRunsSse;
}
uint32_t ProbeFaults() {
    ++gProbeCalls;
    return 0;
}

// ChooseProcessorLevel checks detected == LevelSse before calling the probe, so a 3DNow! or scalar
// detection leaves the count at 0 even with a faulting probe.
TEST(ChooseProcessorLevel, DropsSseToScalarWhenTheSystemDoesNotRunIt) {
    struct Case {
        ProcessorLevel detected;
        uint32_t (*probe)();
        ProcessorLevel expected;
        int probeCalls;
    };
    const Case cases[] = {
        {LevelSse, ProbeRuns, LevelSse, 1},
        // Also on a processor with 3DNow!: SSE without system support goes to scalar.
        {LevelSse, ProbeFaults, LevelScalar, 1},
        {Level3DNow, ProbeFaults, Level3DNow, 0},
        {LevelScalar, ProbeRuns, LevelScalar, 0},
    };
    for (const Case& c : cases) {
        gProbeCalls = 0;
        EXPECT_EQ(ChooseProcessorLevel(c.detected, c.probe), c.expected) << c.detected;
        EXPECT_EQ(gProbeCalls, c.probeCalls) << c.detected;
    }
}

bool SseFaults() {
    return false;
}
bool SseRuns() {
    return true;
}

TEST(ProbeProcessorFeatures, SetsBitOneOnlyWhenTheInstructionRan) {
    EXPECT_EQ(ProbeProcessorFeaturesWith(SseRuns), kFeatureOsRunsSse);
    EXPECT_EQ(ProbeProcessorFeaturesWith(SseFaults), 0u);
}

// Only the SSE state bit, so any YMM check that got this far would fail. FakeQuery's leaf 1 ECX is
// 0, so SystemSavesYmm returns before ever calling it.
uint64_t NoWideState() {
    return kStateSse;
}

// runs lists the levels expected to pass, in table order.
struct CapabilityCase {
    const char* name;
    FakeProcessor processor;
    bool systemRunsSse;
    std::vector<ProcessorLevel> runs;
};

// Each level's capability test, and the module's choice always one of the levels that run.
TEST(ProcessorRuns, AsksTheProcessorAndTheSystem) {
    // "3DNow! only" passes the 3DNow! level despite a system without SSE, because Runs3DNow never
    // asks the system. "SSE and 3DNow!, system without SSE" runs {scalar, 3DNow!}, yet the choice
    // drops to scalar, which still runs.
    const CapabilityCase cases[] = {
        {"no identification instruction", {false, kSse, 0x80000001, k3DNow}, true, {LevelScalar}},
        {"SSE", {true, kSse, 0x80000008, 0}, true, {LevelScalar, LevelSse}},
        {"SSE, system without SSE", {true, kSse, 0x80000008, 0}, false, {LevelScalar}},
        {"SSE and 3DNow!",
         {true, kSse, 0x80000008, k3DNow},
         true,
         {LevelScalar, Level3DNow, LevelSse}},
        {"SSE and 3DNow!, system without SSE",
         {true, kSse, 0x80000008, k3DNow},
         false,
         {LevelScalar, Level3DNow}},
        {"3DNow! only", {true, 0, 0x80000001, k3DNow}, false, {LevelScalar, Level3DNow}},
        {"3DNow! bit without the extended leaves", {true, 0, 0x1, k3DNow}, true, {LevelScalar}},
        {"other bits only", {true, ~kSse, 0x80000001, ~k3DNow}, true, {LevelScalar}},
    };
    for (const CapabilityCase& c : cases) {
        gProcessor = c.processor;
        // The probe answer stands for the operating system, and is independent of the processor's
        // bits.
        const ProcessorAndSystem machine{
            {FakeIdFlagFlips, FakeQuery}, c.systemRunsSse ? ProbeRuns : ProbeFaults, NoWideState};
        std::vector<ProcessorLevel> runs;
        for (const ProcessorLevelEntry& entry : kProcessorLevels) {
            if (ProcessorRunsWith(entry.level, machine)) runs.push_back(entry.level);
        }
        EXPECT_EQ(runs, c.runs) << c.name;
        // The module's own choice must always be one of the levels the capability tests accept.
        const ProcessorLevel chosen = ChooseProcessorLevel(
            DetectProcessorLevelWith(machine.identification), machine.probeFeatures);
        EXPECT_TRUE(ProcessorRunsWith(chosen, machine)) << c.name;
    }
}

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// A processor with the wide vector sets, as leaves 0, 1 and 7 and XGETBV describe it.
struct WideProcessor {
    // Leaf 0's EAX; below 7, StructuredFeatures returns 0 whatever leaf7Ebx holds.
    uint32_t highestLeaf;
    uint32_t leaf1Ecx;
    uint32_t leaf7Ebx;
    uint64_t enabledState;
    bool systemRunsSse;
};

WideProcessor gWide;
// Counts enabledRegisterState calls, so a case can show that XGETBV is asked only after leaf 1
// reports both OSXSAVE and AVX.
int gStateReads;

// Leaf 1 always reports SSE in EDX, so RunsSse here depends only on WideProbe. The extended leaves
// read as zero.
CpuidRegisters WideQuery(uint32_t leaf) {
    CpuidRegisters r{};
    if (leaf == 0) r.eax = gWide.highestLeaf;
    if (leaf == 1) {
        r.ecx = gWide.leaf1Ecx;
        r.edx = kSse;
    }
    // A processor answers a leaf above its highest with the highest one's registers; junk here.
    if (leaf == 7) r.ebx = gWide.leaf7Ebx;
    return r;
}

uint32_t WideProbe() {
    return gWide.systemRunsSse ? kFeatureOsRunsSse : 0u;
}

uint64_t WideState() {
    ++gStateReads;
    return gWide.enabledState;
}

// The same bit positions the module tests in leaf 1 ECX and leaf 7 EBX.
constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5, kAvx512F = 1u << 16, kAvx512Bw = 1u << 30, kAvx512Vl = 1u << 31;
constexpr uint32_t kAvx512 = kAvx512F | kAvx512Bw | kAvx512Vl;
// kZmm adds the three AVX-512 state bits to the SSE and YMM bits.
constexpr uint64_t kYmm = kStateSse | kStateAvx, kZmm = kYmm | kStateAvx512;

// "AVX2 without the AVX bit" reads no state, because SystemSavesYmm checks both leaf 1 bits first.
// "Leaf 7 beyond the highest leaf" does read it, since the YMM check comes before
// StructuredFeatures. "Mask registers only" adds bit 5 without bits 6 and 7, so the AVX-512 state
// test fails.
TEST(ProcessorRuns, WideLevelsNeedTheProcessorAndTheSystemsSavedState) {
    struct Case {
        const char* name;
        WideProcessor processor;
        std::vector<ProcessorLevel> runs;
        bool readsState;  // XGETBV may run only where leaf 1 reports OSXSAVE
    };
    const Case cases[] = {
        {"AVX-512",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512, kZmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2, LevelAvx512},
         true},
        {"AVX2",
         {13, kOsxsave | kAvx, kAvx2, kYmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX2, system without XSAVE enabled",
         {13, kAvx, kAvx2, kYmm, true},
         {LevelScalar, LevelSse},
         false},
        {"AVX2, system saves no YMM state",
         {13, kOsxsave | kAvx, kAvx2, kStateSse, true},
         {LevelScalar, LevelSse},
         true},
        {"AVX2, system saves YMM but not SSE state",
         {13, kOsxsave | kAvx, kAvx2, kStateAvx, true},
         {LevelScalar, LevelSse},
         true},
        {"AVX2 without the AVX bit",
         {13, kOsxsave, kAvx2, kYmm, true},
         {LevelScalar, LevelSse},
         false},
        {"AVX but not AVX2", {13, kOsxsave | kAvx, 0, kZmm, true}, {LevelScalar, LevelSse}, true},
        {"leaf 7 beyond the highest leaf",
         {6, kOsxsave | kAvx, kAvx2 | kAvx512, kZmm, true},
         {LevelScalar, LevelSse},
         true},
        {"AVX-512F without BW and VL",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512F, kZmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512F and BW without VL",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512F | kAvx512Bw, kZmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512F and VL without BW",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512F | kAvx512Vl, kZmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512F, system saves only YMM",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512, kYmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512F, system saves the mask registers only",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512, kYmm | (1u << 5), true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512BW and VL without F",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512Bw | kAvx512Vl, kZmm, true},
         {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2},
         true},
        {"AVX-512 without AVX2",
         {13, kOsxsave | kAvx, kAvx512, kZmm, true},
         {LevelScalar, LevelSse},
         true},
        {"everything, system runs no SSE",
         {13, kOsxsave | kAvx, kAvx2 | kAvx512, kZmm, false},
         {LevelScalar},
         false},
    };
    for (const Case& c : cases) {
        gWide = c.processor;
        gStateReads = 0;
        const ProcessorAndSystem machine{{FakeIdFlagFlips, WideQuery}, WideProbe, WideState};
        // The machine's ID-flag function is FakeIdFlagFlips, which reads gProcessor; an earlier
        // test may have left it false.
        gProcessor.idFlagFlips = true;
        std::vector<ProcessorLevel> runs;
        for (const ProcessorLevelEntry& entry : kProcessorLevels) {
            if (ProcessorRunsWith(entry.level, machine)) runs.push_back(entry.level);
        }
        EXPECT_EQ(runs, c.runs) << c.name;
        // Only whether XGETBV was asked matters, not how many times.
        EXPECT_EQ(gStateReads > 0, c.readsState) << c.name;
        // The module's choice never goes past SSE, whatever the processor has.
        EXPECT_EQ(ChooseProcessorLevel(DetectProcessorLevelWith(machine.identification),
                                       machine.probeFeatures),
                  c.processor.systemRunsSse ? LevelSse : LevelScalar)
            << c.name;
    }
}
#endif

// BMI2 and LZCNT, each from its own leaf, each leaf asked only where the processor has it.
struct GeneralRegisterProcessor {
    bool idFlagFlips;
    uint32_t highestLeaf;
    uint32_t leaf7Ebx;
    uint32_t highestExtendedLeaf;
    uint32_t extendedEcx;
};
// Read by the two General functions below; each case assigns it before building its machine.
GeneralRegisterProcessor gGeneral;

bool GeneralIdFlagFlips() {
    return gGeneral.idFlagFlips;
}

// A leaf above the highest one answers with junk, as real processors answer with another leaf.
CpuidRegisters GeneralQuery(uint32_t leaf) {
    CpuidRegisters r{};
    if (leaf == 0) r.eax = gGeneral.highestLeaf;
    if (leaf == 7) r.ebx = gGeneral.leaf7Ebx;
    if (leaf == 0x80000000) r.eax = gGeneral.highestExtendedLeaf;
    if (leaf == 0x80000001) r.ecx = gGeneral.extendedEcx;
    return r;
}

// "No extended leaves" puts LZCNT in extendedEcx, but 0xD is below 0x80000001, so
// ExtendedFeaturesEcx returns 0 and the answer is false.
TEST(RunsBmi2AndLzcnt, NeedsBothBitsFromLeavesThatExist) {
    constexpr uint32_t kBmi2 = 1u << 8, kLzcnt = 1u << 5;
    struct Case {
        const char* name;
        GeneralRegisterProcessor processor;
        bool runs;
    };
    const Case cases[] = {
        {"both", {true, 13, kBmi2, 0x80000008, kLzcnt}, true},
        {"BMI2 only", {true, 13, kBmi2, 0x80000008, 0}, false},
        {"LZCNT only", {true, 13, 0, 0x80000008, kLzcnt}, false},
        {"leaf 7 beyond the highest leaf", {true, 6, kBmi2, 0x80000008, kLzcnt}, false},
        {"no extended leaves", {true, 13, kBmi2, 0x0000000D, kLzcnt}, false},
        {"no identification instruction", {false, 13, kBmi2, 0x80000008, kLzcnt}, false},
        {"other bits only", {true, 13, ~kBmi2, 0x80000008, ~kLzcnt}, false},
    };
    for (const Case& c : cases) {
        gGeneral = c.processor;
        // Null probe and state pointers: the test depends on RunsBmi2AndLzcnt reading only the
        // identification.
        const ProcessorAndSystem machine{{GeneralIdFlagFlips, GeneralQuery}, nullptr, nullptr};
        EXPECT_EQ(RunsBmi2AndLzcnt(machine), c.runs) << c.name;
    }
}

TEST(ProcessorRuns, RefusesAValueThatIsNoLevel) {
    // -1 and the count fall just outside the table; IsProcessorLevel rejects them before
    // kProcessorLevels is indexed.
    for (const int32_t value : {-1, kProcessorLevelCount, 1000}) {
        EXPECT_FALSE(ProcessorRuns(static_cast<ProcessorLevel>(value))) << value;
        EXPECT_STREQ(ProcessorLevelName(static_cast<ProcessorLevel>(value)), "unknown") << value;
    }
}

// The processor model the test runs on (qemu's -cpu), or nothing when it runs natively.
std::string TestCpu() {
    // Unset yields the empty string, which the tests read as a native run.
    const char* cpu = std::getenv("VENTHRA_TEST_CPU");
    return cpu ? cpu : "";
}

// The levels each emulated model offers, and the one the module picks there. The kernel tests
// run once per model and skip the levels a model lacks, so a wrong answer here would let a
// vector set go untested unnoticed.
struct ModelLevels {
    const char* model;
    std::vector<ProcessorLevel> runs;
    ProcessorLevel chosen;
    // Compared with RunsBmi2AndLzcnt on that model.
    bool bmi2AndLzcnt;  // the Phenom has LZCNT without BMI2
};
const ModelLevels kModels[] = {
    {"pentium2", {LevelScalar}, LevelScalar, false},
    {"pentium3", {LevelScalar, LevelSse}, LevelSse, false},
    {"athlon,-sse", {LevelScalar, Level3DNow}, Level3DNow, false},
    {"phenom", {LevelScalar, Level3DNow, LevelSse}, LevelSse, false},
#if defined(VENTHRA_HAS_BATCH_KERNELS)
    // qemu emulates AVX2 but not AVX-512.
    {"Haswell", {LevelScalar, LevelSse, LevelScalarBatched, LevelAvx2}, LevelSse, true},
    {"Nehalem", {LevelScalar, LevelSse}, LevelSse, false},
#endif
};

TEST(ProcessorLevelOnThisProcessor, MatchesTheModel) {
    const std::string cpu = TestCpu();
    if (cpu.empty()) {
        // Every x86-64 processor has SSE, whatever else it has.
        EXPECT_TRUE(ProcessorRuns(LevelScalar));
        EXPECT_TRUE(ProcessorRuns(LevelSse));
        // The module never chooses a batch level, so even a processor with AVX-512 settles on SSE.
        EXPECT_EQ(ChooseProcessorLevel(), LevelSse);
#if defined(VENTHRA_HAS_BATCH_KERNELS)
        // The compiler's own reading of the processor (which also asks XGETBV) must agree.
        __builtin_cpu_init();
        // Compares the ProcessorRuns answer with the compiler's own reading.
        EXPECT_EQ(ProcessorRuns(LevelAvx2), __builtin_cpu_supports("avx2") != 0);
        EXPECT_EQ(ProcessorRuns(LevelAvx512), __builtin_cpu_supports("avx512f") &&
                                                  __builtin_cpu_supports("avx512bw") &&
                                                  __builtin_cpu_supports("avx512vl"));
#endif
        EXPECT_EQ(RunsBmi2AndLzcnt(ThisProcessorAndSystem()),
                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt"));
        return;
    }
    // The last entry whose name matches wins; an unlisted model fails the assertion instead of
    // silently passing.
    const ModelLevels* model = nullptr;
    for (const ModelLevels& m : kModels) {
        if (cpu == m.model) model = &m;
    }
    ASSERT_NE(model, nullptr) << "no expectation for " << cpu;
    std::vector<ProcessorLevel> runs;
    for (const ProcessorLevelEntry& entry : kProcessorLevels) {
        if (ProcessorRuns(entry.level)) runs.push_back(entry.level);
    }
    EXPECT_EQ(runs, model->runs) << cpu;
    // On every listed model the system runs whatever SSE the processor reports, so detection and
    // choice agree.
    EXPECT_EQ(DetectProcessorLevel(), model->chosen) << cpu;
    EXPECT_EQ(ChooseProcessorLevel(), model->chosen) << cpu;
    EXPECT_EQ(RunsBmi2AndLzcnt(ThisProcessorAndSystem()), model->bmi2AndLzcnt) << cpu;
}

TEST(ProcessorLevelOnThisProcessor, TheSseProbeSurvivesBothAnswers) {
    // On a model without SSE the instruction faults; the guard must catch it and the process
    // must go on, with the previous SIGILL disposition restored.
    const bool hasSse = TestCpu() != "pentium2" && TestCpu() != "athlon,-sse";
    EXPECT_EQ(RunSseInstructionGuarded(), hasSse);
    EXPECT_EQ((ProbeProcessorFeatures() & kFeatureOsRunsSse) != 0, hasSse);
    // The second call shows the first left the handler state usable.
    EXPECT_EQ(RunSseInstructionGuarded(), hasSse) << "a second probe behaves the same";
}

}  // namespace
}  // namespace venthra
