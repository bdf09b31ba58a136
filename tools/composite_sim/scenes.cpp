/*
 * Draws the test scenes as floating-point R'G'B' pictures and converts each one to an 8-bit
 * limited-range Rec.601 4:2:0 frame. prepareScene resets a SceneState and, from the seed, builds
 * whatever the chosen scene needs: shapes and glyphs, a noise texture, or tiles. renderFrame then
 * asks scenePixel for every pixel at a time t measured in frames, stores the clamped colour in
 * state.rgb and passes the whole picture to rgbToFrame. prepareScene must run first. All random
 * draws happen there in a fixed order, so rendering depends only on the state, the frame number
 * and the scan.
 */
#include "tools/composite_sim/scenes.h"

#include <algorithm>
#include <cmath>

namespace venthra {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    float r, g, b;
};

// Each call adds a fixed odd constant to state and scrambles the sum with xor-shifts and
// multiplies, so the whole sequence follows from the starting state alone.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1) in which every value is
    // exactly representable.
    double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double low, double high) { return low + (high - low) * unit(); }
};

// How much of the pixel [x, x + 1) lies inside [low, high).
float overlap(double x, double low, double high) {
    // Example: x = 3 with [2.5, 3.25) gives min(4, 3.25) - max(3, 2.5) = 0.25. A range missing the
    // pixel goes negative and clamps to 0.
    return static_cast<float>(std::clamp(std::min(x + 1.0, high) - std::max(x, low), 0.0, 1.0));
}

// Linear blend: cover 0 gives under, 1 gives over, and 0.25 moves a quarter of the way from under
// to over.
Rgb mix(Rgb under, Rgb over, float cover) {
    return {under.r + (over.r - under.r) * cover, under.g + (over.g - under.g) * cover,
            under.b + (over.b - under.b) * cover};
}

// Colour bars at 75 %, a castellation row, and 100 % bars in the opposite order below.
Rgb barsPixel(const SceneState& s, int x, int y) {
    static const Rgb kBars[7] = {{.75f, .75f, .75f}, {.75f, .75f, 0}, {0, .75f, .75f}, {0, .75f, 0},
                                 {.75f, 0, .75f},    {.75f, 0, 0},    {0, 0, .75f}};
    static const Rgb kCastle[7] = {{0, 0, .75f},    {0, 0, 0}, {.75f, 0, .75f},   {0, 0, 0},
                                   {0, .75f, .75f}, {0, 0, 0}, {.75f, .75f, .75f}};
    static const Rgb kFull[7] = {{0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0},
                                 {0, 1, 1}, {1, 1, 0}, {1, 1, 1}};
    const Rgb* row = y < s.height * 2 / 3 ? kBars : y < s.height * 3 / 4 ? kCastle : kFull;
    Rgb sum{0, 0, 0};
    // Bar edges fall at multiples of width/7, which is 102.857 for a width of 720. The pixel
    // straddling an edge therefore takes an area-weighted mix of both bars instead of a hard step.
    const double barWidth = s.width / 7.0;
    for (int i = 0; i < 7; ++i) {
        const float c = overlap(x, i * barWidth, (i + 1) * barWidth);
        sum.r += c * row[i].r;
        sum.g += c * row[i].g;
        sum.b += c * row[i].b;
    }
    return sum;
}

