#include "venthra/preview_frames.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "venthra/large_buffers.h"
#include "venthra/preview.h"

namespace venthra {
namespace {

// Decoding on from where the decoder stands beats a seek when the frame wanted is this close.
constexpr int64_t kDecodeOnRatherThanSeek = 48;
// A seek that lands after the frame wanted is retried this many times, each further back.
constexpr int kSeekTries = 6;

// Frame numbers from timestamps, for inputs whose frames are evenly spaced: frame n is shown at
// first + n frame durations, exactly.
struct Timeline {
    int64_t first = 0;
    AVRational timeBase{1, 1};
    AVRational frameDuration{0, 1};

    int64_t Timestamp(int64_t number) const {
        return first + av_rescale_q(number, frameDuration, timeBase);
    }
    bool Number(int64_t timestamp, int64_t* number) const {
        if (timestamp == AV_NOPTS_VALUE) return false;
        *number = av_rescale_q_rnd(timestamp - first, timeBase, frameDuration, AV_ROUND_NEAR_INF);
        return Timestamp(*number) == timestamp;
    }
};

// The decoded frames of a stretch of the input, by number.
class FrameWindow {
public:
    FrameWindow(Input& input, const ReopenInput& reopen) : input_(input), reopen_(reopen) {}

    // Decodes frames first to last into the window (fewer when the input ends first).
    bool Load(int64_t first, int64_t last, std::string* error) {
        if (!started_ && !Start(error)) return false;
        Forget(first);
        if (Holds(first, last)) return true;
        int64_t missing = first;
        while (frames_.count(missing) != 0) ++missing;
        // Frames behind the decoder are reached only by a seek; so are frames far ahead.
        if (seeking_ &&
            (!positioned_ || missing < next_ || missing - next_ > kDecodeOnRatherThanSeek)) {
            if (!SeekBefore(first, error)) return false;
            if (Holds(first, last)) return true;
        }
        for (;;) {
            if (ended_) return true;
            FramePtr frame = MakeFrame();
            int64_t number = 0;
            if (!Next(frame.get(), &number, error)) return false;
            if (ended_) return true;
            if (seeking_ && !InSequence(number)) return CountFromTheStart(first, last, error);
            next_ = number + 1;
            if (number < first) continue;
            frames_[number] = std::move(frame);
            if (number >= last) return true;
        }
    }

    const AVFrame* Get(int64_t number) const {
        const auto found = frames_.find(number);
        return found == frames_.end() ? nullptr : found->second.get();
    }
    // Frames in the input, once its end has been reached; otherwise -1.
    int64_t Total() const { return ended_ ? next_ : -1; }

private:
    // Timestamps number the frames when every frame's timestamp is where an even spacing puts
    // it, with no gaps, and the input can seek; otherwise frames are counted as they are
    // decoded, from the start.
    bool Start(std::string* error) {
        started_ = true;
        const AVStream* stream = input_.format->streams[input_.videoStream];
        const AVRational rate = stream->avg_frame_rate;
        if (!InputCanSeek(input_) || rate.num <= 0 || rate.den <= 0 ||
            av_cmp_q(rate, stream->r_frame_rate) != 0) {
            return true;
        }
        timeline_ = Timeline{0, stream->time_base, av_inv_q(rate)};
        if (std::string(input_.format->iformat->name) == "yuv4mpegpipe") {
            // One frame after another at the header's rate, by construction.
            timeline_.first = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        } else if (!TimestampsAreEven()) {
            // The scan has left the demuxer at the end.
            return Reopen(error);
        }
        seeking_ = true;
        return true;
    }

    // Reads every video packet's timestamp (and nothing of the other streams): a capture that
    // dropped a frame keeps its frame rate in the header but leaves a gap here.
    bool TimestampsAreEven() {
        AVFormatContext* format = input_.format.get();
        std::vector<AVDiscard> kept;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            kept.push_back(format->streams[i]->discard);
            if (static_cast<int>(i) != input_.videoStream) {
                format->streams[i]->discard = AVDISCARD_ALL;
            }
        }
        std::vector<int64_t> timestamps;
        PacketPtr packet = MakePacket();
        bool readable = true;
        for (;;) {
            const int ret = av_read_frame(format, packet.get());
            if (ret == AVERROR_EOF) break;
            if (ret < 0 || packet->pts == AV_NOPTS_VALUE) {
                readable = false;
                break;
            }
            if (packet->stream_index == input_.videoStream) timestamps.push_back(packet->pts);
            av_packet_unref(packet.get());
        }
        av_packet_unref(packet.get());
        for (unsigned i = 0; i < format->nb_streams; ++i) format->streams[i]->discard = kept[i];
        if (!readable || timestamps.empty()) return false;
        std::sort(timestamps.begin(), timestamps.end());
        timeline_.first = timestamps.front();
        for (size_t n = 0; n < timestamps.size(); ++n) {
            if (timestamps[n] != timeline_.Timestamp(static_cast<int64_t>(n))) return false;
        }
        return true;
    }

