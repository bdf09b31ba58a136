#include "venthra/pipeline.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/frame_rules.h"
#include "venthra/large_buffers.h"

namespace venthra {
namespace {

// decoded: read, its luma waiting for or in conversion; waiting: its successor (or the end) is
// known, but it or a neighbour is not converted yet; queued: ready for a worker to filter.
enum class SlotState { empty, decoded, waiting, queued, done, written };

struct Slot {
    FramePtr source;
    FramePtr result;
    PacketPtr encoded;         // the result's packet: encoded on its worker, or filtered into
    int16_t* image = nullptr;  // the input luma in the filter's scale, padded
    // Where a lone worker filters the frame: a copy of image made with it, which the writer
    // turns into the result frame. Null when the workers finish their frames themselves.
    int16_t* working = nullptr;
    int64_t frame = -1;
    int32_t frameCount = 0;  // what the filter is told, fixed when the frame is dispatched
    SlotState state = SlotState::empty;
    // image holds the frame's luma. Written once by one worker, then only read: by the worker
    // filtering this frame and by those filtering its neighbours.
    bool converted = false;
    // The source's samples are still to be read from the file, by whoever converts it.
    bool unfilled = false;
};

// Everything the reader (calling thread), the workers and the writer share, under one mutex.
struct Shared {
    std::mutex mutex;
    std::condition_variable workReady;   // workers wait for a frame to convert or filter
    std::condition_variable frameDone;   // the writer waits for the next frame in order
    std::condition_variable frameMoved;  // the reader waits for a frame filtered or written
    std::deque<int64_t> toConvert;       // frames read whose luma is not converted yet
    std::deque<int64_t> toFilter;        // frames whose own and neighbours' luma are converted
    std::vector<Slot> slots;
    int64_t nextWrite = 0;
    bool stop = false;
    std::string failure;  // first error of a worker or the writer

    Slot& slot(int64_t frame) { return slots[static_cast<size_t>(frame % slots.size())]; }
    bool nextReady() {
        const Slot& next = slot(nextWrite);
        return next.frame == nextWrite && next.state == SlotState::done;
    }
    bool hasWork() const { return !toConvert.empty() || !toFilter.empty(); }
    // Called with the mutex held. A waiting frame is filtered once its own luma and that of
    // the neighbours it has are converted; those neighbours' slots stay live until it is done.
    void queueIfReady(int64_t frame) {
        if (frame < 0) return;
        Slot& candidate = slot(frame);
        if (candidate.frame != frame || candidate.state != SlotState::waiting) return;
        const bool ready = candidate.converted && (frame == 0 || slot(frame - 1).converted) &&
                           (frame + 1 >= candidate.frameCount || slot(frame + 1).converted);
        if (!ready) return;
        candidate.state = SlotState::queued;
        toFilter.push_back(frame);
        workReady.notify_one();
    }
};

struct Context {
    FrameFilter filter;
    Shared shared;
    VideoWriter* writer;  // null: frames only go to hooks.frameReady
    const PipelineHooks& hooks;
    // A lone worker sets the pace while a writer that only hands bytes on has time to spare:
    // the worker then only filters, and the writer makes the result frame (the filtered luma
    // converted back, the chroma) before handing it on. Several workers, or a writer that
    // encodes, leave the result frames to the workers.
    bool writerFinishes = false;
    // Where frames are read from a Y4M file's view, the thread that converts a frame reads its
    // samples first: the reading thread then only hands frames out.
    const Y4mFileView* view = nullptr;
};

bool FiltersIntoPackets(const Context& context) {
    return context.writer != nullptr && context.writer->filtersIntoPackets;
}

struct LargeBufferDeleter {
    void operator()(void* buffer) const { FreeLargeBuffer(buffer); }
};

// The run's images, workers and threads; whatever was set up is stopped and released when the
// run goes out of scope, on every path.
struct Machinery {
    Context& context;
    std::unique_ptr<void, LargeBufferDeleter> images;
    std::vector<Worker> workers;
    std::vector<std::thread> threads;

