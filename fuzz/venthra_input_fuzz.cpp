// venthra's input path under mutated streams: each input is a file (mostly Y4M, whatever the
// demuxer makes of it otherwise) read the way the program reads it, from a path or as stdin,
// checked and decoded; each frame's luma goes into the filter's image and, with range display,
// its chroma is marked. One input in eight instead runs the whole frame pipeline, without a
// writer, into a hook that checks every frame it is handed. The first five bytes choose stdin or
// path, range display, the pipeline, and the region, so that chroma marking meets odd sizes and
// every sampling.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/frame_rules.h"
#include "core/settings.h"
#include "venthra/filter_host.h"
#include "venthra/input.h"
#include "venthra/pipeline.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" const char* __asan_default_options() {
    // A header may declare a frame of a gigabyte; the demuxer asks for it and copes with a
    // refusal, which is the behaviour under test, not an out-of-memory crash of the harness.
    return "allocator_may_return_null=1";
}

namespace venthra::fuzzing {
namespace {

// Enough frames for every neighbour case (first, middle, last) without letting one input run
// for long.
constexpr int64_t kLastFrame = 6;
constexpr size_t kSettingsBytes = 5;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "venthra input fuzz: %s\n", what.c_str());
    std::abort();
}

const LumaTables& TablesFor(const Input& input) {
    static std::map<std::pair<int, bool>, LumaTables> tables;
    const auto key = std::make_pair(input.layout.bits, input.fullRange);
    auto found = tables.find(key);
    if (found == tables.end()) {
        found = tables.emplace(key, MakeLumaTables(MakeLumaScale(key.first, key.second))).first;
    }
    return found->second;
}

// What the pipeline does with each frame it reads, without its threads and working buffers:
// the luma into the filter's image, and range display's chroma.
void ReadFrames(Input& input, const FilterSetup& setup) {
    const LumaTables& tables = TablesFor(input);
    const ImageLayout layout = MakeImageLayout(input.width, input.height);
    std::vector<int16_t> image(layout.pixels());
    FramePtr frame = MakeFrame();
    PacketPtr packet = MakePacket();
    std::string error;
    for (int64_t frames = 0; frames <= kLastFrame;) {
        const ReadKind kind = ReadNext(input, frame.get(), packet.get(), &error);
        if (kind == ReadKind::end) return;
        if (kind == ReadKind::failed) {
            if (error.empty() || error.find('\n') != std::string::npos) {
                Fail("a read failure must be told in one line: '" + error + "'");
            }
            return;
        }
        if (kind == ReadKind::otherPacket) {
            av_packet_unref(packet.get());
            continue;
        }
        if (frame->width != input.width || frame->height != input.height) {
            Fail("a frame of another size than the stream's");
        }
        LumaPlaneToImage(frame.get(), tables, layout, image.data());
        if (setup.settings.showRange && av_frame_make_writable(frame.get()) >= 0) {
            InvertChromaInRegion(frame.get(), input.layout, setup.region);
        }
        av_frame_unref(frame.get());
        ++frames;
    }
}

std::string TemporaryPath() {
    const char* directory = std::getenv("TMPDIR");
    return std::string(directory ? directory : "/tmp") + "/venthra-input-fuzz-" +
           std::to_string(getpid());
}

void Run(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);  // as the program runs
        return true;
    }();
    (void)quiet;
    if (size < kSettingsBytes) return;
    const uint8_t flags = data[0];
    const bool fromStdin = (flags & 1) != 0;
    std::array<int32_t, kTrackCount> tracks = SettingColumn(kTracks, &TrackSetting::defaultValue);
    // The passes cost much and read no file.
    const std::array<int32_t, kCheckCount> checks = {0, 0, 0, (flags & 2) ? 1 : 0};
    tracks[track::rangeTop] = data[1] * 2;
    tracks[track::rangeBottom] = data[2] * 2;
    tracks[track::rangeLeft] = data[3] * 4;
    tracks[track::rangeRight] = data[4] * 4;
    FilterSetup setup;
    setup.threads = 1;
    setup.lastFrameWanted = -1;

    static const std::string path = TemporaryPath();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) Fail("cannot write " + path);
        std::fwrite(data + kSettingsBytes, 1, size - kSettingsBytes, file);
        std::fclose(file);
    }
    if (fromStdin) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) Fail("cannot read " + path);
        close(fd);
    }

    Input input;
    std::string error;
    const bool readable =
        OpenInput(fromStdin ? "-" : path, &input, &error) && CheckInputCanBeFiltered(input, &error);
    if (!readable) {
        if (error.empty() || error.find('\n') != std::string::npos) {
            Fail("a refusal must be told in one line: '" + error + "'");
        }
    } else if ((flags & 0x1C) != 0x1C) {
        ResolveFilterSettings(tracks, checks, input.width, input.height, &setup);
        ReadFrames(input, setup);
    } else {
        // The whole pipeline, threads and working buffers included, for one input in a few.
        ResolveFilterSettings(tracks, checks, input.width, input.height, &setup);
        PipelineHooks hooks;
        int64_t expected = 0;
        hooks.frameReady = [&](int64_t frame, const AVFrame* source, const AVFrame* result,
                               std::string* hookError) {
            if (frame != expected++) Fail("frames out of order");
            if (result->width != source->width || result->height != source->height ||
                result->format != source->format) {
                Fail("the filtered frame is not shaped like its input");
            }
            // The run stops after a few frames, as on a write error.
            if (frame < kLastFrame) return true;
            *hookError = "enough frames";
            return false;
        };
        hooks.takePacket = [](AVPacket*, std::string*) { return true; };
        int64_t done = 0;
        bool goodFramesKept = false;
        error.clear();
        if (!RunPipeline(input, setup, nullptr, hooks, &done, &error, &goodFramesKept) &&
            (error.empty() || error.find('\n') != std::string::npos)) {
            Fail("a failure must be told in one line: '" + error + "'");
        }
    }
    CloseInput(&input);
}

}  // namespace
}  // namespace venthra::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    venthra::fuzzing::Run(data, size);
    return 0;
}
