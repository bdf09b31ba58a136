#include "venthra/pipeline.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace venthra {
namespace {

enum class SlotState { empty, decoded, queued, done, written };

struct Slot {
    FramePtr source;
    FramePtr result;
    std::vector<YcPixel> image;  // the input luma in the filter's scale, padded
    int64_t frame = -1;
    int32_t frameCount = 0;  // what the entry is told, fixed when the frame is dispatched
    SlotState state = SlotState::empty;
};

struct Shared {
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable frameDone;
    std::deque<int64_t> queue;
    std::vector<Slot> slots;
    bool stop = false;
    std::string workerError;

    Slot& slot(int64_t frame) { return slots[static_cast<size_t>(frame % slots.size())]; }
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
    job.self = slot.image.data();
    {
        std::lock_guard<std::mutex> lock(context.shared.mutex);
        if (slot.frame > 0) job.previous = context.shared.slot(slot.frame - 1).image.data();
        if (slot.frame + 1 < slot.frameCount) {
            job.next = context.shared.slot(slot.frame + 1).image.data();
        }
    }
    job.keyFrames = context.setup.keyFrames;
    if (FilterFrame(worker, job) != 1) {
        *error = "frame " + std::to_string(slot.frame) + ": the filter refused the frame";
        return false;
    }
    AVFrame* result = slot.result.get();
    ImageToLumaPlane(worker.current.data(), context.tables, context.layout, result);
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
            if (!ok && shared.workerError.empty()) shared.workerError = error;
        }
        shared.frameDone.notify_one();
    }
}

bool PrepareResultFrame(Slot& slot, std::string* error) {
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
        *error = "frame " + std::to_string(slot.frame) + ": out of memory";
        return false;
    }
    return true;
}

}  // namespace

int WindowFrames(int threads) {
    return 2 * threads + 3;
}

bool RunPipeline(Input& input, const FilterSetup& setup, FrameSink& sink, int64_t* framesDone,
                 std::string* error) {
    const LumaTables tables = MakeLumaTables(MakeLumaScale(input.layout.bits, input.fullRange));
    Context context{setup,
                    input.layout,
                    tables,
                    MakeImageLayout(input.width, input.height),
                    ResolveProcessRegion(setup.tracks.data(), input.width, input.height),
                    {}};
    Shared& shared = context.shared;
    shared.slots.resize(static_cast<size_t>(WindowFrames(setup.threads)));
    for (Slot& slot : shared.slots) {
        slot.source = MakeFrame();
        slot.result = MakeFrame();
        slot.image.assign(context.layout.pixels(), YcPixel{});
    }

    std::vector<Worker> workers(static_cast<size_t>(setup.threads));
    bool workersReady = true;
    for (Worker& worker : workers) {
        SetUpWorker(&worker, setup.tracks, setup.checks, setup.level, context.layout);
        workersReady = workersReady && worker.workspace.ready;
    }
    std::vector<std::thread> threads;
    if (workersReady) {
        for (Worker& worker : workers) {
            threads.emplace_back(WorkerLoop, std::ref(context), std::ref(worker));
        }
    }

    auto dispatch = [&](int64_t frame, int64_t frameCount) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        Slot& slot = shared.slot(frame);
        slot.frameCount = static_cast<int32_t>(frameCount);
        slot.state = SlotState::queued;
        shared.queue.push_back(frame);
        shared.workReady.notify_one();
    };
    auto stateOf = [&](int64_t frame) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        return shared.slot(frame).state;
    };

    const int64_t window = static_cast<int64_t>(shared.slots.size());
    const int64_t wanted = setup.lastFrameWanted;
    int64_t nextRead = 0;
    int64_t nextWrite = 0;
    int64_t oldestLive = 0;
    int64_t total = -1;
    bool readingDone = false;
    bool ok = workersReady;
    if (!workersReady) *error = "cannot allocate the filter's working buffers";
    PacketPtr packet = MakePacket();

    while (ok) {
        // Finished frames leave in order.
        while (nextWrite < nextRead && stateOf(nextWrite) == SlotState::done) {
            Slot& slot = shared.slot(nextWrite);
            if (!sink.takeFrame(nextWrite, slot.source.get(), slot.result.get(), error)) {
                ok = false;
                break;
            }
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                slot.state = SlotState::written;
            }
            ++nextWrite;
            if (sink.progress) sink.progress(nextWrite);
        }
        if (!ok) break;
        // A frame's input is needed until it is written and its successor has been filtered.
        while (oldestLive < nextWrite) {
            const int64_t successor = oldestLive + 1;
            const bool successorFinished =
                successor == total ||
                (successor < nextRead && (stateOf(successor) == SlotState::done ||
                                          stateOf(successor) == SlotState::written));
            if (!successorFinished) break;
            std::lock_guard<std::mutex> lock(shared.mutex);
            Slot& slot = shared.slot(oldestLive);
            slot.state = SlotState::empty;
            av_frame_unref(slot.source.get());
            ++oldestLive;
        }
        if (wanted >= 0 && nextWrite > wanted) break;
        if (total >= 0 && nextWrite == total) break;

        if (!readingDone && nextRead - oldestLive < window) {
            Slot& slot = shared.slot(nextRead);
            const ReadKind kind = ReadNext(input, slot.source.get(), packet.get(), error);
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
                if (stateOf(total - 1) == SlotState::decoded) dispatch(total - 1, total);
                continue;
            }
            if (nextRead >= std::numeric_limits<int32_t>::max() - 1) {
                *error = "the input has more frames than the filter can number";
                ok = false;
                break;
            }
            slot.frame = nextRead;
            if (!PrepareResultFrame(slot, error)) {
                ok = false;
                break;
            }
            LumaPlaneToImage(slot.source.get(), tables, context.layout, slot.image.data());
            {
                std::lock_guard<std::mutex> lock(shared.mutex);
                slot.state = SlotState::decoded;
            }
            ++nextRead;
            // Until the input ends, the frames read so far are the count the entry can know;
            // it only needs to know that the successor exists.
            if (nextRead >= 2) dispatch(nextRead - 2, nextRead);
            if (wanted >= 0 && nextRead > wanted + 1) readingDone = true;
            continue;
        }

        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.frameDone.wait(lock, [&] {
            return !shared.workerError.empty() ||
                   (nextWrite < nextRead && shared.slot(nextWrite).state == SlotState::done);
        });
        if (!shared.workerError.empty()) {
            *error = shared.workerError;
            ok = false;
        }
    }

    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.stop = true;
    }
    shared.workReady.notify_all();
    for (std::thread& thread : threads) thread.join();
    for (Worker& worker : workers) TearDownWorker(&worker);
    *framesDone = nextWrite;
    return ok;
}

}  // namespace venthra