    explicit Machinery(Context& c) : context(c) {}
    Machinery(const Machinery&) = delete;
    Machinery& operator=(const Machinery&) = delete;
    ~Machinery() {
        {
            std::lock_guard<std::mutex> lock(context.shared.mutex);
            context.shared.stop = true;
        }
        context.shared.workReady.notify_all();
        context.shared.frameDone.notify_all();
        for (std::thread& thread : threads) thread.join();
        for (Worker& worker : workers) TearDownWorker(&worker);
    }
};

// The result frame's buffers: in the packet it is written from, or its own.
bool PrepareResult(Context& context, Slot& slot, std::string* error) {
    if (FiltersIntoPackets(context)) {
        return PlaceFrame(slot.frame, slot.source.get(), slot.result.get(), slot.encoded.get(),
                          error);
    }
    return PrepareResultFrame(slot.source.get(), slot.result.get(), slot.frame, error);
}

// Filters the frame and, unless the writer finishes it, makes its result frame and encodes it
// where the writer encodes on the workers.
bool FinishFrame(Context& context, Worker& worker, int workerIndex, Slot& slot,
                 std::string* error) {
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
    job.keyFrames = context.filter.setup.keyFrames;
    // The working copy is filtered where it is; the writer makes the result frame of it.
    if (context.writerFinishes) return FilterFrame(worker, job, slot.working, error);
    if (!PrepareResult(context, slot, error)) return false;
    std::memcpy(worker.plane, slot.image, context.filter.layout.pixels() * sizeof(int16_t));
    if (!FilterFrame(worker, job, worker.plane, error)) return false;
    FillResultFrame(context.filter, worker.plane, slot.source.get(), slot.result.get());
    VideoWriter* writer = context.writer;
    if (writer == nullptr || !writer->encodesOnWorkers) return true;
    return EncodeFrameOnWorker(*writer, workerIndex, slot.frame, slot.result.get(),
                               slot.encoded.get(), error);
}

// Converts a read frame's luma into the filter's scale, which may make it or its neighbours
// ready for filtering. Called without the mutex; the frame was taken off toConvert under it.
void ConvertFrame(Context& context, int64_t frame) {
    Shared& shared = context.shared;
    Slot& slot = shared.slot(frame);
    std::string error;
    if (slot.unfilled && !FillFrame(*context.view, slot.source.get(), &error)) {
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (shared.failure.empty())
                shared.failure = "frame " + std::to_string(frame) + ": " + error;
        }
        shared.frameDone.notify_one();
        shared.frameMoved.notify_one();
        return;
    }
    LumaPlaneToImage(slot.source.get(), context.filter.tables, context.filter.layout, slot.image,
                     slot.working);
    std::lock_guard<std::mutex> lock(shared.mutex);
    slot.converted = true;
    for (int64_t candidate = frame - 1; candidate <= frame + 1; ++candidate) {
        shared.queueIfReady(candidate);
    }
}

void WorkerLoop(Context& context, Worker& worker, int workerIndex) {
    Shared& shared = context.shared;
    for (;;) {
        int64_t frame = 0;
        bool convert = false;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.workReady.wait(lock, [&] { return shared.stop || shared.hasWork(); });
            if (shared.stop) return;
            // A conversion is short and may free up to three frames for filtering.
            convert = !shared.toConvert.empty();
            std::deque<int64_t>& queue = convert ? shared.toConvert : shared.toFilter;
            frame = queue.front();
            queue.pop_front();
        }
        if (convert) {
            ConvertFrame(context, frame);
            continue;
        }
        Slot& slot = shared.slot(frame);
        std::string error;
        const bool ok = FinishFrame(context, worker, workerIndex, slot, &error);
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            slot.state = SlotState::done;
            if (!ok && shared.failure.empty()) shared.failure = error;
        }
        shared.frameDone.notify_one();
        shared.frameMoved.notify_one();
    }
}

// The result frame of a frame filtered in its working copy, made on the writer.
bool MakeResultFrame(Context& context, Slot& slot, std::string* error) {
    if (!PrepareResult(context, slot, error)) return false;
    FillResultFrame(context.filter, slot.working, slot.source.get(), slot.result.get());
    return true;
}