// Circular zone plate whose rings drift outwards and whose centre wanders, on a faint hue wheel.
Rgb zonePlatePixel(const SceneState& s, double t, int x, int y) {
    // The centre swings by up to 8 % of the frame, with periods of 240 frames horizontally and 300
    // vertically.
    const double cx = s.width * (0.5 + 0.08 * std::sin(2 * kPi * t / 240.0));
    const double cy = s.height * (0.5 + 0.08 * std::cos(2 * kPi * t / 300.0));
    const double dx = x + 0.5 - cx;
    const double dy = y + 0.5 - cy;
    const double radius = std::sqrt(dx * dx + dy * dy);
    const double edge = 0.5 * s.width;  // where the local frequency reaches half a cycle a pixel
    // The phase pi*r^2/width has a local frequency of r/width cycles a pixel, which reaches 0.5 at
    // the edge. Contrast is full up to 24 pixels inside the edge and falls to 0 at it, so
    // everything beyond is flat grey rather than aliased rings.
    const double contrast = 0.38 * std::clamp((edge - radius) / 24.0, 0.0, 1.0);
    const double k = 1.0 / s.width;
    // Subtracting 2*pi*t/50 moves the rings outwards by one cycle every 50 frames.
    const double luma = 0.5 + contrast * std::cos(kPi * k * radius * radius - 2 * kPi * t / 50.0);
    const double angle = std::atan2(dy, dx);
    // Three cosines of the angle, 120 degrees apart, tint R, G and B in turn, so the hue turns
    // once around the centre.
    const double tint = 0.18;
    return {static_cast<float>(std::clamp(luma + tint * std::cos(angle), 0.0, 1.0)),
            static_cast<float>(std::clamp(luma + tint * std::cos(angle - 2 * kPi / 3), 0.0, 1.0)),
            static_cast<float>(std::clamp(luma + tint * std::cos(angle + 2 * kPi / 3), 0.0, 1.0))};
}

// Scrolling captions in 5x7 glyphs: sharp edges like keyed-in text.
float textCover(const SceneState& s, double scroll, int cell, double x, int y, int top) {
    // Integer division truncates towards zero, so lines just above top would give glyphRow 0. The
    // explicit y < top test is what keeps them blank.
    const int glyphRow = (y - top) / cell;
    if (y < top || glyphRow >= 7) return 0.0f;
    float cover = 0.0f;
    // count must not be zero. Only makeShapes fills text, and only shapesPixel calls this.
    const int count = static_cast<int>(s.text.size());
    // Four horizontal subsamples of 0.25 each antialias the glyph edges across the line, while
    // vertical edges stay sharp.
    for (int sub = 0; sub < 4; ++sub) {
        const double u = x + (sub + 0.5) / 4.0 + scroll;
        const long column = static_cast<long>(std::floor(u / cell));
        // Each glyph takes 6 cell columns: 5 lit columns plus a gap at within == 5. The ((a % n) +
        // n) % n form keeps slot and within non-negative when u is negative.
        const long slot = ((column / 6) % count + count) % count;
        const int within = static_cast<int>(((column % 6) + 6) % 6);
        const int glyph = s.text[static_cast<size_t>(slot)];
        if (glyph < 0 || within == 5) continue;
        // Bit `within` of the glyph's row selects the column. A slot of -1 is a space and is
        // skipped above.
        if (s.glyphRows[static_cast<size_t>(glyph * 7 + glyphRow)] & (1u << within)) cover += 0.25f;
    }
    return cover;
}

Rgb shapesPixel(const SceneState& s, double t, int x, int y) {
    const float shade = static_cast<float>(y) / static_cast<float>(s.height);
    Rgb c{0.08f + 0.12f * shade, 0.08f + 0.1f * shade, 0.18f + 0.12f * shade};
    for (const MovingShape& m : s.shapes) {
        const double mx = m.centreX + m.swingX * std::sin(2 * kPi * t / m.periodX + m.phaseX);
        const double my = m.centreY + m.swingY * std::sin(2 * kPi * t / m.periodY + m.phaseY);
        float cover = 0.0f;
        if (m.disc) {
            const double dx = x + 0.5 - mx;
            const double dy = y + 0.5 - my;
            // Cover is 1 well inside the radius and 0 well outside, with a one-pixel soft edge: a
            // pixel centre exactly on the radius gets 0.5.
            cover = static_cast<float>(
                std::clamp(m.halfWidth - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0));
        } else {
            cover = overlap(x, mx - m.halfWidth, mx + m.halfWidth) *
                    overlap(y, my - m.halfHeight, my + m.halfHeight);
        }
        // Shapes are blended in vector order, so later shapes paint over earlier ones.
        if (cover > 0.0f) c = mix(c, {m.red, m.green, m.blue}, cover);
    }
    // For a height of 480, cell is 3, each band is 27 lines, firstTop is 336 and secondTop is 369.
    // The 7 glyph rows start one cell into the 9-cell band, leaving one cell of margin above and
    // below.
    const int cell = std::max(2, s.height / 160);
    const int bandHeight = 9 * cell;
    const int firstTop = s.height * 7 / 10;
    const int secondTop = firstTop + bandHeight + 2 * cell;
    if (y >= firstTop && y < firstTop + bandHeight) {
        // floor(2t) moves the top caption in whole pixels, 2 per frame. Because a second field's t
        // is half a frame later, it lands one pixel further on.
        c = mix({0.75f, 0.05f, 0.05f}, {1, 1, 1},
                textCover(s, std::floor(t * 2.0), cell, x, y, firstTop + cell));
    } else if (y >= secondTop && y < secondTop + bandHeight) {
        // The bottom caption drifts 0.75 pixel a frame the other way with sub-pixel positions. The
        // +1000 keeps u positive for the first 1333 frames or so.
        c = mix({0.05f, 0.05f, 0.7f}, {1, 1, 0.1f},
                textCover(s, -0.75 * t + 1000.0, cell, x, y, secondTop + cell));
    }
    return c;
}

