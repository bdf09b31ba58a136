// The scratch the passes and kernels work in. The host owns the memory and hands over the
// starts; nothing in it survives from one frame to the next, so one workspace per thread is
// all a multi-threaded host needs.
#pragma once

#include <cstdint>

namespace venthra {

// Every line the kernels transform has this many samples; a padded row or column must fit.
inline constexpr int32_t kLineLength = 1024;
inline constexpr int32_t kPlaneRows = 1024;

// Every start is 16-byte aligned (the SSE kernels load and store whole vectors there).
struct Workspace {
    float* planeA;            // rows of kLineLength floats, one per row of the padded frame
    float* planeB;            // the same; kPlaneRows rows take every frame
    float* lineWork;          // kLineLength floats
    float* lineA;             // kLineLength floats
    float* lineB;             // kLineLength floats
    float* thresholdVectors;  // kThresholdBlockFloats floats
};

}  // namespace venthra