// Writing runs beside reading and filtering: frames leave in order, one at a time.
void WriterLoop(Context& context) {
    Shared& shared = context.shared;
    const PipelineHooks& hooks = context.hooks;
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
        const bool ok = (!context.writerFinishes || MakeResultFrame(context, slot, &error)) &&
                        (!hooks.frameReady ||
                         hooks.frameReady(frame, slot.source.get(), slot.result.get(), &error)) &&
                        (context.writer == nullptr || WriteFrame(*context.writer, slot.result.get(),
                                                                 slot.encoded.get(), &error));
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
        if (hooks.progress) hooks.progress(frame + 1);
    }
}

// Every image of the run in one block: one per slot, then one per worker. Each image is written
// whole before anything reads it.
bool SetUpMachinery(Machinery& machinery, int threads, std::string* error) {
    Context& context = machinery.context;
    Shared& shared = context.shared;
    const FilterSetup& setup = context.filter.setup;
    shared.slots.resize(static_cast<size_t>(WindowFrames(threads)));
    context.writerFinishes = threads == 1 && FiltersIntoPackets(context);
    const size_t imageBytes =
        (context.filter.layout.pixels() * sizeof(int16_t) + 4095) / 4096 * 4096;
    // One image per slot, and per slot its working copy or per worker the plane it filters.
    const size_t imageCount =
        shared.slots.size() +
        (context.writerFinishes ? shared.slots.size() : static_cast<size_t>(threads));
    machinery.images.reset(AllocateLargeBuffer(imageBytes * imageCount));
    if (!machinery.images) {
        *error = "cannot allocate the filter's working buffers";
        return false;
    }
    auto image = [&](size_t index) {
        return reinterpret_cast<int16_t*>(static_cast<char*>(machinery.images.get()) +
                                          index * imageBytes);
    };
    for (size_t i = 0; i < shared.slots.size(); ++i) {
        Slot& slot = shared.slots[i];
        slot.source = MakeFrame();
        slot.result = MakeFrame();
        slot.encoded = MakePacket();
        slot.image = image(i);
        if (context.writerFinishes) slot.working = image(shared.slots.size() + i);
        if (slot.source == nullptr || slot.result == nullptr || slot.encoded == nullptr) {
            *error = "out of memory";
            return false;
        }
    }
    machinery.workers.resize(static_cast<size_t>(threads));
    bool ready = true;
    for (size_t i = 0; i < machinery.workers.size(); ++i) {
        int16_t* plane = context.writerFinishes ? nullptr : image(shared.slots.size() + i);
        SetUpWorker(&machinery.workers[i], setup.settings, setup.region, setup.adaptive,
                    setup.level, context.filter.layout, plane);
        ready = ready && machinery.workers[i].ready;
    }
    if (!ready) {
        *error = "cannot allocate the filter's working buffers";
        return false;
    }
    for (size_t i = 0; i < machinery.workers.size(); ++i) {
        machinery.threads.emplace_back(WorkerLoop, std::ref(context),
                                       std::ref(machinery.workers[i]), static_cast<int>(i));
    }
    machinery.threads.emplace_back(WriterLoop, std::ref(context));
    return true;
}

// The reader's side of the window: frames are read into slots and dispatched once their
// successor is known; finished frames free their slots.
class Reader {
public:
    Reader(Input& input, Context& context)
        : input_(input),
          context_(context),
          shared_(context.shared),
          window_(static_cast<int64_t>(context.shared.slots.size())),
          first_(context.filter.setup.firstFrameWanted),
          wanted_(context.filter.setup.lastFrameWanted),
          packet_(MakePacket()),
          oldestLive_(first_ > 0 ? first_ - 1 : 0) {}

    // False with *error on failure; *inputError is set instead when the input failed after
    // good frames, which are then finished as a clip that ends there.
    bool Run(std::string* error, std::string* inputError) {
        for (;;) {
            switch (WaitForRoom(error)) {
                case Room::failed:
                    return false;
                case Room::finished:
                    return true;
                case Room::readMore:
                    break;
            }
            if (!ReadOne(error, inputError)) return false;
        }
    }

private:
    enum class Room { readMore, finished, failed };

