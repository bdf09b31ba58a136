// A word written into the top-left corner of a preview panel, white on a black box, so that the
// panels say what they are.
#pragma once

#include <cstdint>

namespace venthra {

// Writes `text` (lower-case letters and spaces) into the RGB24 panel that starts at column
// offsetX and is panelWidth by height pixels; letters are scaled up on large frames and left out
// where the panel is too small to hold them.
void LabelPanel(uint8_t* rgb, int linesize, int offsetX, int panelWidth, int height,
                const char* text);

}  // namespace venthra
