// The wide sets' write-back entries (see WriteBackAlongFn and WriteBackAcrossFn).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/batch_kernel_set.h"

namespace venthra {

#if defined(VENTHRA_HAS_BATCH_KERNELS)
// Eight pixels at a time; need AVX2. The Across forms read batches of 8 and of 4 lanes.
void WriteBackAlongAvx2(const WriteBackLines& lines, ptrdiff_t pixelStep, int32_t first,
                        int32_t last, const float* filtered, int32_t spatial, int32_t temporal);
void WriteBackAcrossAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                         ptrdiff_t pixelStep, const AcrossPositions& positions,
                         const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                         int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal);
void WriteBackAcrossQuadsAvx2(int16_t* current, const int16_t* previous, const int16_t* next,
                              ptrdiff_t pixelStep, const AcrossPositions& positions,
                              const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                              int32_t lastLine, int32_t lineCount, int32_t spatial,
                              int32_t temporal);
// Sixteen pixels at a time, batches of 16 lanes; need AVX-512F, BW and VL. The Across form works on
// up to 16 positions side by side.
void WriteBackAlongAvx512(const WriteBackLines& lines, ptrdiff_t pixelStep, int32_t first,
                          int32_t last, const float* filtered, int32_t spatial, int32_t temporal);
void WriteBackRowsAvx512(const WriteBackLines* lines, int32_t lineCount, int32_t first,
                         int32_t last, const float* batch, int32_t spatial, int32_t temporal);
void WriteBackAcrossAvx512(int16_t* current, const int16_t* previous, const int16_t* next,
                           ptrdiff_t pixelStep, const AcrossPositions& positions,
                           const float* filtered, ptrdiff_t batchStride, int32_t firstLine,
                           int32_t lastLine, int32_t lineCount, int32_t spatial, int32_t temporal);
#endif

}  // namespace venthra