// Fully saturated primaries and secondaries: the colours whose subcarrier, and so whose dots,
// are strongest.
constexpr Rgb kSaturated[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

// A wall of saturated tiles with saturated shapes moving over it, several pixels a frame: the
// dots are strongest everywhere, on the moving shapes and their edges as much as behind them.
Rgb saturatedPixel(const SceneState& s, double t, int x, int y) {
    const int tileWidth = s.width / s.tileColumns;
    const int tileHeight = s.height / 5;
    const int tile =
        std::min(y / tileHeight, 4) * s.tileColumns + std::min(x / tileWidth, s.tileColumns - 1);
    // tiles holds 5 * tileColumns entries, each an index from 0 to 5 into kSaturated.
    Rgb c = kSaturated[s.tiles[static_cast<size_t>(tile)]];
    for (const MovingShape& m : s.shapes) {
        const double mx = m.centreX + m.swingX * std::sin(2 * kPi * t / m.periodX + m.phaseX);
        const double my = m.centreY + m.swingY * std::sin(2 * kPi * t / m.periodY + m.phaseY);
        float cover = 0.0f;
        if (m.disc) {
            const double dx = x + 0.5 - mx;
            const double dy = y + 0.5 - my;
            cover = static_cast<float>(
                std::clamp(m.halfWidth - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0));
        } else {
            cover = overlap(x, mx - m.halfWidth, mx + m.halfWidth) *
                    overlap(y, my - m.halfHeight, my + m.halfHeight);
        }
        if (cover > 0.0f) c = mix(c, {m.red, m.green, m.blue}, cover);
    }
    return c;
}

Rgb texel(const SceneState& s, int x, int y) {
    // Coordinates outside the texture repeat its edge texels.
    x = std::clamp(x, 0, s.textureWidth - 1);
    y = std::clamp(y, 0, s.textureHeight - 1);
    const float* p = s.texture.data() + 3 * (static_cast<size_t>(y) * s.textureWidth + x);
    return {p[0], p[1], p[2]};
}

// Goes from 0 to `span` and back, `speed` pixels a frame.
double bounce(double t, double speed, double span) {
    // Example: speed 0.7 and span 255 at t = 400 give d = fmod(280, 510) = 280. That is past the
    // span, so the result is 510 - 280 = 230.
    const double d = std::fmod(t * speed, 2.0 * span);
    return d < span ? d : 2.0 * span - d;
}

Rgb panPixel(const SceneState& s, double t, int x, int y) {
    // The span is textureWidth - width - 1, so u0 + 1 reaches at most textureWidth - 1 and the
    // bilinear neighbours stay inside the texture. The vertical span does the same with
    // textureHeight.
    const double u = x + bounce(t, 0.7, s.textureWidth - s.width - 1);
    const double v = y + bounce(t, 0.3, s.textureHeight - s.height - 1);
    const int u0 = static_cast<int>(std::floor(u));
    const int v0 = static_cast<int>(std::floor(v));
    const float fu = static_cast<float>(u - u0);
    const float fv = static_cast<float>(v - v0);
    // Bilinear interpolation: two horizontal blends by fu, then one vertical blend by fv.
    return mix(mix(texel(s, u0, v0), texel(s, u0 + 1, v0), fu),
               mix(texel(s, u0, v0 + 1), texel(s, u0 + 1, v0 + 1), fu), fv);
}

// Smoothly interpolated lattice noise, summed over octaves: a colourful texture with detail at
// every scale, crossed by a few sharp fence posts.
void makeTexture(SceneState& s, Random& random) {
    // The margins of 256 columns and 96 rows are the room the pan bounces through.
    s.textureWidth = s.width + 256;
    s.textureHeight = s.height + 96;
    s.texture.assign(static_cast<size_t>(s.textureWidth) * s.textureHeight * 3, 0.0f);
    for (int channel = 0; channel < 3; ++channel) {
        double amplitude = 0.5;
        // Six octaves with spacing 64, 32, 16, 8, 4 and 2, each with 0.62 times the amplitude of
        // the one before. Each channel draws its own lattices, so the colours vary independently.
        for (int spacing = 64; spacing >= 2; spacing /= 2, amplitude *= 0.62) {
            const int latticeWidth = s.textureWidth / spacing + 2;
            // The +2 keeps lx + 1 and ly + 1 inside the lattice for the last texels of each row
            // and column.
            const int latticeHeight = s.textureHeight / spacing + 2;
            std::vector<float> lattice(static_cast<size_t>(latticeWidth) * latticeHeight);
            for (float& v : lattice) v = static_cast<float>(random.unit() - 0.5);
            for (int y = 0; y < s.textureHeight; ++y) {
                const int ly = y / spacing;
                double fy = static_cast<double>(y % spacing) / spacing;
                // Smoothstep weighting makes the gradient continuous across lattice points, which
                // plain linear weights would not.
                fy = fy * fy * (3 - 2 * fy);
                for (int x = 0; x < s.textureWidth; ++x) {
                    const int lx = x / spacing;
                    double fx = static_cast<double>(x % spacing) / spacing;
                    fx = fx * fx * (3 - 2 * fx);
                    const float* row0 = lattice.data() + static_cast<size_t>(ly) * latticeWidth;
                    const float* row1 = row0 + latticeWidth;
                    const double top = row0[lx] + (row0[lx + 1] - row0[lx]) * fx;
                    const double bottom = row1[lx] + (row1[lx + 1] - row1[lx]) * fx;
                    s.texture[3 * (static_cast<size_t>(y) * s.textureWidth + x) + channel] +=
                        static_cast<float>(amplitude * 2.2 * (top + (bottom - top) * fy));
                }
            }
        }
    }
    for (int y = 0; y < s.textureHeight; ++y) {
        for (int x = 0; x < s.textureWidth; ++x) {
            float* p = s.texture.data() + 3 * (static_cast<size_t>(y) * s.textureWidth + x);
            // Every 53 columns a 3-pixel-wide near-white post replaces the noise, giving sharp
            // vertical edges. Other texels are centred on 0.5 and clamped to [0, 1].
            const bool post = x % 53 < 3;
            for (int c = 0; c < 3; ++c) {
                p[c] = post ? 0.92f : std::clamp(0.5f + p[c], 0.0f, 1.0f);
            }
        }
    }
}

// Where a scene's moving shapes may fall: sizes, centres and swings as shares of the frame,
// periods in frames.
struct Range {
    double low, high;
};
struct ShapeRanges {
    Range halfWidth, halfHeight, centreX, centreY, swingX, swingY, period;
};

// A shape of the colour, its size, path and speed drawn from the ranges (in this order, so that
// a seed always gives the same scene).
MovingShape randomShape(const SceneState& s, Random& random, const Rgb& colour, bool disc,
                        const ShapeRanges& r) {
    MovingShape m;
    m.red = colour.r;
    m.green = colour.g;
    m.blue = colour.b;
    m.disc = disc;
    // Sizes, centres and swings are shares of the frame, so the same seed gives a proportionally
    // similar scene at any size.
    m.halfWidth = s.width * random.between(r.halfWidth.low, r.halfWidth.high);
    m.halfHeight = s.height * random.between(r.halfHeight.low, r.halfHeight.high);
    m.centreX = s.width * random.between(r.centreX.low, r.centreX.high);
    m.centreY = s.height * random.between(r.centreY.low, r.centreY.high);
    m.swingX = s.width * random.between(r.swingX.low, r.swingX.high);
    m.swingY = s.height * random.between(r.swingY.low, r.swingY.high);
    // Periods are in frames, so a shape completes one horizontal swing every periodX frames.
    m.periodX = random.between(r.period.low, r.period.high);
    m.periodY = random.between(r.period.low, r.period.high);
    m.phaseX = random.between(0, 2 * kPi);
    m.phaseY = random.between(0, 2 * kPi);
    return m;
}

void makeShapes(SceneState& s, Random& random) {
    static const Rgb kColours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1},    {1, 1, 0},
                                   {0, 1, 1}, {1, 0, 1}, {.75f, 0, 0}, {0, .75f, .75f}};
    const ShapeRanges ranges{{0.04, 0.09}, {0.05, 0.12}, {0.2, 0.8}, {0.15, 0.6},
                             {0.1, 0.3},   {0.05, 0.2},  {90, 300}};
    for (int i = 0; i < 7; ++i) {
        // The colour is drawn before randomShape's own draws. Even-numbered shapes are discs,
        // which makes 4 discs and 3 rectangles.
        const Rgb& colour = kColours[random.next() % 8];
        s.shapes.push_back(randomShape(s, random, colour, i % 2 == 0, ranges));
    }
    const int glyphs = 40;
    s.glyphRows.resize(glyphs * 7);
    for (int g = 0; g < glyphs; ++g) {
        // Letters are mostly strokes: a vertical stem on one side, bars across, a few dots.
        const int stem = random.next() % 2 == 0 ? 0 : 4;
        for (int r = 0; r < 7; ++r) {
            // Each row starts with only the stem bit. Rows 0, 3 and 6 become a full 5-column bar
            // 60 % of the time, and other rows gain the opposite-side bit 35 % of the time.
            uint8_t bits = static_cast<uint8_t>(1u << stem);
            if (r == 0 || r == 3 || r == 6) {
                if (random.unit() < 0.6) bits = 0x1F;
            } else if (random.unit() < 0.35) {
                bits |= static_cast<uint8_t>(1u << (4 - stem));
            }
            s.glyphRows[static_cast<size_t>(g * 7 + r)] = bits;
        }
    }
    for (int i = 0; i < 64; ++i) {
        // 64 caption slots, about 18 % spaces. A space draws one number and a glyph draws two,
        // which still leaves the order fixed for a given seed.
        s.text.push_back(random.unit() < 0.18 ? -1 : static_cast<int>(random.next() % glyphs));
    }
}

