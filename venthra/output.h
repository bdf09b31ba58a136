// Writing the output: the filtered video through an encoder, every other stream copied, into a
// file named by the user (written under a temporary name, renamed when complete) or a Y4M
// stream on stdout.
#pragma once

#include <string>
#include <vector>

#include "venthra/encoder_setup.h"
#include "venthra/ffmpeg_handles.h"
#include "venthra/input.h"
#include "venthra/output_file.h"
#include "venthra/own_ffv1.h"
#include "venthra/stream_copy.h"

namespace venthra {

struct OutputRequest {
    std::string path;                       // "-" for stdout
    std::string inputPath;                  // never written to, whatever path leads to it
    bool overwrite = false;                 // an existing file may be replaced
    std::string codec;                      // empty: lossless default
    std::vector<std::string> codecOptions;  // KEY=VALUE
    int workers = 1;                        // the pipeline's workers, who may encode frames
};

struct Output {
    OutputContextPtr format;
    CodecContextPtr encoder;
    // One per pipeline worker, set up exactly like `encoder`, when every frame is coded on its
    // own and there are workers to share the encoding: frames are then encoded where they were
    // filtered (EncodeFrameApart) and only muxed in order (WriteEncodedFrame). Empty otherwise.
    std::vector<CodecContextPtr> workerEncoders;
    // venthra's own FFV1 encoder, when it covers the stream: then it encodes every frame, on
    // the workers when there are several (no worker encoders are opened) or else on the writer.
    OwnFfv1 ownFfv1;
    bool ownFfv1Apart = false;
    EncoderChoice choice;
    bool ownY4m = false;  // the header and frames are written here, not by FFmpeg's muxer
    // Y4M frames are packed on the workers when there are several; a lone worker filters
    // while the writer packs.
    bool packsY4mApart = false;
    AVStream* video = nullptr;
    SwsContextPtr packer;  // planar back to a packed format the encoder wants
    FramePtr packed;
    PacketPtr packet;
    AVPixelFormat workingFormat = AV_PIX_FMT_NONE;
    AVRational inputVideoTimeBase{1, 1};  // of the decoded frames' pts
    StreamCopies copies;
    OutputFile file;
    int64_t framesWritten = 0;
    std::vector<std::string> notes;  // for the user after a success: lossy codec, streams left out
};

bool OpenOutput(const OutputRequest& request, const Input& input, Output* output,
                std::string* error);
bool WriteVideoFrame(Output& output, AVFrame* planar, std::string* error);
// Whether frames are encoded (or, for Y4M, packed into one block each) apart, on the
// pipeline's workers, in any order, with EncodeFrameApart; WriteEncodedFrame then writes them
// in frame order. Otherwise every frame goes to WriteVideoFrame.
bool EncodesFramesApart(const Output& output);
// Whether each frame is filtered straight into the packet it is written from (Y4M written here,
// on a machine whose sample order is Y4M's): PlaceResultInPacket lays the result frame's planes
// out in the packet, which after filtering holds the packed frame for WriteEncodedFrame. The
// frame then holds a reference to the packet's buffer until the next PlaceResultInPacket.
bool FiltersIntoPackets(const Output& output);
bool PlaceResultInPacket(int64_t frame, const AVFrame* source, AVFrame* result, AVPacket* packet,
                         std::string* error);
bool EncodeFrameApart(Output& output, int worker, int64_t frame, AVFrame* planar, AVPacket* encoded,
                      std::string* error);
bool WriteEncodedFrame(Output& output, AVPacket* encoded, std::string* error);
// Once no worker encodes any more; the only part of the output that another thread may touch
// while FinishOutput or KeepFinishedFrames runs.
void ReleaseWorkerEncoders(Output& output);
bool CopyPacket(Output& output, AVPacket* packet, std::string* error);
// Drains the encoder, writes the trailer, closes and renames; false if any step failed.
bool FinishOutput(Output& output, std::string* error);
// After the input failed part of the way: the frames written so far are finished as a whole
// file. A file goes beside the output under a name that says it is incomplete (*keptPath);
// a stream or device is finished in place (*keptPath empty). With no frames nothing is kept.
bool KeepFinishedFrames(Output& output, std::string* keptPath, std::string* error);
// After a failure: closes and removes the temporary file, so nothing half-written remains.
void AbandonOutput(Output* output);

}  // namespace venthra
