#include "venthra/pipeline.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/frame_rules.h"
#include "venthra/large_buffers.h"

namespace venthra {
namespace {

enum class SlotState { empty, decoded, queued, done, written };

struct Slot {
    FramePtr source;
    FramePtr result;
    int16_t* image = nullptr;  // the input luma in the filter's scale, padded
    int64_t frame = -1;
    int32_t frameCount = 0;  // what the filter is told, fixed when the frame is dispatched
    SlotState state = SlotState::empty;
};

// Everything the reader (calling thread), the workers and the writer share, under one mutex.
struct Shared {
    std::mutex mutex;
    std::condition_variable workReady;   // workers wait for a queued frame
    std::condition_variable frameDone;   // the writer waits for the next frame in order
    std::condition_variable frameMoved;  // the reader waits for a frame filtered or written
    std::deque<int64_t> queue;
    std::vector<Slot> slots;
    int64_t nextWrite = 0;
    bool stop = false;
    std::string failure;  // first error of a worker or the writer

    Slot& slot(int64_t frame) { return slots[static_cast<size_t>(frame % slots.size())]; }
    bool nextReady() {
        const Slot& next = slot(nextWrite);
        return next.frame == nextWrite && next.state == SlotState::done;
    }
};

struct Context {
    const FilterSetup& setup;
    const PlanarLayout& planar;
    const LumaTables& tables;
    ImageLayout layout;
    ProcessRegion region;
    Shared shared;
};

bool FinishFrame(Context& context, Worker& worker, Slot& slot, std::string* error) {
    FrameJob job;
    job.frameNumber = static_cast<int32_t>(slot.frame);
    job.frameCount = slot.frameCount;
    job.self = slot.image;
    {
        std::lock_guard<std::mutex> lock(context.shared.mutex);
        if (slot.frame > 0) job.previous = context.shared.slot(slot.frame - 1).image;
        if (slot.frame + 1 < slot.frameCount) {
            job.next = context.shared.slot(slot.frame + 1).image;
        }
    }
    job.keyFrames = context.setup.keyFrames;
    // The worker's own copy of the input plane, made from the decoded frame the way the reader
    // made slot.image.
    LumaPlaneToImage(slot.source.get(), context.tables, context.layout, worker.current);
    if (FilterFrame(worker, job) != 1) {
        *error = "frame " + std::to_string(slot.frame) + ": the filter refused the frame";
        return false;
    }
    AVFrame* result = slot.result.get();
    ImageToLumaPlane(worker.current, context.tables, context.layout, result);
    CopyChromaPlanes(slot.source.get(), result, context.planar);
    if (context.setup.checks[check::showRange] == 1) {
        InvertChromaInRegion(result, context.planar, context.region);
    }
    return true;
}

void WorkerLoop(Context& context, Worker& worker) {
    Shared& shared = context.shared;
    for (;;) {
        int64_t frame = 0;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.workReady.wait(lock, [&] { return shared.stop || !shared.queue.empty(); });
            if (shared.stop) return;
            frame = shared.queue.front();
            shared.queue.pop_front();
        }
        Slot& slot = shared.slot(frame);
        std::string error;
        const bool ok = FinishFrame(context, worker, slot, &error);
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            slot.state = SlotState::done;
            if (!ok && shared.failure.empty()) shared.failure = error;
        }
        shared.frameDone.notify_one();
        shared.frameMoved.notify_one();
    }
}

// Encoding runs beside reading and filtering: frames leave in order, one at a time.
void WriterLoop(Shared& shared, FrameSink& sink) {
    for (;;) {
        int64_t frame = 0;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            // After a failure nothing more is written, not even frames already filtered.
            shared.frameDone.wait(
                lock, [&] { return shared.stop || !shared.failure.empty() || shared.nextReady(); });
            if (shared.stop || !shared.failure.empty()) return;
            frame = shared.nextWrite;
        }
        Slot& slot = shared.slot(frame);
        std::string error;
        const bool ok = sink.takeFrame(frame, slot.source.get(), slot.result.get(), &error);
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (ok) {
                slot.state = SlotState::written;
                ++shared.nextWrite;
            } else if (shared.failure.empty()) {
                shared.failure = error;
            }
        }
        shared.frameMoved.notify_one();
        if (!ok) return;
        if (sink.progress) sink.progress(frame + 1);
    }
}

bool PrepareResultFrame(Slot& slot, int64_t frame, std::string* error) {
    AVFrame* result = slot.result.get();
    const AVFrame* source = slot.source.get();
    int ret = 0;
    if (result->buf[0] == nullptr) {
        result->format = source->format;
        result->width = source->width;
        result->height = source->height;
        ret = av_frame_get_buffer(result, 0);
    } else {
        // The encoder may still hold the buffer of a frame written earlier.
        ret = av_frame_make_writable(result);
    }
    if (ret >= 0) ret = av_frame_copy_props(result, source);
    if (ret < 0) {
        *error = "frame " + std::to_string(frame) + ": out of memory";
        return false;
    }
    return true;
}

}  // namespace

int WindowFrames(int threads) {
    return 2 * threads + 3;
}

