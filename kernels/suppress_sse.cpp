#include "kernels/kernels.h"
namespace venthra {
void SuppressDotPatternSse(int32_t, float*, float, float, float, const SuppressScratch&) {}
}
