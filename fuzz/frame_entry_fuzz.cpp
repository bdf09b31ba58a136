// The frame entry under a hostile host. Each input describes one host: frame size (also zero,
// negative and over the limit), stride and buffer height (also smaller than the padded frame),
// slider and check values far outside their ranges, services that refuse or answer nonsense,
// absent images and frame numbers at and beyond the ends of the clip. Every image is its own
// fenced allocation of exactly the size the host claims, so a single byte read or written outside
// the host's buffers stops the run. After the call the harness checks what the entry promises:
// the result, the record given back as it was, the neighbours only read, nothing outside the
// region touched, chroma untouched unless marking the range, and no allocation.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/settings.h"
#include "fuzz/guarded_image.h"
#include "host/frame_entry.h"
#include "host/records.h"
#include "host/working_buffers.h"

namespace venthra::fuzzing {
namespace {

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Status requests the harness lets one call make. The gate asks about at most min(window,
// frameNumber + 1) frames; a host that pairs a window near 2^31 with a frame number near 2^31
// would make the harness spend seconds in its own service, so such pairs are brought closer.
constexpr int64_t kMaxStatusRequests = 4096;

// ---------------------------------------------------------------------------------------------
// What the input describes.

enum class Content { Random, Dots, Studio, Flat };

struct Scenario {
    int workspace;  // 0 scalar, 1 SSE, 2 a workspace whose allocation failed
    int32_t width, height, stride, maxHeight;
    int32_t frameNumber, frameCount;
    bool nullPixels, nullPrevious, nullNext;
    int32_t tracks[kTrackCount];
    int32_t checks[kCheckCount];
    uint32_t statusSeed;
    int statusMode;  // how GetFrameStatus answers, see StatusAnswer
    int32_t cacheAnswer;
    Content content;
    uint64_t pixelSeed;
};

int32_t PickOne(FuzzedDataProvider& in, std::initializer_list<int32_t> values) {
    const size_t i = in.ConsumeIntegralInRange<size_t>(0, values.size() - 1);
    return values.begin()[i];
}

// Mostly small frames, so that calls are quick: the line passes cost one line per row and per
// column of the padded frame, so a frame 1008 wide costs as much as 25 small ones. Sizes at the
// limits, over them and below one pixel turn up often enough to be explored.
int32_t PickExtent(FuzzedDataProvider& in, int32_t limit, int32_t smallMax,
                   std::initializer_list<int32_t> smallBoundaries,
                   std::initializer_list<int32_t> largeBoundaries) {
    const int choice = in.ConsumeIntegralInRange<int>(0, 255);
    if (choice == 0) return PickOne(in, largeBoundaries);
    if (choice == 1) return in.ConsumeIntegralInRange<int32_t>(smallMax + 1, limit);
    if (choice < 10) return PickOne(in, smallBoundaries);
    if (choice < 26) {
        return PickOne(in, {limit + 1, limit + 2, 1023, 1024, 1025, 4096, 65536, kMaxInt});
    }
    if (choice < 42) return PickOne(in, {0, -1, -2, -15, -16, -limit, kMinInt, kMinInt + 1});
    if (choice < 50) return in.ConsumeIntegral<int32_t>();
    return in.ConsumeIntegralInRange<int32_t>(1, smallMax);
}

// A buffer dimension relative to the padded one when the frame could be accepted; anything at
// all when it must be refused.
int32_t PickBufferExtent(FuzzedDataProvider& in, bool accepted, int32_t padded, int32_t real) {
    if (!accepted) {
        return in.ConsumeBool() ? in.ConsumeIntegral<int32_t>()
                                : in.ConsumeIntegralInRange<int32_t>(-4, 64);
    }
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 8:
        case 9:
        case 10:
            return padded + in.ConsumeIntegralInRange<int32_t>(1, 40);
        case 11:
        case 12:
            return padded - in.ConsumeIntegralInRange<int32_t>(1, 16);
        case 13:
            return PickOne(in, {0, -1, kMinInt});
        case 14:
            return real;
        case 15:
            return in.ConsumeIntegralInRange<int32_t>(-64, padded + 64);
        default:
            return padded;
    }
}

int32_t ToInt32(int64_t value) {
    if (value < kMinInt) return kMinInt;
    if (value > kMaxInt) return kMaxInt;
    return static_cast<int32_t>(value);
}

int32_t PickTrack(FuzzedDataProvider& in, int index, int32_t width, int32_t height) {
    const int32_t maximum = kTracks[index].maximum;
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            return kTracks[index].defaultValue;
        case 1:
            return PickOne(in, {-1, -2, kMinInt, kMaxInt, maximum + 1,
                                ToInt32(static_cast<int64_t>(width) - 1), width,
                                ToInt32(static_cast<int64_t>(height) - 1), height, 0});
        case 2:
            return in.ConsumeIntegral<int32_t>();
        default:
            // The key-frame window stays short most of the time so that the gate both opens and
            // stays shut often enough.
            return in.ConsumeIntegralInRange<int32_t>(
                0, index == track::keyframeWindow ? 12 : maximum);
    }
}

// Each line pass runs in about one call of four and the temporal pass in one of 128: its column
// stage always spans 1024 columns, so one temporal call costs as much as some fifty small frames
// through both line passes.
int32_t PickCheck(FuzzedDataProvider& in, int index) {
    const int choice = in.ConsumeIntegralInRange<int>(0, 127);
    if (choice < 8) return PickOne(in, {2, -1, 257, 0x10001, kMinInt, kMaxInt, kMinInt + 1});
    if (index == check::removeTemporal) return choice == 8 ? 1 : 0;
    if (index == check::showRange) return choice < 24 ? 1 : 0;
    return choice < 40 ? 1 : 0;
}

int64_t PaddedWidthOf(int64_t width) {
    return (width + 15) / 16 * 16;
}
int64_t PaddedHeightOf(int64_t height) {
    return height + (height & 1);
}

Scenario Decode(FuzzedDataProvider& in) {
    Scenario s{};
    const int workspaceChoice = in.ConsumeIntegralInRange<int>(0, 31);
    s.workspace = workspaceChoice == 0 ? 2 : workspaceChoice % 2;
    s.width = PickExtent(in, kMaxFrameWidth, 48, {1, 2, 15, 16, 17, 31, 32, 33},
                         {720, 721, 735, 736, 737, 1000, 1001, 1007, 1008});
    s.height =
        PickExtent(in, kMaxFrameHeight, 32, {1, 2, 3, 31, 32, 33}, {239, 240, 241, 478, 479, 480});
    const bool accepted =
        s.width > 0 && s.width <= kMaxFrameWidth && s.height > 0 && s.height <= kMaxFrameHeight;
    const auto paddedWidth = static_cast<int32_t>(accepted ? PaddedWidthOf(s.width) : 0);
    const auto paddedHeight = static_cast<int32_t>(accepted ? PaddedHeightOf(s.height) : 0);
    s.stride = PickBufferExtent(in, accepted, paddedWidth, s.width);
    s.maxHeight = PickBufferExtent(in, accepted, paddedHeight, s.height);

    s.frameCount = PickOne(in, {0, 1, 1, 2, 2, 3, 3, 5, 8, 100, kMaxInt, -1, kMinInt});
    const int64_t count = s.frameCount;
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
        case 1:
            s.frameNumber = 0;
            break;
        case 2:
            s.frameNumber = ToInt32(count - 1);
            break;
        case 3:
            s.frameNumber = ToInt32(count);
            break;
        case 4:
            s.frameNumber = ToInt32(count + 1);
            break;
        case 5:
            s.frameNumber = PickOne(in, {-1, -2, kMinInt, kMinInt + 1, kMaxInt, kMaxInt - 1});
            break;
        case 6:
            s.frameNumber = in.ConsumeIntegral<int32_t>();
            break;
        default:
            s.frameNumber = in.ConsumeIntegralInRange<int32_t>(0, 12);
            break;
    }

