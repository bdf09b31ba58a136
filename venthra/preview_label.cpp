/*
 * Draws a label into an RGB24 image from a 5x7 bitmap font: LabelPanel clears a black box at the
 * panel's top-left corner, then paints each letter's set bits white, each font pixel becoming a
 * scale-by-scale square. Letters missing from the font leave a blank gap.
 */
#include "venthra/preview_label.h"

#include <cstddef>
#include <cstring>

namespace venthra {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

struct Glyph {
    char letter;
    uint8_t rows[kGlyphHeight];  // bit 4 is the leftmost column
};

// The letters the panels' names use.
constexpr Glyph kGlyphs[] = {
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
};

// Linear search over the table; null for any letter not in it, space included, which the caller
// skips so it shows as a gap.
const Glyph* FindGlyph(char letter) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.letter == letter) return &glyph;
    }
    return nullptr;
}

}  // namespace

void LabelPanel(uint8_t* rgb, int linesize, int offsetX, int panelWidth, int height,
                const char* text) {
    // From 360 rows up each glyph doubles: at 480 rows a letter covers 10x14 pixels and advances
    // 12.
    const int scale = height >= 360 ? 2 : 1;
    const int margin = scale;
    const int advance = (kGlyphWidth + 1) * scale;
    const int letters = static_cast<int>(std::strlen(text));
    // For "before" at scale 1: 6 letters x 6 + 2 = 38 pixels wide and 7 + 2 = 9 high.
    const int boxWidth = letters * advance + 2 * margin;
    const int boxHeight = kGlyphHeight * scale + 2 * margin;
    // The label is drawn whole or not at all, never clipped.
    if (boxWidth > panelWidth || boxHeight > height) return;
    for (int y = 0; y < boxHeight; ++y) {
        // Three bytes a pixel, starting at the panel's column within the shared image row.
        std::memset(rgb + static_cast<ptrdiff_t>(y) * linesize + 3 * offsetX, 0,
                    3 * static_cast<size_t>(boxWidth));
    }
    for (int i = 0; i < letters; ++i) {
        const Glyph* glyph = FindGlyph(text[i]);
        if (glyph == nullptr) continue;
        for (int y = 0; y < kGlyphHeight * scale; ++y) {
            // Dividing by scale repeats each font row scale times.
            const uint8_t row = glyph->rows[y / scale];
            uint8_t* out = rgb + static_cast<ptrdiff_t>(margin + y) * linesize +
                           3 * (offsetX + margin + i * advance);
            for (int x = 0; x < kGlyphWidth * scale; ++x) {
                // Bit 4 is the leftmost column, so column x/scale is bit 4 - x/scale.
                if ((row >> (kGlyphWidth - 1 - x / scale)) & 1) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 255;
                }
            }
        }
    }
}

}  // namespace venthra