bool RunPipeline(Input& input, const FilterSetup& setup, FrameSink& sink, int64_t* framesDone,
                 std::string* error, bool* goodFramesKept) {
    *goodFramesKept = false;
    std::string inputError;  // the input failed after good frames; they are finished first
    const LumaTables tables = MakeLumaTables(MakeLumaScale(input.layout.bits, input.fullRange));
    Context context{
        setup,
        input.layout,
        tables,
        MakeImageLayout(input.width, input.height),
        ResolveProcessRegion(SettingsFromValues(setup.tracks.data(), setup.checks.data()),
                             input.width, input.height),
        {}};
    Shared& shared = context.shared;
    shared.slots.resize(static_cast<size_t>(WindowFrames(setup.threads)));
    // Every image of the run in one block: one per slot, then one per worker. Each image is
    // written whole before anything reads it.
    const size_t imageBytes = (context.layout.pixels() * sizeof(int16_t) + 4095) / 4096 * 4096;
    const size_t imageCount = shared.slots.size() + static_cast<size_t>(setup.threads);
    std::unique_ptr<void, void (*)(void*)> images(AllocateLargeBuffer(imageBytes * imageCount),
                                                  FreeLargeBuffer);
    auto image = [&](size_t index) {
        return reinterpret_cast<int16_t*>(static_cast<char*>(images.get()) + index * imageBytes);
    };
    bool workersReady = images != nullptr;
    for (size_t i = 0; i < shared.slots.size() && workersReady; ++i) {
        Slot& slot = shared.slots[i];
        slot.source = MakeFrame();
        slot.result = MakeFrame();
        slot.image = image(i);
    }

    std::vector<Worker> workers(workersReady ? static_cast<size_t>(setup.threads) : 0);
    for (size_t i = 0; i < workers.size(); ++i) {
        SetUpWorker(&workers[i], setup.tracks, setup.checks, setup.level, context.layout,
                    image(shared.slots.size() + i));
        workersReady = workersReady && workers[i].ready;
    }
    std::vector<std::thread> threads;
    if (workersReady) {
        for (Worker& worker : workers) {
            threads.emplace_back(WorkerLoop, std::ref(context), std::ref(worker));
        }
        threads.emplace_back(WriterLoop, std::ref(shared), std::ref(sink));
    }

    // Called with the mutex held.
    auto dispatch = [&](int64_t frame, int64_t frameCount) {
        Slot& slot = shared.slot(frame);
        slot.frameCount = static_cast<int32_t>(frameCount);
        slot.state = SlotState::queued;
        shared.queue.push_back(frame);
        shared.workReady.notify_one();
    };
    auto finished = [&](int64_t frame) {
        const SlotState state = shared.slot(frame).state;
        return state == SlotState::done || state == SlotState::written;
    };

    const int64_t window = static_cast<int64_t>(shared.slots.size());
    const int64_t wanted = setup.lastFrameWanted;
    int64_t nextRead = 0;
    int64_t oldestLive = 0;
    int64_t total = -1;
    bool readingDone = false;
    bool ok = workersReady;
    if (!workersReady) *error = "cannot allocate the filter's working buffers";
    PacketPtr packet = MakePacket();

    while (ok) {
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            if (!shared.failure.empty()) {
                *error = shared.failure;
                ok = false;
                break;
            }
            // A frame's input is needed until it is written and its successor filtered.
            while (oldestLive < shared.nextWrite &&
                   (oldestLive + 1 == total ||
                    (oldestLive + 1 < nextRead && finished(oldestLive + 1)))) {
                Slot& slot = shared.slot(oldestLive);
                slot.state = SlotState::empty;
                slot.frame = -1;
                av_frame_unref(slot.source.get());
                ++oldestLive;
            }
            if (wanted >= 0 && shared.nextWrite > wanted) break;
            if (total >= 0 && shared.nextWrite == total) break;
            if (readingDone || nextRead - oldestLive >= window) {
                // Nothing to read now: wait until a frame is filtered or written.
                shared.frameMoved.wait(lock);
                continue;
            }
        }

        Slot& slot = shared.slot(nextRead);
        ReadKind kind = ReadNext(input, slot.source.get(), packet.get(), error);
        if (kind == ReadKind::failed && nextRead > 0 && !(wanted >= nextRead)) {
            // The frames before the failure are good: they go out as a clip that ends there.
            inputError = *error;
            error->clear();
            kind = ReadKind::end;
        }
        if (kind == ReadKind::failed) {
            ok = false;
            break;
        }
        if (kind == ReadKind::otherPacket) {
            if (!sink.takePacket(packet.get(), error)) ok = false;
            av_packet_unref(packet.get());
            continue;
        }
        if (kind == ReadKind::end) {
            readingDone = true;
            total = nextRead;
            if (total == 0) {
                *error = "the input has no video frames";
                ok = false;
                break;
            }
            if (wanted >= total) {
                *error = "frame " + std::to_string(wanted) + " is past the end of the input (" +
                         std::to_string(total) + " frames, numbered from 0)";
                ok = false;
                break;
            }
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (shared.slot(total - 1).state == SlotState::decoded) dispatch(total - 1, total);
            continue;
        }
        if (nextRead >= std::numeric_limits<int32_t>::max() - 1) {
            *error = "the input has more frames than the filter can number";
            ok = false;
            break;
        }
        if (!PrepareResultFrame(slot, nextRead, error)) {
            ok = false;
            break;
        }
        LumaPlaneToImage(slot.source.get(), tables, context.layout, slot.image);
        std::lock_guard<std::mutex> lock(shared.mutex);
        slot.frame = nextRead;
        slot.state = SlotState::decoded;
        ++nextRead;
        // Until the input ends, the frames read so far are the count the filter can know; it
        // only needs to know that the successor exists.
        if (nextRead >= 2) dispatch(nextRead - 2, nextRead);
        if (wanted >= 0 && nextRead > wanted + 1) readingDone = true;
    }

    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.stop = true;
        *framesDone = shared.nextWrite;
    }
    shared.workReady.notify_all();
    shared.frameDone.notify_all();
    for (std::thread& thread : threads) thread.join();
    for (Worker& worker : workers) TearDownWorker(&worker);
    if (ok && !inputError.empty()) {
        *error = inputError;
        *goodFramesKept = true;
        return false;
    }
    return ok;
}

}  // namespace venthra
