// Previews without a full run: the filtered frame N depends only on input frames N-1, N and
// N+1, so only those are decoded, after a seek where the input allows one.
#pragma once

#include <functional>
#include <string>

#include "venthra/input.h"
#include "venthra/options.h"
#include "venthra/pipeline.h"

namespace venthra {

// Opens the input afresh at its first frame; used when timestamps cannot be trusted to number
// frames and the frames must be counted from the start instead.
using ReopenInput = std::function<bool(Input* input, std::string* error)>;

// The number of frames in the input, told without decoding it, from the timestamp of its last
// video packet (found after a seek near the end) in an input whose frames are evenly spaced; -1
// when that cannot be told. A frame missing from the timestamps (a dropped frame) makes it too
// large, never too small. The input is left wherever the scan ended.
int64_t CountFramesFromTheEnd(Input& input);

// Writes one PNG per requested frame, replacing existing files only when `replace`. False with
// a one-line reason on any failure.
bool WritePreviews(Input& input, const FilterSetup& setup, const PreviewRequest& preview,
                   bool replace, const ReopenInput& reopen, std::string* error);

}  // namespace venthra
