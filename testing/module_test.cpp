// The whole filter as a host meets it: the built module loaded at run time, its descriptor
// taken from GetFilterTable, and a short clip run through the three callbacks. The frames must
// come out exactly as the frame entry makes them in this process at the same level.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "cpu/processor_level.h"
#include "host/descriptor.h"
#include "host/frame_entry.h"
#include "testing/pass_fixture.h"

namespace venthra::testing {
namespace {

using GetFilterTableFn = FilterDescriptor*(VENTHRA_CDECL*)();

constexpr int32_t kWidth = 72, kHeight = 45, kFrames = 3;  // first, middle and last

// A gradient with a dot pattern that moves from frame to frame, in rows and in columns.
void FillClip(TestHost& host) {
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        Image& image = host.inputs[frame];
        for (int32_t y = 0; y < image.rows; ++y) {
            for (int32_t x = 0; x < image.stride; ++x) {
                const int32_t dots = 180 * DotSign(x + frame) * ((y % 5 == 2) ? 1 : 0) +
                                     160 * DotSign(y + 2 * frame) * ((x % 7 == 3) ? 1 : 0);
                image.at(x, y) =
                    YcPixel{static_cast<int16_t>(600 + 9 * x + 4 * y + dots),
                            static_cast<int16_t>(x - y), static_cast<int16_t>(3 * frame)};
            }
        }
    }
}

struct ClipRun {
    std::vector<Image> frames;
    std::vector<int32_t> results;
    std::vector<std::string> calls;
};

template <typename Entry>
ClipRun RunClip(Entry entry) {
    TestHost host(kWidth, kHeight, kFrames);
    FillClip(host);
    host.checks[check::removeHorizontal] = 1;
    host.checks[check::removeVertical] = 1;
    host.checks[check::removeTemporal] = 1;
    host.tracks[track::rangeLeft] = 4;
    host.tracks[track::rangeRight] = 1007;
    ClipRun run;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        run.results.push_back(host.Run(frame, entry));
        run.frames.push_back(host.current);
    }
    run.calls = host.calls;
    return run;
}

TEST(FilterModule, ClipThroughTheBinaryInterfaceMatchesTheFrameEntry) {
    void* module = dlopen(VENTHRA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getFilterTable = reinterpret_cast<GetFilterTableFn>(dlsym(module, "GetFilterTable"));
    ASSERT_NE(getFilterTable, nullptr);
    FilterDescriptor* descriptor = getFilterTable();
    ASSERT_NE(descriptor, nullptr);

    FilterInstance unused{};
    ASSERT_EQ(descriptor->initCallback(&unused), 1);
    const ClipRun viaModule = RunClip(descriptor->processCallback);
    EXPECT_EQ(descriptor->exitCallback(&unused), 1);
    dlclose(module);

    WorkingBuffers workspace{};
    CreateWorkspace(&workspace, ChooseProcessorLevel());
    const ClipRun inProcess = RunClip([&workspace](FilterInstance* instance, FrameProcInfo* info) {
        return ProcessFrame(workspace, instance, info);
    });
    DestroyWorkspace(&workspace);

    EXPECT_EQ(viaModule.results, std::vector<int32_t>(kFrames, 1));
    EXPECT_EQ(viaModule.calls, inProcess.calls);
    TestHost inputs(kWidth, kHeight, kFrames);
    FillClip(inputs);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
        EXPECT_TRUE(SameImage(viaModule.frames[frame], inProcess.frames[frame])) << frame;
        EXPECT_FALSE(SameImage(viaModule.frames[frame], inputs.inputs[frame]))
            << "frame " << frame << " was not filtered";
    }
}

}  // namespace
}  // namespace venthra::testing