    // Called with the mutex held.
    void Dispatch(int64_t frame, int64_t frameCount) {
        if (frame < first_) return;  // a neighbour only
        Slot& slot = shared_.slot(frame);
        slot.frameCount = static_cast<int32_t>(frameCount);
        slot.state = SlotState::waiting;
        shared_.queueIfReady(frame);
    }

    bool Finished(int64_t frame) {
        const SlotState state = shared_.slot(frame).state;
        return state == SlotState::done || state == SlotState::written;
    }

    Room WaitForRoom(std::string* error) {
        std::unique_lock<std::mutex> lock(shared_.mutex);
        for (;;) {
            if (!shared_.failure.empty()) {
                *error = shared_.failure;
                return Room::failed;
            }
            // A frame's input is needed until it is written and its successor filtered.
            while (oldestLive_ < shared_.nextWrite &&
                   (oldestLive_ + 1 == total_ ||
                    (oldestLive_ + 1 < nextRead_ && Finished(oldestLive_ + 1)))) {
                Slot& slot = shared_.slot(oldestLive_);
                slot.state = SlotState::empty;
                slot.frame = -1;
                slot.converted = false;
                av_frame_unref(slot.source.get());
                ++oldestLive_;
            }
            if (wanted_ >= 0 && shared_.nextWrite > wanted_) return Room::finished;
            if (total_ >= 0 && shared_.nextWrite == total_) return Room::finished;
            if (!readingDone_ && nextRead_ - oldestLive_ < window_) return Room::readMore;
            // Nothing to read now. A frame still to convert is converted here rather than left
            // to the workers, who have the filtering to do: with few workers they, not the
            // reading, set the pace.
            if (!shared_.toConvert.empty()) {
                const int64_t frame = shared_.toConvert.front();
                shared_.toConvert.pop_front();
                lock.unlock();
                ConvertFrame(context_, frame);
                lock.lock();
                continue;
            }
            // Wait until a frame is filtered or written.
            shared_.frameMoved.wait(lock);
        }
    }

    bool ReadOne(std::string* error, std::string* inputError) {
        Slot& slot = shared_.slot(nextRead_);
        ReadKind kind = ReadNext(input_, slot.source.get(), packet_.get(), error);
        if (kind == ReadKind::failed && nextRead_ > first_ && !(wanted_ >= nextRead_)) {
            // The frames before the failure are good: they go out as a clip that ends there.
            *inputError = *error;
            error->clear();
            kind = ReadKind::end;
        }
        switch (kind) {
            case ReadKind::failed:
                return false;
            case ReadKind::otherPacket: {
                const bool taken = context_.hooks.takePacket(packet_.get(), error);
                av_packet_unref(packet_.get());
                return taken;
            }
            case ReadKind::end:
                return EndOfInput(error);
            case ReadKind::frame:
                break;
        }
        if (nextRead_ >= std::numeric_limits<int32_t>::max() - 1) {
            *error = "the input has more frames than the filter can number";
            return false;
        }
        if (nextRead_ + 1 < first_) {
            // Before the wanted frames and not a neighbour of them: counted, not kept.
            av_frame_unref(slot.source.get());
            ++nextRead_;
            return true;
        }
        if (context_.filter.setup.piece && nextRead_ >= first_) StartAtZero(slot.source.get());
        std::lock_guard<std::mutex> lock(shared_.mutex);
        slot.frame = nextRead_;
        slot.state = SlotState::decoded;
        slot.unfilled = input_.frameUnfilled;
        shared_.toConvert.push_back(nextRead_);
        shared_.workReady.notify_one();
        ++nextRead_;
        // Until the input ends, the frames read so far are the count the entry can know; it
        // only needs to know that the successor exists.
        if (nextRead_ >= 2) Dispatch(nextRead_ - 2, nextRead_);
        if (wanted_ >= 0 && nextRead_ > wanted_ + 1) readingDone_ = true;
        return true;
    }

