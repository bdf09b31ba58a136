// The SSE and 3DNow! transforms against the reference forms, on the processor the test runs on:
// SSE kernels where start-up would choose the SSE level, 3DNow! kernels wherever the processor
// reports 3DNow! (an SSE processor may have it too). The 32-bit build runs this under emulated
// processors with and without each instruction set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu/processor_level.h"
#include "kernels/kernels.h"

namespace venthra {
namespace {

// The vector forms round every product and partial sum to single precision: four roundings of
// at most half an ulp of a value no larger than (|h0| + |h1| + |h2| + |h3|) = 1.67 times the
// largest input magnitude, against one rounding in the reference. That stays below
// 4 * 2^-24 * 1.67 = 4e-7 times the largest magnitude, inside this bound.
constexpr double kRelativeTolerance = 1e-6;

enum class Isa { Sse, ThreeDNow };

bool ProcessorHas3DNow() {
    const CpuIdentification identification = HardwareIdentification();
    if (!identification.idFlagFlips()) return false;
    if (identification.query(0x80000000u).eax < 0x80000001u) return false;
    return (identification.query(0x80000001u).edx & 0x80000000u) != 0;
}

bool Runs(Isa isa) {
    static const bool sse = ChooseProcessorLevel() == LevelSse;
    static const bool threeDNow = ProcessorHas3DNow();
    return isa == Isa::Sse ? sse : threeDNow;
}

// Every kernel seen as one line in, one line out: length is the full line length n (2m for the
// syntheses, whose input is a wavelet-domain line with the detail half after the approximation).
using LineKernel = void (*)(const float* input, int32_t length, float* output);

struct VectorKernel {
    const char* name;
    Isa isa;
    LineKernel vector;
    LineKernel reference;
    int32_t smallestLength;
    bool writesHalf;      // only output[0 .. length/2 - 1] is written
    bool inputMustAlign;  // 16-byte alignment is part of the contract
    bool outputMustAlign;
};

void PrintTo(const VectorKernel& kernel, std::ostream* out) {
    *out << kernel.name;
}

template <void (*Synthesize)(const float*, const float*, int32_t, float*)>
void SynthesizeLine(const float* line, int32_t length, float* output) {
    Synthesize(line, line + length / 2, length / 2, output);
}

template <void (*Synthesize)(const float*, int32_t, float*)>
void SynthesizeLowLine(const float* line, int32_t length, float* output) {
    Synthesize(line, length / 2, output);
}

const VectorKernel kKernels[] = {
    {"Sse_D4Analyze", Isa::Sse, D4AnalyzeSse, D4AnalyzeReference, 8, false, true, false},
    {"Sse_D4Synthesize", Isa::Sse, SynthesizeLine<D4SynthesizeSse>,
     SynthesizeLine<D4SynthesizeReference>, 8, false, false, true},
    {"Sse_D4AnalyzeLowShifted", Isa::Sse, D4AnalyzeLowShiftedSse, D4AnalyzeLowShiftedReference, 16,
     true, false, false},
    {"Sse_D4SynthesizeLowShifted", Isa::Sse, SynthesizeLowLine<D4SynthesizeLowShiftedSse>,
     SynthesizeLowLine<D4SynthesizeLowShiftedReference>, 12, false, false, false},
    {"3DNow_D4Analyze", Isa::ThreeDNow, D4Analyze3DNow, D4AnalyzeReference, 4, false, false, false},
    {"3DNow_D4Synthesize", Isa::ThreeDNow, SynthesizeLine<D4Synthesize3DNow>,
     SynthesizeLine<D4SynthesizeReference>, 4, false, false, false},
};

// A line inside a larger block: guard floats on both sides and an optional offset from a 16-byte
// boundary. Everything outside what a kernel may write keeps the fill bit for bit.
class GuardedLine {
public:
    static constexpr int32_t kGuard = 16;

