// What the program tests read back from a file the program wrote, decoded in the test's own
// process with the FFmpeg libraries rather than by starting ffmpeg or ffprobe for each look:
// the frames' samples exactly as ffmpeg's rawvideo output would hold them, and the properties
// ffprobe would print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace venthra::testing {

struct DecodedFrame {
    std::vector<std::string> planes;  // each plane's samples, rows packed, as rawvideo holds them
    int64_t time = 0;                 // the timestamp counted in frames of the stream's rate
    int64_t pts = 0;                  // the timestamp as the stream states it, in its time base
    bool interlaced = false;
    bool topFieldFirst = false;

    std::string Samples() const;  // every plane, one after another
};

struct DecodedVideo {
    std::string error;  // empty when the file opened and decoded to its end
    std::string codec;  // as ffprobe's codec_name
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    std::string fieldOrder;  // as ffprobe's field_order: progressive, tt, bb, tb, bt, unknown
    std::vector<DecodedFrame> frames;

    // Each frame's samples, for comparing whole clips.
    std::vector<std::string> Pictures() const;
    // One plane of each frame.
    std::vector<std::string> Plane(size_t plane) const;
    std::vector<int64_t> Times() const;
    // One line per frame with a digest of its samples (of one plane where plane >= 0), the
    // frame's time first where withTimes: short enough for a failure message.
    std::string Digests(int plane = -1, bool withTimes = false) const;
};

// The first video stream of the file, every frame decoded.
DecodedVideo DecodeVideo(const std::string& path);

// The first audio stream of the file, every frame decoded, its samples interleaved and each
// converted to 32 bits as ffmpeg converts them to pcm_s32le: integers shifted up to the top
// bits, floating point scaled by 2^31 and clipped.
struct DecodedAudio {
    std::string error;  // empty when the file opened and decoded to its end
    int channels = 0;
    std::vector<int32_t> samples;

    // A digest of the samples, with their count and the channels: short enough for a failure
    // message.
    std::string Digest() const;
};
DecodedAudio DecodeAudio(const std::string& path);

// Frames decoded from the file's first stream of one kind ("video", "audio"), as ffprobe's
// nb_read_frames counts them; -1 when the file or the stream cannot be read.
int64_t DecodedFrameCount(const std::string& path, const std::string& kind);

// Whether each packet of the first video stream is marked as a key frame.
std::vector<bool> VideoPacketKeyFlags(const std::string& path);

// What ffprobe prints of a file beside its frames, in ffprobe's own notation.
struct ProbedFile {
    std::string error;  // empty when the file opened
    // pts_time of every packet of the first video stream, in the file's order ("N/A" for none).
    std::vector<std::string> videoPacketTimes;
    // One line per chapter: start_time,end_time,title.
    std::string chapters;
    // The first audio stream's tags, one key=value a line.
    std::string audioTags;
    std::string colorPrimaries;  // of the first video stream
};
ProbedFile ProbeFile(const std::string& path);

// The codec names of the file's streams of one kind ("video", "audio", "subtitle"), in order.
std::vector<std::string> StreamCodecs(const std::string& path, const std::string& kind);

}  // namespace venthra::testing
