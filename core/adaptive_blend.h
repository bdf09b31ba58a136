// The composition behind the adaptive mode: from the input frames and the two exact outputs
// (the line passes alone, and the temporal pass followed by the line passes), how much of the
// temporal pass's change each pixel takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/luma_view.h"
#include "kernels/decision_rows.h"

namespace venthra {

// Working planes of the composition: input, temporalOutput and taken hold `samples` samples each
// (a whole padded frame of at most that many), decisionRows the few rows the decision streams
// through. The host makes them once, for the largest frame it will filter.
struct AdaptivePlanes {
    size_t samples;
    int16_t* input;           // the current frame as it came in, where the host has it nowhere
    int16_t* temporalOutput;  // the temporal pass's result, the line passes' after it
    uint8_t* taken;           // per pixel, 0 .. kTakenFull: share of the temporal change taken
    int32_t* decisionRows;
};

inline constexpr int32_t kTakenFull = kShareFull;

size_t AdaptivePlanesBytes(size_t samples);
AdaptivePlanes AdaptivePlanesInBlock(void* block, size_t samples);

struct AdaptiveSources {
    ConstLumaView previous;
    ConstLumaView input;
    ConstLumaView next;
    ConstLumaView lineOutput;
    ConstLumaView temporalOutput;
    int32_t width;
    int32_t height;
};

// Where the composition goes: inside the region, output := line output + taken * (temporal
// output - line output). output may be the line or the temporal output's own view.
struct Composition {
    ProcessRegion region;
    LumaView output;
};

// Fills planes.taken over the padded frame from the sources, with the level's row kernels;
// with a composition, also composes each row of its region as soon as the row's shares are
// known, while the row's outputs are still in the cache.
void DecideTaken(const AdaptiveSources& sources, const AdaptivePlanes& planes,
                 const DecisionRowKernels& kernels, const Composition* composition = nullptr);

}  // namespace venthra