    GuardedLine(int32_t length, int32_t offset, uint32_t fillBits)
        : length_(length), storage_(static_cast<size_t>(length + 2 * kGuard + 8)) {
        for (float& value : storage_) std::memcpy(&value, &fillBits, sizeof value);
        const auto base = reinterpret_cast<uintptr_t>(storage_.data());
        const size_t skip = ((16 - base % 16) % 16) / sizeof(float);
        data_ = storage_.data() + skip + kGuard + offset;
    }

    float* data() { return data_; }
    float& operator[](int32_t i) { return data_[i]; }
    const std::vector<float>& storage() const { return storage_; }
    int32_t length() const { return length_; }
    // Index in storage() of data()[0].
    ptrdiff_t start() const { return data_ - storage_.data(); }

private:
    int32_t length_;
    std::vector<float> storage_;
    float* data_;
};

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Storage elements outside [begin, end) of the line that differ from the snapshot.
std::vector<ptrdiff_t> ChangedOutside(const GuardedLine& line, const std::vector<float>& before,
                                      int32_t begin, int32_t end) {
    std::vector<ptrdiff_t> changed;
    for (size_t i = 0; i < before.size(); ++i) {
        const ptrdiff_t index = static_cast<ptrdiff_t>(i) - line.start();
        if (index >= begin && index < end) continue;
        if (Bits(line.storage()[i]) != Bits(before[i])) changed.push_back(index);
    }
    return changed;
}

enum class LineKind {
    LumaNoise,
    SmallNoise,
    Constant,
    Ramp,
    Alternating,
    FirstImpulse,
    LastImpulse
};

const LineKind kLineKinds[] = {LineKind::LumaNoise,  LineKind::SmallNoise,  LineKind::Constant,
                               LineKind::Ramp,       LineKind::Alternating, LineKind::FirstImpulse,
                               LineKind::LastImpulse};

const char* Name(LineKind kind) {
    switch (kind) {
        case LineKind::LumaNoise:
            return "luma noise";
        case LineKind::SmallNoise:
            return "small noise";
        case LineKind::Constant:
            return "constant";
        case LineKind::Ramp:
            return "ramp";
        case LineKind::Alternating:
            return "alternating extremes";
        case LineKind::FirstImpulse:
            return "impulse at the first sample";
        case LineKind::LastImpulse:
            return "impulse at the last sample";
    }
    return "";
}

void Fill(LineKind kind, float* line, int32_t length, std::mt19937& random) {
    std::uniform_real_distribution<float> luma(-32768.0f, 32767.0f);
    std::uniform_real_distribution<float> small(-1.0f, 1.0f);
    for (int32_t i = 0; i < length; ++i) {
        switch (kind) {
            case LineKind::LumaNoise:
                line[i] = luma(random);
                break;
            case LineKind::SmallNoise:
                line[i] = small(random);
                break;
            case LineKind::Constant:
                line[i] = 32767.0f;
                break;
            case LineKind::Ramp:
                line[i] = static_cast<float>(i);
                break;
            case LineKind::Alternating:
                line[i] = (i % 2) ? -32768.0f : 32767.0f;
                break;
            case LineKind::FirstImpulse:
                line[i] = i == 0 ? 1.0f : 0.0f;
                break;
            case LineKind::LastImpulse:
                line[i] = i == length - 1 ? 1.0f : 0.0f;
                break;
        }
    }
}

// The x87 tag word: 0xFFFF when every register is empty. A multimedia instruction tags all
// eight in use; only EMMS/FEMMS empties them again.
__attribute__((noinline)) uint16_t X87TagWord() {
    uint16_t environment[14];
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
    return environment[4];
}

// Keeps several values on the x87 stack at once (long double is x87 in both builds). With the
// registers left tagged in use, a real processor's first load overflows the stack and the
// result turns into NaN; emulators that do not model the overflow still fail the tag-word check.
__attribute__((noinline)) long double X87Chain(const volatile long double* v) {
    long double sum = 0;
    for (int i = 0; i < 6; ++i) sum = sum * v[i] + (v[i] + v[i + 1]) / (v[i + 2] - 0.5L);
    return sum;
}

long double X87ChainNow() {
    static const volatile long double inputs[8] = {1.25L, 2.5L, 3.75L, 5.0L,
                                                   6.25L, 7.5L, 8.75L, 10.0L};
    return X87Chain(inputs);
}

class VectorKernelTest : public ::testing::TestWithParam<VectorKernel> {};

TEST_P(VectorKernelTest, MatchesReferenceAndWritesOnlyItsOutputs) {
    const VectorKernel& kernel = GetParam();
    if (!Runs(kernel.isa)) GTEST_SKIP() << "this processor lacks the instruction set";
    const long double x87Expected = X87ChainNow();
    std::mt19937 random(20261214);

    for (const int32_t length : {kernel.smallestLength, int32_t{1024}}) {
        for (const int32_t inputOffset : {0, 1}) {
            if (inputOffset != 0 && kernel.inputMustAlign) continue;
            for (const int32_t outputOffset : {0, 1}) {
                if (outputOffset != 0 && kernel.outputMustAlign) continue;
                for (const LineKind kind : kLineKinds) {
                    SCOPED_TRACE(std::string(Name(kind)) + ", length " + std::to_string(length) +
                                 ", input offset " + std::to_string(inputOffset) +
                                 ", output offset " + std::to_string(outputOffset));
                    GuardedLine input(length, inputOffset, 0x7FC0DEADu);
                    Fill(kind, input.data(), length, random);
                    const std::vector<float> inputBefore = input.storage();

                    std::vector<float> expected(static_cast<size_t>(length));
                    kernel.reference(input.data(), length, expected.data());

                    // Distinct fill bits per line, so a stale copy cannot pass for untouched.
                    GuardedLine output(length, outputOffset, 0x7FA00000u + random() % 0x1000u);
                    const std::vector<float> outputBefore = output.storage();
                    kernel.vector(input.data(), length, output.data());

                    ASSERT_EQ(X87TagWord(), 0xFFFF) << "x87 registers left in use";
                    ASSERT_EQ(X87ChainNow(), x87Expected) << "x87 arithmetic broken after call";

                    const int32_t written = kernel.writesHalf ? length / 2 : length;
                    float largest = 0.0f;
                    for (int32_t i = 0; i < length; ++i)
                        largest = std::max(largest, std::fabs(input[i]));
                    const double tolerance = kRelativeTolerance * largest;
                    for (int32_t i = 0; i < written; ++i) {
                        const double error = std::fabs(double{output[i]} - double{expected[i]});
                        ASSERT_LE(error, tolerance) << "output[" << i << "] = " << output[i]
                                                    << ", reference " << expected[i];
                    }
                    EXPECT_EQ(ChangedOutside(output, outputBefore, 0, written),
                              std::vector<ptrdiff_t>{});
                    EXPECT_EQ(ChangedOutside(input, inputBefore, 0, 0), std::vector<ptrdiff_t>{});
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, VectorKernelTest, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<VectorKernel>& info) {
                             return std::string(info.param.name);
                         });

// The test itself must not silently skip everything on the processors it is registered for.
TEST(VectorKernelAvailability, InstructionSetsMatchTheEmulatedProcessor) {
    const char* cpu = std::getenv("VENTHRA_TEST_CPU");
    if (cpu == nullptr) GTEST_SKIP() << "native run: whatever this processor has";
    const std::string model(cpu);
    const bool sse = model == "pentium3" || model == "phenom";
    const bool threeDNow = model == "athlon,-sse" || model == "phenom";
    EXPECT_EQ(Runs(Isa::Sse), sse);
    EXPECT_EQ(Runs(Isa::ThreeDNow), threeDNow);
}

}  // namespace
}  // namespace venthra
