// One frame as a PNG of three panels: before | after | the changes made visible.
#pragma once

#include <string>

#include "venthra/ffmpeg_util.h"
#include "venthra/pixel_formats.h"

namespace venthra {

bool WritePreview(const std::string& path, const AVFrame* before, const AVFrame* after,
                  const PlanarLayout& planar, bool fullRange, std::string* error);

}  // namespace venthra
