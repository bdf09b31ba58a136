/*
 * Builds the generic line coder from the shared body, and picks the line coder form that this
 * processor runs by walking the table of forms.
 */
#include "ffv1/line_coder.h"

#include "ffv1/line_coder_impl.h"

namespace ffv1 {

void CodeLineGeneric(PlaneCoder& coder, const uint16_t* contexts, const int8_t* residuals,
                     int width) {
    CodeLineBody(coder, contexts, residuals, width);
}

CodeLineFn ChooseCodeLine() {
    const venthra::ProcessorAndSystem machine = venthra::ThisProcessorAndSystem();
    CodeLineFn chosen = CodeLineGeneric;
    for (const CodeLineForm& form : kCodeLineForms) {
        // Later entries overwrite earlier ones, so the last form that runs wins; the generic form
        // stays the fallback if none does.
        if (form.runs(machine)) chosen = form.codeLine;
    }
    return chosen;
}

}  // namespace ffv1
