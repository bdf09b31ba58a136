// One frame as a PNG of three panels: before | after | the changes made visible. The file
// appears under its name only when complete; an existing file is replaced only when `replace`.
#pragma once

#include <string>

#include "venthra/ffmpeg_util.h"
#include "venthra/pixel_formats.h"

namespace venthra {

bool WritePreview(const std::string& path, const AVFrame* before, const AVFrame* after,
                  const PlanarLayout& planar, bool fullRange, bool replace, std::string* error);

}  // namespace venthra
