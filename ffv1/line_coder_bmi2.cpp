/*
 * The same shared line body as the generic form, compiled in this file with BMI2 and LZCNT.
 */
#include "ffv1/line_coder.h"
#include "ffv1/line_coder_impl.h"

namespace ffv1 {

void CodeLineBmi2(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals, int width) {
    CodeLineBody(coder, contexts, residuals, width);
}

}  // namespace ffv1
