// The video encoder: which one (lossless by default in every container venthra writes), the
// pixel format it stores, and the settings each encoder needs to take frames from any input
// (time base, range, interlaced coding), with refusals that say what is needed instead.
#pragma once

#include <string>
#include <vector>

#include "venthra/ffmpeg_handles.h"
#include "venthra/input.h"

namespace venthra {

struct EncoderChoice {
    const AVCodec* codec = nullptr;
    bool chosenByDefault = false;  // no --codec: the container's lossless default
    AVPixelFormat encodedFormat = AV_PIX_FMT_NONE;
    bool interlaced = false;  // frames are coded as two fields
};

// The encoder for --codec NAME (empty: the container's lossless default) and the format it
// stores; false with a one-line reason when there is none.
bool ChooseEncoder(const std::string& codecName, const AVOutputFormat* container,
                   const Input& input, EncoderChoice* choice, std::string* error);

// A context set up for the input and the container, with the defaults and then the user's
// KEY=VALUE options applied, and opened. framesAtOnce: how many such contexts will encode
// frames at the same time; it shares the cores among them and never changes the bytes.
CodecContextPtr OpenEncoder(EncoderChoice& choice, const Input& input,
                            const AVOutputFormat* container,
                            const std::vector<std::string>& codecOptions, std::string* error,
                            int framesAtOnce = 1);

// True when the opened encoder codes every frame without reference to any other, so that a
// fresh context set up the same way makes the same packet of any frame.
bool CodesEveryFrameAlone(const AVCodecContext* enc);

// The slice grid of the default FFV1 output for frames of this size and format; false when they
// are stored in version 1, which has no slices.
bool DefaultFfv1SliceGrid(int width, int height, AVPixelFormat format, int* across, int* down);

// The one notice for an encoder that does not keep the filtered samples exactly; empty when
// it does.
std::string LossyNotice(const EncoderChoice& choice, const std::vector<std::string>& codecOptions);

}  // namespace venthra
