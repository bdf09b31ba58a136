#include "ffv1/line_coder.h"

#include "ffv1/line_coder_impl.h"

namespace ffv1 {

void CodeLineGeneric(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                     int width) {
    CodeLineBody(coder, contexts, residuals, width);
}

CodeLineFn ChooseCodeLine() {
#if defined(FFV1_HAS_AVX2)
    if (__builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt")) return CodeLineBmi2;
#endif
    return CodeLineGeneric;
}

}  // namespace ffv1
