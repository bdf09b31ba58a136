// Milliseconds per 720x480 frame of each luma conversion, to the filter's scale and back, in
// each form this processor runs: the tables, and the AVX2 and AVX-512 forms (each only at the
// depths where it gave every table entry). Rows of 720 samples go into rows of 736, as the
// host pads them. "hot" converts one frame over and over (it stays in the caches); "cold"
// goes round 32 frames, more than the caches hold, as a run does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "venthra/luma_mapping.h"

#if defined(VENTHRA_LUMA_ROWS_AVX2)
#include "venthra/luma_rows_avx2.h"
#include "venthra/luma_rows_avx512.h"
#endif

namespace venthra {
namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 480;
constexpr int32_t kStride = 736;
constexpr int kColdFrames = 32;

enum class Form { tables, avx2, avx512 };

const char* FormName(Form form) {
    switch (form) {
        case Form::tables:
            return "tables";
        case Form::avx2:
            return "avx2";
        default:
            return "avx512";
    }
}

// Tables that use only the given form: the vector flags say which rows go through which form.
bool TablesFor(Form form, int bits, LumaTables* tables) {
    *tables = MakeLumaTables(MakeLumaScale(bits, false), form != Form::tables);
    LumaVectorForms& vector = tables->vector;
    if (form == Form::avx2) {
        if (!vector.codesToLuma || !vector.lumaToCodes) return false;
#if defined(VENTHRA_LUMA_ROWS_AVX2)
        // Taken where the AVX-512 forms were chosen too: the AVX2 ones give the same entries.
        vector.codesToLumaAvx512 = false;
        vector.lumaToCodesAvx512 = false;
#endif
    }
    if (form == Form::avx512) return vector.codesToLumaAvx512 && vector.lumaToCodesAvx512;
    return true;
}

template <typename Code>
struct Frames {
    std::vector<std::vector<Code>> codes;
    std::vector<std::vector<int16_t>> luma;
    Frames(int count, int bits) : codes(count), luma(count) {
        std::mt19937 random(7);
        for (int f = 0; f < count; ++f) {
            codes[f].resize(static_cast<size_t>(kWidth) * kHeight);
            for (Code& code : codes[f]) code = static_cast<Code>(random() % (1u << bits));
            luma[f].resize(static_cast<size_t>(kStride) * kHeight);
            for (int16_t& value : luma[f]) value = static_cast<int16_t>(random() % 4400) - 150;
        }
    }
};

template <typename Code>
void ToLuma(benchmark::State& state, Form form, int bits, bool cold) {
    LumaTables tables;
    if (!TablesFor(form, bits, &tables)) {
        state.SkipWithError("this form does not run here");
        return;
    }
    Frames<Code> frames(cold ? kColdFrames : 1, bits);
    size_t f = 0;
    for (auto _ : state) {
        const Code* codes = frames.codes[f].data();
        int16_t* luma = frames.luma[f].data();
        for (int32_t y = 0; y < kHeight; ++y) {
            CodesToLumaRow(tables, codes + static_cast<size_t>(y) * kWidth, kWidth,
                           luma + static_cast<size_t>(y) * kStride);
        }
        benchmark::ClobberMemory();
        f = (f + 1) % frames.codes.size();
    }
}

template <typename Code>
void ToCodes(benchmark::State& state, Form form, int bits, bool cold) {
    LumaTables tables;
    if (!TablesFor(form, bits, &tables)) {
        state.SkipWithError("this form does not run here");
        return;
    }
    Frames<Code> frames(cold ? kColdFrames : 1, bits);
    size_t f = 0;
    for (auto _ : state) {
        const int16_t* luma = frames.luma[f].data();
        Code* codes = frames.codes[f].data();
        for (int32_t y = 0; y < kHeight; ++y) {
            LumaToCodesRow(tables, luma + static_cast<size_t>(y) * kStride, kWidth,
                           codes + static_cast<size_t>(y) * kWidth);
        }
        benchmark::ClobberMemory();
        f = (f + 1) % frames.codes.size();
    }
}

void RegisterAll() {
    for (const Form form : {Form::tables, Form::avx2, Form::avx512}) {
        for (const bool cold : {false, true}) {
            const std::string suffix =
                std::string("/") + FormName(form) + (cold ? "/cold" : "/hot");
            for (const int bits : {8, 10}) {
                const std::string depth = "_" + std::to_string(bits) + "bit";
                if (bits == 8) {
                    benchmark::RegisterBenchmark(("to_luma" + depth + suffix).c_str(),
                                                 ToLuma<uint8_t>, form, bits, cold)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark(("to_codes" + depth + suffix).c_str(),
                                                 ToCodes<uint8_t>, form, bits, cold)
                        ->Unit(benchmark::kMillisecond);
                } else {
                    benchmark::RegisterBenchmark(("to_luma" + depth + suffix).c_str(),
                                                 ToLuma<uint16_t>, form, bits, cold)
                        ->Unit(benchmark::kMillisecond);
                    benchmark::RegisterBenchmark(("to_codes" + depth + suffix).c_str(),
                                                 ToCodes<uint16_t>, form, bits, cold)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

}  // namespace
}  // namespace venthra

int main(int argc, char** argv) {
    venthra::RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
