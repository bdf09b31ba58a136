// The adaptive mode: the line passes alone and the temporal pass followed by the line passes,
// each exactly as FilterLuma runs them, composed per pixel so that the temporal pass's change
// is taken where it removes dot crawl and left where it would damage a moving picture.
#pragma once

#include "core/adaptive_blend.h"
#include "core/settings.h"
#include "frame/luma_view.h"
#include "frame/workspace.h"
#include "kernels/kernel_set.h"

namespace venthra {

// As FilterLuma, whatever settings.removeTemporal says: frame.current ends up holding the
// composition; planes.taken shows, per pixel of the padded frame, how much of the temporal
// pass's change went in (for a host's preview). Returns false, with nothing changed, when the
// padded frame does not fit the workspace or the planes.
//
// The mode reads the input frame to the end, after frame.current has been rewritten: it keeps
// a copy in planes.input, unless the caller hands it `input`, a view of the same samples as
// frame.current holds on entry, elsewhere, that stays unchanged through the call.
bool FilterLumaAdaptive(const FilterSettings& settings, const LumaFrame& frame,
                        const ProcessRegion& region, const KernelSet& kernels,
                        const Workspace& workspace, const AdaptivePlanes& planes,
                        const ConstLumaView* input = nullptr);

}  // namespace venthra
