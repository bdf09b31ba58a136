// The simulator as a whole: a source (a drawn scene or a Y4M clip) through the composite round
// trip, written out as the dirty clip and the clean clip.
#pragma once

#include <string>

#include "tools/composite_sim/composite.h"
#include "tools/composite_sim/scenes.h"

namespace venthra {

struct SimulatorOptions {
    Scene scene = Scene::Shapes;
    std::string inputPath;  // a Y4M clip to use instead of a scene ("-" is stdin)
    std::string dirtyPath;  // "-" is stdout
    std::string cleanPath;  // optional
    int width = 720;
    int height = 480;
    bool sizeGiven = false;
    long frames = 60;
    bool framesGiven = false;  // with an input clip, all its frames unless a count is given
    bool scanGiven = false;    // with an input clip, its own field order unless one is given
    CompositeSettings composite;
};

// Returns false with one line in `error` on any fault.
bool runSimulator(const SimulatorOptions& options, std::string& error);

}  // namespace venthra