    bool Next(AVFrame* frame, int64_t* number, std::string* error) {
        for (;;) {
            PacketPtr other = MakePacket();
            const ReadKind kind = ReadNext(input_, frame, other.get(), error);
            if (kind == ReadKind::failed) return false;
            if (kind == ReadKind::otherPacket) continue;
            if (kind == ReadKind::end) {
                ended_ = true;
                return true;
            }
            if (!seeking_) {
                *number = counted_++;
                return true;
            }
            if (!timeline_.Number(frame->pts, number)) *number = -1;  // out of sequence below
            return true;
        }
    }

    // Numbered by timestamps, frames must still come one after another: a gap or a repeat
    // means the timestamps do not count frames the way decoding does.
    bool InSequence(int64_t number) const { return number == next_; }

    void Forget(int64_t before) { frames_.erase(frames_.begin(), frames_.lower_bound(before)); }

    bool Holds(int64_t first, int64_t last) const {
        for (int64_t n = first; n <= last; ++n) {
            if (frames_.count(n) == 0) return ended_ && n >= next_ && n > first;
        }
        return true;
    }

    // Seeks to a key frame at or before `first`: the first frame decoded after the seek must
    // not come after it, or the seek is tried again further back.
    bool SeekBefore(int64_t first, std::string* error) {
        frames_.clear();
        int64_t target = first;
        for (int attempt = 0; attempt < kSeekTries; ++attempt) {
            ended_ = false;
            if (!SeekInput(input_, timeline_.Timestamp(target))) break;
            FramePtr frame = MakeFrame();
            int64_t number = 0;
            if (!Next(frame.get(), &number, error)) return false;
            if (!ended_ && number >= 0 && number <= first) {
                positioned_ = true;
                next_ = number + 1;
                input_.framesDecoded = next_;
                if (number == first) frames_[number] = std::move(frame);
                return true;
            }
            if (target == 0) break;
            target = std::max<int64_t>(0, target - (int64_t{8} << attempt));
        }
        // The demuxer cannot land where it should: count from the start instead.
        return CountFromTheStart(first, first, error);
    }

    bool CountFromTheStart(int64_t first, int64_t last, std::string* error) {
        return Reopen(error) && Load(first, last, error);
    }

    bool Reopen(std::string* error) {
        CloseInput(&input_);
        input_ = Input{};
        if (!reopen_(&input_, error)) return false;
        frames_.clear();
        seeking_ = false;
        ended_ = false;
        counted_ = 0;
        next_ = 0;
        return true;
    }

    Input& input_;
    const ReopenInput& reopen_;
    std::map<int64_t, FramePtr> frames_;
    Timeline timeline_;
    bool started_ = false;
    bool seeking_ = false;
    bool positioned_ = false;  // a seek has placed the decoder; until then, one is needed
    bool ended_ = false;
    int64_t next_ = 0;     // the number the next decoded frame should have
    int64_t counted_ = 0;  // frames decoded from the start, when counting
};

struct LargeBufferDeleter {
    void operator()(void* buffer) const { FreeLargeBuffer(buffer); }
};

struct WorkerGuard {
    Worker worker;
    ~WorkerGuard() { TearDownWorker(&worker); }
};

// What the adaptive mode took on the frame the worker filtered last (none of it where the
// frame was left unfiltered); no panel without the adaptive mode.
DecisionMap Decision(const Worker& worker) {
    if (worker.adaptiveBlock == nullptr) return {};
    return DecisionMap{worker.adaptivePlanes.taken, worker.layout.stride, kTakenFull};
}

}  // namespace

