#include "kernels/kernels.h"
namespace venthra {
void D4Analyze3DNow(const float*, int32_t, float*) {}
void D4Synthesize3DNow(const float*, const float*, int32_t, float*) {}
}
