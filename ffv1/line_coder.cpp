#include "ffv1/line_coder.h"

#include "ffv1/line_coder_impl.h"

#if defined(FFV1_HAS_AVX2)
#include <cpuid.h>
#endif

namespace ffv1 {
namespace {

#if defined(FFV1_HAS_AVX2)
// BMI2 and LZCNT work on general registers: the processor's word is enough, the operating
// system has no state to enable.
bool RunsBmi2AndLzcnt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & (1u << 8)) == 0) return false;
    if (!__get_cpuid(0x80000001u, &a, &b, &c, &d)) return false;
    return (c & (1u << 5)) != 0;
}
#endif

}  // namespace

void CodeLineGeneric(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                     int width) {
    CodeLineBody(coder, contexts, residuals, width);
}

CodeLineFn ChooseCodeLine() {
#if defined(FFV1_HAS_AVX2)
    if (RunsBmi2AndLzcnt()) return CodeLineBmi2;
#endif
    return CodeLineGeneric;
}

}  // namespace ffv1