void makeSaturated(SceneState& s, Random& random) {
    s.tileColumns = 6;
    // 5 rows of 6 tiles, each given a random index into kSaturated.
    for (int i = 0; i < 5 * s.tileColumns; ++i) {
        s.tiles.push_back(static_cast<uint8_t>(random.next() % 6));
    }
    const ShapeRanges ranges{{0.05, 0.1}, {0.06, 0.14}, {0.25, 0.75}, {0.2, 0.8},
                             {0.1, 0.25}, {0.05, 0.15}, {60, 160}};
    // Six shapes in the saturated colours, three discs and three rectangles, which are faster than
    // the shapes scene's because their periods run from 60 to 160 frames.
    for (int i = 0; i < 6; ++i) {
        const Rgb& colour = kSaturated[random.next() % 6];
        s.shapes.push_back(randomShape(s, random, colour, i % 2 == 0, ranges));
    }
}

Rgb scenePixel(const SceneState& s, double t, int x, int y) {
    switch (s.scene) {
        case Scene::Bars:
            return barsPixel(s, x, y);
        case Scene::ZonePlate:
            return zonePlatePixel(s, t, x, y);
        case Scene::Shapes:
            return shapesPixel(s, t, x, y);
        case Scene::Pan:
            return panPixel(s, t, x, y);
        case Scene::Saturated:
            return saturatedPixel(s, t, x, y);
    }
    // Reached only by a value outside the enum, and draws black.
    return {0, 0, 0};
}

