// One frame as a PNG of three panels: before | after | the changes made visible, and with
// the adaptive mode's decision a fourth: how much of the temporal pass's change each pixel
// took. The file appears under its name only when complete; an existing file is replaced only
// when `replace`.
#pragma once

#include <cstdint>
#include <string>

#include "venthra/ffmpeg_util.h"
#include "venthra/pixel_formats.h"

namespace venthra {

// The adaptive mode's decision per pixel, 0 .. full, in rows of `stride` values.
struct DecisionMap {
    const uint8_t* taken = nullptr;  // null: no fourth panel
    int32_t stride = 0;
    int32_t full = 0;
};

bool WritePreview(const std::string& path, const AVFrame* before, const AVFrame* after,
                  const PlanarLayout& planar, bool fullRange, bool replace, std::string* error,
                  const DecisionMap& decision = {});

}  // namespace venthra