int64_t CountFramesFromTheEnd(Input& input) {
    const AVStream* stream = input.format->streams[input.videoStream];
    const AVRational rate = stream->avg_frame_rate;
    if (!InputCanSeek(input) || rate.num <= 0 || rate.den <= 0 ||
        av_cmp_q(rate, stream->r_frame_rate) != 0 || stream->start_time == AV_NOPTS_VALUE) {
        return -1;
    }
    const Timeline timeline{stream->start_time, stream->time_base, av_inv_q(rate)};
    int64_t duration = stream->duration;
    if (duration == AV_NOPTS_VALUE && input.format->duration > 0) {
        duration = av_rescale_q(input.format->duration, AV_TIME_BASE_Q, stream->time_base);
    }
    if (duration == AV_NOPTS_VALUE || duration <= 0) return -1;
    // A few seconds before the end, so that the key frame the seek lands on comes before the
    // last frames however the duration was estimated.
    const int64_t margin = av_rescale_q(10, AVRational{1, 1}, stream->time_base);
    const int64_t target = std::max(stream->start_time, stream->start_time + duration - margin);
    if (av_seek_frame(input.format.get(), input.videoStream, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return -1;
    }
    PacketPtr packet = MakePacket();
    int64_t last = AV_NOPTS_VALUE;
    for (;;) {
        const int ret = av_read_frame(input.format.get(), packet.get());
        if (ret == AVERROR_EOF) break;
        if (ret < 0) return -1;
        if (packet->stream_index == input.videoStream && packet->pts != AV_NOPTS_VALUE &&
            (last == AV_NOPTS_VALUE || packet->pts > last)) {
            last = packet->pts;
        }
        av_packet_unref(packet.get());
    }
    int64_t number = 0;
    if (last == AV_NOPTS_VALUE) return -1;
    // Off the grid the frame rate draws: the rounded number may be one short; one more keeps
    // the count on the safe side.
    if (!timeline.Number(last, &number)) ++number;
    return number >= 0 ? number + 1 : -1;
}

bool WritePreviews(Input& input, const FilterSetup& setup, const PreviewRequest& preview,
                   bool replace, const ReopenInput& reopen, std::string* error) {
    const FrameFilter filter = MakeFrameFilter(input, setup);
    // Three input images and the worker's own, page-aligned as the pipeline's are.
    const size_t imageBytes = (filter.layout.pixels() * sizeof(int16_t) + 4095) / 4096 * 4096;
    std::unique_ptr<void, LargeBufferDeleter> block(AllocateLargeBuffer(4 * imageBytes));
    if (!block) {
        *error = "cannot allocate the filter's working buffers";
        return false;
    }
    auto image = [&](int index) {
        return reinterpret_cast<int16_t*>(static_cast<char*>(block.get()) + index * imageBytes);
    };
    WorkerGuard guard;
    SetUpWorker(&guard.worker, setup.settings, setup.region, setup.adaptive, setup.level,
                filter.layout, image(3));
    if (!guard.worker.ready) {
        *error = "cannot allocate the filter's working buffers";
        return false;
    }
    FrameWindow window(input, reopen);
    FramePtr result = MakeFrame();
    for (const int64_t frame : preview.frames) {
        const int64_t first = frame > 0 ? frame - 1 : 0;
        if (!window.Load(first, frame + 1, error)) return false;
        const AVFrame* self = window.Get(frame);
        if (self == nullptr) {
            const int64_t total = window.Total();
            *error = "frame " + std::to_string(frame) + " is past the end of the input" +
                     (total >= 0 ? " (" + std::to_string(total) + " frames, numbered from 0)"
                                 : std::string());
            return false;
        }
        const AVFrame* previous = frame > 0 ? window.Get(frame - 1) : nullptr;
        const AVFrame* next = window.Get(frame + 1);
        FrameJob job;
        job.frameNumber = static_cast<int32_t>(frame);
        job.frameCount = static_cast<int32_t>(next != nullptr ? frame + 2 : frame + 1);
        job.keyFrames = setup.keyFrames;
        // The frame's luma twice: its input, and the copy it is filtered in.
        LumaPlaneToImage(self, filter.tables, filter.layout, image(1), image(3));
        job.self = image(1);
        if (previous != nullptr) {
            LumaPlaneToImage(previous, filter.tables, filter.layout, image(0));
            job.previous = image(0);
        }
        if (next != nullptr) {
            LumaPlaneToImage(next, filter.tables, filter.layout, image(2));
            job.next = image(2);
        }
        av_frame_unref(result.get());
        if (!PrepareResultFrame(self, result.get(), frame, error) ||
            !FilterFrame(guard.worker, job, image(3), error)) {
            return false;
        }
        FillResultFrame(filter, image(3), self, result.get());
        if (!WritePreview(PreviewPath(preview, frame), self, result.get(), input.layout,
                          input.fullRange, replace, error, Decision(guard.worker))) {
            return false;
        }
    }
    return true;
}

}  // namespace venthra