uint8_t toByte(double value) {
    // Rounds half up, then clamps: 235.5 gives 236, and -3 gives 0.
    return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

// Rec.601 limited range; each chroma sample is the mean of its 2x2 block.
void rgbToFrame(const SceneState& s, Frame420& out) {
    const int w = s.width;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < w; ++x) {
            const float* p = s.rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            // Black maps to 16 and full white to 235.
            out.y[static_cast<size_t>(y) * w + x] = toByte(16.0 + 219.0 * luma);
        }
    }
    // Width and height must be even. Chroma is computed from the 2x2 mean colour, and each chroma
    // row is w/2 samples long.
    for (int cy = 0; cy < s.height / 2; ++cy) {
        for (int cx = 0; cx < w / 2; ++cx) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const float* p =
                        s.rgb.data() + 3 * (static_cast<size_t>(2 * cy + dy) * w + 2 * cx + dx);
                    r += 0.25 * p[0];
                    g += 0.25 * p[1];
                    b += 0.25 * p[2];
                }
            }
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            const size_t at = static_cast<size_t>(cy) * (w / 2) + cx;
            // Pure blue has B - Y = 0.886, giving 128 + 112 = 240. Pure red in Cr likewise reaches
            // 240.
            out.cb[at] = toByte(128.0 + 224.0 * (b - luma) / 1.772);
            out.cr[at] = toByte(128.0 + 224.0 * (r - luma) / 1.402);
        }
    }
}

}  // namespace