    s.nullPixels = in.ConsumeIntegralInRange<int>(0, 31) == 0;
    s.nullPrevious = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    s.nullNext = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    for (int i = 0; i < kTrackCount; ++i) s.tracks[i] = PickTrack(in, i, s.width, s.height);
    for (int i = 0; i < kCheckCount; ++i) s.checks[i] = PickCheck(in, i);
    s.statusSeed = in.ConsumeIntegral<uint32_t>();
    s.statusMode = in.ConsumeIntegralInRange<int>(0, 3);
    s.cacheAnswer =
        in.ConsumeIntegralInRange<int>(0, 15) < 12 ? 1 : PickOne(in, {0, 2, -1, 257, kMinInt});
    s.content = static_cast<Content>(in.ConsumeIntegralInRange<int>(0, 3));
    s.pixelSeed = in.ConsumeIntegral<uint64_t>();

    const int64_t window = s.tracks[track::keyframeWindow];
    if (window > kMaxStatusRequests && s.frameNumber >= kMaxStatusRequests) {
        s.frameNumber %= kMaxStatusRequests;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// The images.

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// `frame` is -1, 0 or 1 for the previous, current and next image: the dot pattern flips sign
// from frame to frame, as the dots the filter is made for do.
__attribute__((no_sanitize("coverage"))) void Fill(const GuardedImage& image, int32_t stride,
                                                   Content content, uint64_t seed, int frame) {
    uint64_t state = seed;
    const int32_t base = static_cast<int32_t>(SplitMix(state) % 4096);
    const int32_t amplitude = static_cast<int32_t>(SplitMix(state) % 600);
    state += static_cast<uint64_t>(frame + 1) * 0x1234567ull;
    const int32_t pitch = stride > 0 ? stride : 1;
    for (size_t i = 0; i < image.count; ++i) {
        const uint64_t r = SplitMix(state);
        YcPixel& p = image.pixels[i];
        const auto x = static_cast<int32_t>(i % static_cast<size_t>(pitch));
        const auto y = static_cast<int32_t>(i / static_cast<size_t>(pitch));
        switch (content) {
            case Content::Random:
                p.luma = static_cast<int16_t>(r);
                break;
            case Content::Dots: {
                const int sign = ((x + y + frame) & 1) ? 1 : -1;
                p.luma =
                    static_cast<int16_t>(base + sign * amplitude + static_cast<int32_t>(r % 7));
                break;
            }
            case Content::Studio:
                p.luma = static_cast<int16_t>(r % 4096);
                break;
            case Content::Flat:
                p.luma = static_cast<int16_t>(base);
                break;
        }
        p.chroma1 = static_cast<int16_t>(r >> 16);
        p.chroma2 = static_cast<int16_t>(r >> 32);
    }
}

// Exactly what the host claims, for a frame the entry may work on. A frame it must refuse, or
// one without rows or columns, gets an empty buffer instead: any access at all is then caught.
size_t ClaimedPixels(const Scenario& s) {
    const bool inLimits =
        s.width > 0 && s.width <= kMaxFrameWidth && s.height > 0 && s.height <= kMaxFrameHeight;
    if (!inLimits || s.stride <= 0 || s.maxHeight <= 0) return 0;
    return static_cast<size_t>(s.stride) * static_cast<size_t>(s.maxHeight);
}

void Copy(const GuardedImage& image, std::vector<YcPixel>* copy) {
    copy->assign(image.pixels, image.pixels + image.count);
}

bool SamePixels(const GuardedImage& image, const std::vector<YcPixel>& copy) {
    return image.count == 0 ||
           std::memcmp(image.pixels, copy.data(), image.count * sizeof(YcPixel)) == 0;
}

// ---------------------------------------------------------------------------------------------
// The host's services. One scenario runs at a time; the services read it from here.

struct HostState {
    const Scenario* scenario = nullptr;
    FilterInstance* instance = nullptr;
    void* editHandle = nullptr;
    YcPixel* previousImage = nullptr;
    YcPixel* nextImage = nullptr;
    int64_t statusRequests = 0;
    int64_t cacheSizeRequests = 0;
    int framesRequested = 0;  // a plain count: the services must not allocate either
};

HostState gHost;

// What the calls reached, printed at exit when VENTHRA_FUZZ_STATS is set.
struct Reached {
    int64_t calls, refused, usable, marked, filtered, temporal, horizontal, vertical;
};
Reached gReached{};

void PrintReached() {
    const Reached& r = gReached;
    std::fprintf(stderr,
                 "frame entry calls %lld: refused %lld, usable %lld, range marked %lld, "
                 "filtered %lld (temporal %lld, horizontal %lld, vertical %lld)\n",
                 static_cast<long long>(r.calls), static_cast<long long>(r.refused),
                 static_cast<long long>(r.usable), static_cast<long long>(r.marked),
                 static_cast<long long>(r.filtered), static_cast<long long>(r.temporal),
                 static_cast<long long>(r.horizontal), static_cast<long long>(r.vertical));
}
// Per thread: libFuzzer's own threads (its memory watch in every forked job) may allocate
// while the entry runs on this one, and those allocations are not the entry's.
thread_local bool gInsideEntry = false;
int64_t gAllocationsInsideEntry = 0;

[[noreturn]] void Fail(const char* what, int64_t value = 0) {
    std::fprintf(stderr, "frame entry fuzz: %s (%lld)\n", what, static_cast<long long>(value));
    std::abort();
}

// Each frame's status comes from a hash of the frame number, so that a frame answers the same
// whenever it is asked about.
int32_t StatusAnswer(int32_t frame, int32_t* flags) {
    uint64_t state = gHost.scenario->statusSeed ^ static_cast<uint32_t>(frame);
    const uint64_t r = SplitMix(state);
    *flags = static_cast<int32_t>(r >> 32);
    switch (gHost.scenario->statusMode) {
        case 0:
            *flags &= ~kKeyFrameMark;
            return 1;  // no key frame anywhere
        case 1:
            return 1;  // key frames at random
        case 2:
            return 0;  // the service fails, whatever it wrote
        default: {
            constexpr int32_t kNonsense[] = {1, 0, 2, -1, 257, kMinInt};
            return kNonsense[r % 6];
        }
    }
}

int32_t VENTHRA_CDECL GetFrameStatus(void* editHandle, int32_t frame, FrameStatus* status) {
    const int64_t current = gHost.scenario->frameNumber;
    const int64_t window = gHost.scenario->tracks[track::keyframeWindow];
    if (editHandle != gHost.editHandle) Fail("status: edit handle not passed through");
    if (frame < 0) Fail("status asked about a frame before the first", frame);
    if (frame > current || frame <= current - window)
        Fail("status asked outside the window", frame);
    if (++gHost.statusRequests > window) Fail("status asked more often than the window", window);
    // The host fills the whole 64-byte record.
    std::memset(status, 0xCD, sizeof(FrameStatus));
    int32_t flags = 0;
    const int32_t answer = StatusAnswer(frame, &flags);
    status->editFlags = flags;
    return answer;
}

int32_t VENTHRA_CDECL SetFilteringCacheSize(FilterInstance* instance, int32_t stride,
                                            int32_t maxHeight, int32_t frames, int32_t flags) {
    if (instance != gHost.instance) Fail("cache size: not this filter instance");
    if (stride != gHost.scenario->stride || maxHeight != gHost.scenario->maxHeight) {
        Fail("cache size: not the host's buffer size", stride);
    }
    if (frames != 3 || flags != 0) Fail("cache size: frames and flags", frames);
    ++gHost.cacheSizeRequests;
    return gHost.scenario->cacheAnswer;
}

YcPixel* VENTHRA_CDECL GetFilteringCacheFrame(FilterInstance* instance, void* editHandle,
                                              int32_t frame) {
    if (instance != gHost.instance) Fail("cache frame: not this filter instance");
    if (editHandle != gHost.editHandle) Fail("cache frame: edit handle not passed through");
    if (gHost.cacheSizeRequests != 1) Fail("cache frame asked before the cache size");
    ++gHost.framesRequested;
    // At the ends of the 32-bit range the neighbour's number wraps; the entry discards that
    // answer (no frame comes before a negative one, none after the largest).
    const auto current = static_cast<uint32_t>(gHost.scenario->frameNumber);
    if (gHost.framesRequested == 1 && frame == static_cast<int32_t>(current - 1)) {
        return gHost.previousImage;
    }
    if (gHost.framesRequested == 2 && frame == static_cast<int32_t>(current + 1)) {
        return gHost.nextImage;
    }
    Fail("cache frame: not the previous then the next frame", frame);
}

void CountAllocation(const volatile void*, size_t) {
    if (gInsideEntry) ++gAllocationsInsideEntry;
}
void IgnoreFree(const volatile void*) {}

// ---------------------------------------------------------------------------------------------
// The workspaces, made once: allocating 8 MiB of planes for every input would cost more than
// the call.

void* RefuseAllocation(uint32_t) {
    return nullptr;
}
void ReleaseNothing(void*) {}

WorkingBuffers& WorkspaceFor(int choice) {
    static WorkingBuffers workspaces[3] = {};
    static bool made = false;
    if (!made) {
        CreateWorkspace(&workspaces[0], LevelScalar);
        CreateWorkspace(&workspaces[1], LevelSse);
        CreateWorkspaceWith(&workspaces[2], LevelSse,
                            HeapFunctions{RefuseAllocation, ReleaseNothing});
        __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
        if (std::getenv("VENTHRA_FUZZ_STATS") != nullptr) std::atexit(PrintReached);
        made = true;
    }
    return workspaces[choice];
}

// ---------------------------------------------------------------------------------------------
// The region the entry must stay inside: the range sliders clamped into the frame, the whole
// frame when either direction is empty or one line.

struct Region {
    int64_t top, bottom, left, right;
};

int64_t ClampInto(int64_t value, int64_t extent) {
    if (value >= extent) value = extent - 1;
    return value < 0 ? 0 : value;
}

Region ExpectedRegion(const Scenario& s) {
    Region r{ClampInto(s.tracks[track::rangeTop], s.height),
             ClampInto(s.tracks[track::rangeBottom], s.height),
             ClampInto(s.tracks[track::rangeLeft], s.width),
             ClampInto(s.tracks[track::rangeRight], s.width)};
    if (!(r.top < r.bottom) || !(r.left < r.right)) r = Region{0, s.height - 1, 0, s.width - 1};
    return r;
}

// Pixels outside the region keep all three words; inside it luma may change, and chroma only
// when the range is being marked.
void CheckCurrentImage(const Scenario& s, const GuardedImage& image,
                       const std::vector<YcPixel>& before, bool mayChange) {
    if (!mayChange) {
        if (!SamePixels(image, before))
            Fail("image changed although the frame had to pass as it was");
        return;
    }
    const Region region = ExpectedRegion(s);
    const bool marking = s.checks[check::showRange] == 1;
    for (size_t i = 0; i < image.count; ++i) {
        const YcPixel& now = image.pixels[i];
        const YcPixel& was = before[i];
        const auto x = static_cast<int64_t>(i % static_cast<size_t>(s.stride));
        const auto y = static_cast<int64_t>(i / static_cast<size_t>(s.stride));
        const bool inside =
            y >= region.top && y <= region.bottom && x >= region.left && x <= region.right;
        if (!inside && std::memcmp(&now, &was, sizeof(YcPixel)) != 0) {
            Fail("pixel outside the region changed", static_cast<int64_t>(i));
        }
        if (inside && !marking && (now.chroma1 != was.chroma1 || now.chroma2 != was.chroma2)) {
            Fail("chroma changed by a filtering pass", static_cast<int64_t>(i));
        }
    }
}

// What the host can work out from its own answers: whether the entry gets as far as the passes.
struct Expectation {
    bool usable;       // a frame the entry can work on: size, buffers, image and workspace
    bool cacheAsked;   // the cache size is requested
    bool framesAsked;  // both neighbours are requested
    bool mayChange;    // the current image may differ afterwards
};

bool GateOpen(const Scenario& s) {
    const int64_t window = s.tracks[track::keyframeWindow];
    for (int64_t i = 0; i < window; ++i) {
        const int64_t frame = static_cast<int64_t>(s.frameNumber) - i;
        if (frame < 0) break;
        int32_t flags = 0;
        if (StatusAnswer(static_cast<int32_t>(frame), &flags) == 1 && (flags & kKeyFrameMark)) {
            return true;
        }
    }
    return window <= 0;
}

Expectation Expect(const Scenario& s, bool workspaceReady) {
    Expectation e{};
    const bool inLimits =
        s.width > 0 && s.width <= kMaxFrameWidth && s.height > 0 && s.height <= kMaxFrameHeight;
    e.usable = inLimits && workspaceReady && !s.nullPixels && s.stride >= PaddedWidthOf(s.width) &&
               s.maxHeight >= PaddedHeightOf(s.height);
    if (!e.usable) return e;
    if (s.checks[check::showRange] == 1) {
        e.mayChange = true;
        return e;
    }
    e.cacheAsked = GateOpen(s);
    e.framesAsked = e.cacheAsked && s.cacheAnswer == 1;
    if (!e.framesAsked) return e;

    // The neighbours as the entry settles them: the other one stands in at either end of the
    // clip, and for one the cache could not supply.
    const YcPixel* previous = gHost.previousImage;
    const YcPixel* next = gHost.nextImage;
    if (static_cast<int64_t>(s.frameNumber) - 1 < 0) {
        previous = next;
    } else if (static_cast<int64_t>(s.frameNumber) + 1 >= s.frameCount) {
        next = previous;
    }
    if (previous == nullptr) previous = next;
    const bool anyPass = s.checks[check::removeHorizontal] == 1 ||
                         s.checks[check::removeVertical] == 1 ||
                         s.checks[check::removeTemporal] == 1;
    e.mayChange = previous != nullptr && anyPass;
    return e;
}

void Run(const Scenario& s) {
    WorkingBuffers& workspace = WorkspaceFor(s.workspace);
    const size_t pixelCount = ClaimedPixels(s);
    static GuardedArena arenas[3];
    const GuardedImage current = PlaceGuarded(&arenas[0], pixelCount);
    const GuardedImage previous = PlaceGuarded(&arenas[1], pixelCount);
    const GuardedImage next = PlaceGuarded(&arenas[2], pixelCount);
    Fill(current, s.stride, s.content, s.pixelSeed, 0);
    Fill(previous, s.stride, s.content, s.pixelSeed, -1);
    Fill(next, s.stride, s.content, s.pixelSeed, 1);
    static std::vector<YcPixel> currentBefore, previousBefore, nextBefore;
    Copy(current, &currentBefore);
    Copy(previous, &previousBefore);
    Copy(next, &nextBefore);

    int32_t tracks[kTrackCount];
    int32_t checks[kCheckCount];
    std::memcpy(tracks, s.tracks, sizeof tracks);
    std::memcpy(checks, s.checks, sizeof checks);
    HostServices services{};
    services.getFrameStatus = GetFrameStatus;
    services.setFilteringCacheSize = SetFilteringCacheSize;
    services.getFilteringCacheFrame = GetFilteringCacheFrame;
    FilterInstance instance{};
    instance.trackValues = tracks;
    instance.checkValues = checks;
    instance.services = &services;
    FrameProcInfo info{};
    std::memset(&info, 0x5A, sizeof info);  // words the entry must not touch
    info.pixels = s.nullPixels ? nullptr : current.pixels;
    info.width = s.width;
    info.height = s.height;
    info.stride = s.stride;
    info.maxHeight = s.maxHeight;
    info.frameNumber = s.frameNumber;
    info.frameCount = s.frameCount;
    static int editContext;
    info.editHandle = &editContext;

    const FrameProcInfo infoBefore = info;
    const FilterInstance instanceBefore = instance;
    const HostServices servicesBefore = services;

    gHost = HostState{};
    gHost.scenario = &s;
    gHost.instance = &instance;
    gHost.editHandle = &editContext;
    gHost.previousImage = s.nullPrevious ? nullptr : previous.pixels;
    gHost.nextImage = s.nullNext ? nullptr : next.pixels;

    gAllocationsInsideEntry = 0;
    gInsideEntry = true;
    const int32_t result = ProcessFrame(workspace, &instance, &info);
    gInsideEntry = false;

    const bool refused = s.width > kMaxFrameWidth || s.height > kMaxFrameHeight;
    if (result != (refused ? 0 : 1)) Fail("result", result);
    if (gAllocationsInsideEntry != 0) Fail("the entry allocated", gAllocationsInsideEntry);
    if (std::memcmp(&info, &infoBefore, sizeof info) != 0) Fail("record not given back as it was");
    if (std::memcmp(&instance, &instanceBefore, sizeof instance) != 0 ||
        std::memcmp(&services, &servicesBefore, sizeof services) != 0 ||
        std::memcmp(tracks, s.tracks, sizeof tracks) != 0 ||
        std::memcmp(checks, s.checks, sizeof checks) != 0) {
        Fail("filter instance, services or settings changed");
    }
    if (!SamePixels(previous, previousBefore) || !SamePixels(next, nextBefore)) {
        Fail("a neighbour image was written");
    }

    const Expectation expected = Expect(s, workspace.ready);
    ++gReached.calls;
    gReached.refused += refused;
    gReached.usable += expected.usable;
    if (expected.usable && checks[check::showRange] == 1) {
        gReached.calls += 1;  // marked twice, see below
        gReached.marked += 1;
    } else if (expected.mayChange) {
        gReached.filtered += 1;
        gReached.temporal += checks[check::removeTemporal] == 1;
        gReached.horizontal += checks[check::removeHorizontal] == 1;
        gReached.vertical += checks[check::removeVertical] == 1;
    }
    if (expected.usable) {
        if (gHost.cacheSizeRequests != (expected.cacheAsked ? 1 : 0)) {
            Fail("cache size asked", gHost.cacheSizeRequests);
        }
        if (gHost.framesRequested != (expected.framesAsked ? 2 : 0)) {
            Fail("cache frames asked", gHost.framesRequested);
        }
    }
    CheckCurrentImage(s, current, currentBefore, expected.mayChange);

    // Marking the range twice gives the frame back exactly, and asks the host for nothing.
    if (expected.usable && checks[check::showRange] == 1) {
        if (gHost.statusRequests != 0) Fail("range display asked for a frame status");
        gInsideEntry = true;
        ProcessFrame(workspace, &instance, &info);
        gInsideEntry = false;
        if (!SamePixels(current, currentBefore)) Fail("marking the range twice changed the frame");
    }

    if (!GuardsIntact(current) || !GuardsIntact(previous) || !GuardsIntact(next)) {
        Fail("a guard byte around an image changed");
    }
}

}  // namespace
}  // namespace venthra::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const venthra::fuzzing::Scenario scenario = venthra::fuzzing::Decode(in);
    venthra::fuzzing::Run(scenario);
    return 0;
}
