// Deterministic moving test content, drawn in gamma-corrected R'G'B' and stored as Rec.601
// 4:2:0. Interlaced scenes are drawn once per field, at the field's own instant, as a camera
// would have seen them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/y4m/y4m.h"

namespace venthra {

enum class Scene { Bars, ZonePlate, Shapes, Pan, Saturated };

bool sceneFromName(const std::string& name, Scene& scene);
const char* sceneName(Scene scene);
constexpr const char* kSceneNames = "bars, zoneplate, shapes, pan, saturated";

struct MovingShape {
    bool disc = false;
    float red = 0, green = 0, blue = 0;
    double halfWidth = 0, halfHeight = 0;  // a disc uses halfWidth as its radius
    double centreX = 0, centreY = 0, swingX = 0, swingY = 0;
    double periodX = 1, periodY = 1, phaseX = 0, phaseY = 0;
};

struct SceneState {
    Scene scene = Scene::Shapes;
    int width = 0;
    int height = 0;
    std::vector<MovingShape> shapes;
    std::vector<uint8_t> tiles;  // colour of each background tile (saturated scene)
    int tileColumns = 0;
    std::vector<uint8_t> glyphRows;  // glyph g, row r: bits of its 5 columns at g * 7 + r
    std::vector<int> text;           // glyph numbers of the scrolling text, -1 for a space
    std::vector<float> texture;      // R'G'B' triples of the panned image
    int textureWidth = 0;
    int textureHeight = 0;
    std::vector<float> rgb;  // the picture being drawn: R'G'B' triples, one per pixel
};

void prepareScene(SceneState& state, Scene scene, uint64_t seed, int width, int height);

// Draws frame `frame` into `out`. The seed only varies the content; the same arguments always
// give the same bytes.
void renderFrame(SceneState& state, long frame, FieldOrder scan, Frame420& out);

}  // namespace venthra