bool sceneFromName(const std::string& name, Scene& scene) {
    // Compares against sceneName, so the names are spelled in one place. On a miss, scene is left
    // unchanged.
    for (Scene candidate :
         {Scene::Bars, Scene::ZonePlate, Scene::Shapes, Scene::Pan, Scene::Saturated}) {
        if (name == sceneName(candidate)) {
            scene = candidate;
            return true;
        }
    }
    return false;
}

const char* sceneName(Scene scene) {
    switch (scene) {
        case Scene::Bars:
            return "bars";
        case Scene::ZonePlate:
            return "zoneplate";
        case Scene::Shapes:
            return "shapes";
        case Scene::Pan:
            return "pan";
        case Scene::Saturated:
            return "saturated";
    }
    return "?";
}

void prepareScene(SceneState& state, Scene scene, uint64_t seed, int width, int height) {
    // The reset clears shapes, glyphs, tiles and texture left over from a previous scene.
    state = SceneState{};
    state.scene = scene;
    state.width = width;
    state.height = height;
    state.rgb.assign(static_cast<size_t>(width) * height * 3, 0.0f);
    // The seed is scaled by the generator's step constant and offset by a fixed amount, so seed 0
    // still starts from a non-zero state. Bars and zoneplate draw no random numbers, so the seed
    // does not change them.
    Random random{seed * 0x9E3779B97F4A7C15ULL + 0x5EED};
    if (scene == Scene::Shapes) makeShapes(state, random);
    if (scene == Scene::Pan) makeTexture(state, random);
    if (scene == Scene::Saturated) makeSaturated(state, random);
}

void renderFrame(SceneState& state, long frame, FieldOrder scan, Frame420& out) {
    // The output is reallocated only when its size differs, so a reused frame keeps its buffers.
    if (out.width != state.width || out.height != state.height) {
        allocateFrame(out, state.width, state.height);
    }
    const bool interlaced = scan != FieldOrder::Progressive;
    // With top field first the even lines come first; with bottom field first the odd lines do.
    const int firstParity = scan == FieldOrder::BottomFirst ? 1 : 0;
    for (int y = 0; y < state.height; ++y) {
        const bool secondField = interlaced && (y % 2 != firstParity);
        const double t = static_cast<double>(frame) + (secondField ? 0.5 : 0.0);
        for (int x = 0; x < state.width; ++x) {
            const Rgb c = scenePixel(state, t, x, y);
            float* p = state.rgb.data() + 3 * (static_cast<size_t>(y) * state.width + x);
            // Clamped so that rgbToFrame always gets components in [0, 1], whatever a scene
            // function returns.
            p[0] = std::clamp(c.r, 0.0f, 1.0f);
            p[1] = std::clamp(c.g, 0.0f, 1.0f);
            p[2] = std::clamp(c.b, 0.0f, 1.0f);
        }
    }
    rgbToFrame(state, out);
}

}  // namespace venthra
