/*
 * Converts Y codes of a given bit depth and range to the filter's luma scale and back, by exact
 * integer formulas, by lookup tables filled from them, and by AVX2 or AVX-512 row forms.
 * MakeLumaScale fixes the black level and span. MakeLumaTables fills the forward table (2^bits
 * entries) and the inverse one (65536 entries, one per luma word), then, when allowed, runs each
 * vector form over every table input and keeps only forms that reproduce every entry. The row
 * functions run the chosen form over the longest multiple of its step and finish the rest through
 * the tables, so the results never depend on which path ran.
 */
#include "venthra/luma_mapping.h"

#include <algorithm>

#if defined(VENTHRA_LUMA_ROWS_AVX2)
#include "cpu/processor_level.h"
#include "venthra/luma_rows_avx2.h"
#include "venthra/luma_rows_avx512.h"
#endif

namespace venthra {

LumaScale MakeLumaScale(int bits, bool fullRange) {
    // unit is one 8-bit step at this depth. Limited range puts black at 16 steps and spans 219 of
    // them, so 10 bits gives black 64, span 876 and white 940; full range starts at 0 and spans
    // every code, 255 at 8 bits.
    const int64_t unit = int64_t{1} << (bits - 8);
    if (fullRange) return LumaScale{bits, 0, (int64_t{1} << bits) - 1};
    return LumaScale{bits, 16 * unit, 219 * unit};
}

// Adding R and then dividing by 2R rounds (code - B) x 4096 / R half up. At 8-bit limited range,
// code 235 gives (219 x 8192 + 219) / 438 = 4096.5, floored to 4096; code 16 gives 0.5, floored to
// 0. Codes below black go negative through FloorDivide.
int32_t CodeToLuma(const LumaScale& scale, int64_t code) {
    return static_cast<int32_t>(
        FloorDivide((code - scale.black) * 8192 + scale.span, 2 * scale.span));
}

// Rounds luma x R / 4096 half up, then adds black. At 8-bit limited range, luma 4096 gives (4096 x
// 438 + 4096) / 8192 = 219.5, floored to 219, so code 235. The clamp sends any luma outside the
// span to the first or last code.
int32_t LumaToCode(const LumaScale& scale, int64_t luma) {
    const int64_t code = scale.black + FloorDivide(luma * 2 * scale.span + 4096, 8192);
    return static_cast<int32_t>(std::clamp<int64_t>(code, 0, (int64_t{1} << scale.bits) - 1));
}

// Reflects the code about neutral: at 8 bits 16 becomes 240, and 0 would become 256, which the
// clamp holds at 255.
int32_t InvertChroma(int bits, int32_t code) {
    const int32_t neutral = 128 << (bits - 8);
    return std::clamp(2 * neutral - code, 0, (1 << bits) - 1);
}

LumaArithmetic MakeLumaArithmetic(const LumaScale& scale) {
    LumaArithmetic arithmetic;
    arithmetic.codeMask = static_cast<int32_t>((int64_t{1} << scale.bits) - 1);
    arithmetic.black = static_cast<int32_t>(scale.black);
    // ((code - B) * 8192 + R) / (2R) with both sides divided by the largest power of two that
    // divides 8192 and R: the numerator stays small enough for float where R holds a power of
    // two (limited range above 8 bits).
    int32_t common = 0;
    while (common < 13 && (scale.span >> common) % 2 == 0) ++common;
    // common counts the span's trailing zero bits, capped at 13 because 8192 has no more (the cap
    // also ends the loop for a span of 0). A 10-bit limited span, 876 = 4 x 219, gives inShift 11,
    // inOffset 219 and inDivisor 438. An odd span (8-bit limited, or any full range) leaves
    // inShift 13 and inDivisor 2R.
    arithmetic.inShift = 13 - common;
    arithmetic.inOffset = static_cast<int32_t>(scale.span >> common);
    arithmetic.inDivisor = static_cast<float>((2 * scale.span) >> common);
    // The inverse vector forms multiply by 2R in 32-bit integers and shift by 13, so 2R is kept
    // whole.
    arithmetic.twiceSpan = static_cast<int32_t>(2 * scale.span);
    arithmetic.maxCode = arithmetic.codeMask;
    return arithmetic;
}

namespace {

#if defined(VENTHRA_LUMA_ROWS_AVX2)
template <typename Code>
using CodesToLumaForm = int32_t (*)(const Code*, int32_t, const LumaArithmetic&, int16_t*);
template <typename Code>
using LumaToCodesForm = int32_t (*)(const int16_t*, int32_t, const LumaArithmetic&, Code*);

// Runs every code of the depth through the form as one row. The form is accepted only when it
// converted all of them and each result equals the table's.
template <typename Code>
bool CodesToLumaMatchTable(const LumaTables& tables, const LumaArithmetic& arithmetic,
                           CodesToLumaForm<Code> form) {
    const size_t count = tables.toLuma.size();
    std::vector<Code> codes(count);
    for (size_t code = 0; code < count; ++code) codes[code] = static_cast<Code>(code);
    std::vector<int16_t> luma(count);
    const int32_t done = form(codes.data(), static_cast<int32_t>(count), arithmetic, luma.data());
    return static_cast<size_t>(done) == count &&
           std::equal(luma.begin(), luma.end(), tables.toLuma.begin());
}

// All 65536 words go through the form, the negative luma values included through the int16_t cast,
// and each code must equal the inverse table's entry.
template <typename Code>
bool LumaToCodesMatchTable(const LumaTables& tables, const LumaArithmetic& arithmetic,
                           LumaToCodesForm<Code> form) {
    std::vector<int16_t> luma(65536);
    for (size_t word = 0; word < luma.size(); ++word) luma[word] = static_cast<int16_t>(word);
    std::vector<Code> codes(luma.size());
    const int32_t done =
        form(luma.data(), static_cast<int32_t>(luma.size()), arithmetic, codes.data());
    if (static_cast<size_t>(done) != luma.size()) return false;
    for (size_t word = 0; word < luma.size(); ++word) {
        if (codes[word] != tables.toCode[word]) return false;
    }
    return true;
}

// The AVX-512 forms are tried only where the processor runs them. A general flag is true when the
// AVX-512 form passed, or else when the AVX2 form passes, so the AVX2 check is only a fallback.
template <typename Code>
void ChooseFormsFor(const LumaTables& tables, bool avx512, LumaVectorForms* forms) {
    const LumaArithmetic& arithmetic = forms->arithmetic;
    if (avx512) {
        forms->codesToLumaAvx512 =
            CodesToLumaMatchTable<Code>(tables, arithmetic, CodesToLumaAvx512);
        forms->lumaToCodesAvx512 =
            LumaToCodesMatchTable<Code>(tables, arithmetic, LumaToCodesAvx512);
    }
    forms->codesToLuma = forms->codesToLumaAvx512 ||
                         CodesToLumaMatchTable<Code>(tables, arithmetic, CodesToLumaAvx2);
    forms->lumaToCodes = forms->lumaToCodesAvx512 ||
                         LumaToCodesMatchTable<Code>(tables, arithmetic, LumaToCodesAvx2);
}
#endif

// The vector forms this processor runs and that give every table entry, the widest first;
// checked here, once per scale, so that no frame ever depends on an argument about float
// rounding.
LumaVectorForms ChooseVectorForms(const LumaTables& tables) {
    LumaVectorForms forms;
    forms.arithmetic = MakeLumaArithmetic(tables.scale);
#if defined(VENTHRA_LUMA_ROWS_AVX2)
    // Without AVX2 every flag stays false and the tables do all the work. Depths above 8 bits keep
    // codes in 16-bit words, so those forms are the ones checked.
    const ProcessorAndSystem machine = ThisProcessorAndSystem();
    if (!RunsAvx2(machine)) return forms;
    const bool avx512 = RunsAvx512(machine);
    if (tables.scale.bits > 8) {
        ChooseFormsFor<uint16_t>(tables, avx512, &forms);
    } else {
        ChooseFormsFor<uint8_t>(tables, avx512, &forms);
    }
#endif
    return forms;
}

template <typename Code>
void CodesToLumaByTable(const LumaTables& tables, const Code* codes, int32_t count, int16_t* luma) {
    // The mask keeps only the depth's bits, so a code with higher bits set reads the entry of its
    // low bits and never indexes past the table.
    const int16_t* toLuma = tables.toLuma.data();
    const int32_t mask = static_cast<int32_t>(tables.toLuma.size()) - 1;
    for (int32_t x = 0; x < count; ++x) luma[x] = toLuma[codes[x] & mask];
}

template <typename Code>
void LumaToCodesByTable(const LumaTables& tables, const int16_t* luma, int32_t count, Code* codes) {
    // The uint16_t cast maps negative luma to the table's upper half, so every int16_t has an
    // entry.
    const uint16_t* toCode = tables.toCode.data();
    for (int32_t x = 0; x < count; ++x) {
        codes[x] = static_cast<Code>(toCode[static_cast<uint16_t>(luma[x])]);
    }
}

template <typename Code>
void CodesToLumaAny(const LumaTables& tables, const Code* codes, int32_t count, int16_t* luma) {
    // The vector form returns how many samples it converted, a multiple of sixteen. The table
    // finishes the tail, or the whole row when no form was chosen and done stays 0.
    int32_t done = 0;
#if defined(VENTHRA_LUMA_ROWS_AVX2)
    if (tables.vector.codesToLumaAvx512) {
        done = CodesToLumaAvx512(codes, count, tables.vector.arithmetic, luma);
    } else if (tables.vector.codesToLuma) {
        done = CodesToLumaAvx2(codes, count, tables.vector.arithmetic, luma);
    }
#endif
    CodesToLumaByTable(tables, codes + done, count - done, luma + done);
}

template <typename Code>
void LumaToCodesAny(const LumaTables& tables, const int16_t* luma, int32_t count, Code* codes) {
    int32_t done = 0;
#if defined(VENTHRA_LUMA_ROWS_AVX2)
    if (tables.vector.lumaToCodesAvx512) {
        done = LumaToCodesAvx512(luma, count, tables.vector.arithmetic, codes);
    } else if (tables.vector.lumaToCodes) {
        done = LumaToCodesAvx2(luma, count, tables.vector.arithmetic, codes);
    }
#endif
    LumaToCodesByTable(tables, luma + done, count - done, codes + done);
}

}  // namespace

LumaTables MakeLumaTables(const LumaScale& scale, bool allowVector) {
    LumaTables tables;
    tables.scale = scale;
    tables.toLuma.resize(size_t{1} << scale.bits);
    for (size_t code = 0; code < tables.toLuma.size(); ++code) {
        tables.toLuma[code] = static_cast<int16_t>(CodeToLuma(scale, static_cast<int64_t>(code)));
    }
    tables.toCode.resize(65536);
    for (int32_t word = 0; word < 65536; ++word) {
        tables.toCode[word] = static_cast<uint16_t>(LumaToCode(scale, static_cast<int16_t>(word)));
    }
    // Set even without vector forms, so the tables carry their arithmetic either way.
    tables.vector.arithmetic = MakeLumaArithmetic(scale);
    // Has to come after both tables are filled, because each form is checked against them.
    if (allowVector) tables.vector = ChooseVectorForms(tables);
    return tables;
}

void CodesToLumaRow(const LumaTables& tables, const uint8_t* codes, int32_t count, int16_t* luma) {
    CodesToLumaAny(tables, codes, count, luma);
}

void CodesToLumaRow(const LumaTables& tables, const uint16_t* codes, int32_t count, int16_t* luma) {
    CodesToLumaAny(tables, codes, count, luma);
}

void LumaToCodesRow(const LumaTables& tables, const int16_t* luma, int32_t count, uint8_t* codes) {
    LumaToCodesAny(tables, luma, count, codes);
}

void LumaToCodesRow(const LumaTables& tables, const int16_t* luma, int32_t count, uint16_t* codes) {
    LumaToCodesAny(tables, luma, count, codes);
}

}  // namespace venthra