    // A piece's timestamps count from its first frame, as a file cut with ffmpeg -ss does:
    // the concat demuxer places each file after the previous one by its duration, which a
    // Matroska file states as its last timestamp, not as the time it spans.
    void StartAtZero(AVFrame* frame) {
        if (frame->pts == AV_NOPTS_VALUE) return;
        if (origin_ == AV_NOPTS_VALUE) origin_ = frame->pts;
        frame->pts -= origin_;
    }

    bool EndOfInput(std::string* error) {
        readingDone_ = true;
        total_ = nextRead_;
        if (total_ == 0) {
            *error = "the input has no video frames";
            return false;
        }
        if (first_ >= total_) {
            *error = "--frames starts at frame " + std::to_string(first_) +
                     ", past the end of the input (" + std::to_string(total_) +
                     " frames, numbered from 0)";
            return false;
        }
        if (wanted_ >= total_) {
            *error = "--frames ends at frame " + std::to_string(wanted_) +
                     ", past the end of the input (" + std::to_string(total_) +
                     " frames, numbered from 0)";
            return false;
        }
        std::lock_guard<std::mutex> lock(shared_.mutex);
        if (shared_.slot(total_ - 1).state == SlotState::decoded) Dispatch(total_ - 1, total_);
        return true;
    }

    Input& input_;
    Context& context_;
    Shared& shared_;
    const int64_t window_;
    const int64_t first_;
    const int64_t wanted_;
    PacketPtr packet_;
    int64_t nextRead_ = 0;
    int64_t oldestLive_;
    int64_t origin_ = AV_NOPTS_VALUE;  // the first wanted frame's timestamp, for a piece
    int64_t total_ = -1;
    bool readingDone_ = false;
};

}  // namespace

int WindowFrames(int threads) {
    return 2 * threads + 3;
}

void ResolveFilterSettings(const std::array<int32_t, kTrackCount>& tracks,
                           const std::array<int32_t, kCheckCount>& checks, int32_t width,
                           int32_t height, FilterSetup* setup) {
    setup->settings = SettingsFromValues(tracks.data(), checks.data());
    setup->region = ResolveProcessRegion(setup->settings, width, height);
}

FrameFilter MakeFrameFilter(const Input& input, const FilterSetup& setup) {
    return FrameFilter{setup, input.layout,
                       MakeLumaTables(MakeLumaScale(input.layout.bits, input.fullRange)),
                       MakeImageLayout(input.width, input.height)};
}

void FillResultFrame(const FrameFilter& filter, const int16_t* filtered, const AVFrame* source,
                     AVFrame* result) {
    ImageToLumaPlane(filtered, filter.tables, filter.layout, result);
    CopyChromaPlanes(source, result, filter.planar);
    if (filter.setup.settings.showRange) {
        InvertChromaInRegion(result, filter.planar, filter.setup.region);
    }
}

bool PrepareResultFrame(const AVFrame* source, AVFrame* result, int64_t frame, std::string* error) {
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

bool RunPipeline(Input& input, const FilterSetup& setup, VideoWriter* writer,
                 const PipelineHooks& hooks, int64_t* framesDone, std::string* error,
                 bool* goodFramesKept) {
    *goodFramesKept = false;
    *framesDone = 0;
    Context context{MakeFrameFilter(input, setup), {}, writer, hooks};
    context.shared.nextWrite = setup.firstFrameWanted;
    if (input.view != nullptr && !input.layout.needsUnpacking) {
        input.view->fillLater = true;
        context.view = input.view.get();
    }
    std::string inputError;  // the input failed after good frames; they are finished first
    bool ok = false;
    {
        Machinery machinery(context);
        ok = SetUpMachinery(machinery, setup.threads, error) &&
             Reader(input, context).Run(error, &inputError);
        // Leaving the scope stops the threads; nothing is written after this.
    }
    if (context.view != nullptr) input.view->fillLater = false;
    *framesDone = context.shared.nextWrite;
    if (ok && !inputError.empty()) {
        *error = inputError;
        *goodFramesKept = true;
        return false;
    }
    return ok;
}

}  // namespace venthra
