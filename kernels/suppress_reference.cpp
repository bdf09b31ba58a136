#include "kernels/kernels.h"
namespace venthra {
void SuppressDotPatternReference(int32_t, float*, float, float, float, const SuppressScratch&) {}
}
