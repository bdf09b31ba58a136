/*
 * Builds the preview PNG of one frame. The before and after frames are converted to RGB side by
 * side, followed by a panel of luma differences and, when a decision map is given, a panel of how
 * much each pixel took from the temporal pass. WritePreview allocates one RGB24 frame three or
 * four frames wide and fills each panel at its horizontal offset in the shared rows. It then
 * labels the panels, encodes the whole frame as one PNG packet and passes the bytes to SaveImage.
 * SaveImage writes through a temporary name beside the target and moves the file into place, or
 * writes in place when the target exists and is not a regular file. LumaAt reads plane 0 as 1- or
 * 2-byte samples according to the bit depth, and both painting functions rely on it.
 */
#include "venthra/preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "venthra/interrupt_cleanup.h"
#include "venthra/output_file.h"
#include "venthra/preview_label.h"

namespace venthra {
namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

// Above 8 bits a sample is read as a 16-bit value, and at 8 bits or fewer as a byte; x and y are
// not checked against the frame's size.
int LumaAt(const AVFrame* frame, int bits, int x, int y) {
    const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    return bits > 8 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

// Unchanged pixels are the picture dimmed to a third; a brightened pixel is red and a darkened
// one blue, from half intensity for a change of one code up to full, so even the smallest
// change stands out.
void PaintChanges(const AVFrame* before, const AVFrame* after, int bits, uint8_t* rgb, int linesize,
                  int offsetX) {
    // Samples are shifted down to 8 bits before dimming: at 10 bits, a value of 600 becomes 150
    // and is painted as 50.
    const int shift = bits - 8;
    for (int y = 0; y < before->height; ++y) {
        uint8_t* out = rgb + static_cast<ptrdiff_t>(y) * linesize + 3 * offsetX;
        for (int x = 0; x < before->width; ++x, out += 3) {
            const int b = LumaAt(before, bits, x, y);
            const int a = LumaAt(after, bits, x, y);
            if (a == b) {
                const uint8_t dim = static_cast<uint8_t>((b >> shift) / 3);
                out[0] = out[1] = out[2] = dim;
                continue;
            }
            // The difference is counted in the frame's own codes, not scaled to 8 bits, so at 10
            // bits a change of a single code still shows.
            const int steps = std::abs(a - b);
            // One code of difference gives 144 and seven give 240; eight or more reach 255,
            // because 128 + 128 is clamped.
            const auto strength = static_cast<uint8_t>(std::min(255, 128 + 16 * steps));
            out[0] = a > b ? strength : 0;
            out[1] = 0;
            out[2] = a > b ? 0 : strength;
        }
    }
}

// The picture dimmed to a third, turning green as a pixel takes more of the temporal pass's
// change: full green where it took all of it, the dimmed picture where it kept the line
// passes' result.
void PaintDecision(const AVFrame* before, int bits, const DecisionMap& decision, uint8_t* rgb,
                   int linesize, int offsetX) {
    const int shift = bits - 8;
    for (int y = 0; y < before->height; ++y) {
        uint8_t* out = rgb + static_cast<ptrdiff_t>(y) * linesize + 3 * offsetX;
        const uint8_t* taken = decision.taken + static_cast<ptrdiff_t>(y) * decision.stride;
        for (int x = 0; x < before->width; ++x, out += 3) {
            const int dim = (LumaAt(before, bits, x, y) >> shift) / 3;
            out[0] = out[2] = static_cast<uint8_t>(dim);
            // Blends green linearly from the dimmed value toward 255 while red and blue stay
            // dimmed. With dim 60, taken 0 keeps 60, taken equal to full gives 255, and half of
            // full gives about 157.
            out[1] = static_cast<uint8_t>(dim + (255 - dim) * taken[x] / decision.full);
        }
    }
}

bool ToRgb(const AVFrame* frame, bool fullRange, uint8_t* rgb, int linesize, int offsetX,
           std::string* error) {
    // Input and output have the same size, so only the format changes. Point sampling is used,
    // with accurate rounding and full horizontal chroma interpolation.
    std::unique_ptr<SwsContext, SwsDeleter> scaler(sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
        nullptr, nullptr));
    if (!scaler) {
        *error = "cannot convert the preview frame to RGB";
        return false;
    }
    // The scaler's coefficients are read back and set again, and only the two range flags change.
    // The source range follows fullRange rather than what the scaler took from the format, and the
    // RGB side is full range.
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(scaler.get(), &inverse, &srcRange, &table, &dstRange, &brightness,
                             &contrast, &saturation);
    sws_setColorspaceDetails(scaler.get(), inverse, fullRange ? 1 : 0, table, 1, brightness,
                             contrast, saturation);
    // RGB24 has a single plane; the destination starts offsetX pixels (3 bytes each) into the
    // shared row, so each panel lands beside the others.
    uint8_t* planes[4] = {rgb + 3 * offsetX, nullptr, nullptr, nullptr};
    int linesizes[4] = {linesize, 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, linesizes);
    return true;
}

// The image is written under a hidden name beside `path` and renamed into place only when
// complete, so that a failing or interrupted write leaves no cut-off PNG under the name asked
// for and never costs the user the file that was there.
bool SaveImage(const std::string& path, const uint8_t* data, size_t size, bool replace,
               std::string* error) {
    // inPlace holds only when the path exists and is not a regular file; a missing path or a
    // regular file goes through the temporary name.
    struct stat info {};
    // A device or a named pipe is written as it is: there is nothing to rename.
    const bool inPlace = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    const std::string writePath = inPlace ? path : TemporaryNameFor(path);
    // The temporary name is registered for removal on interrupt, and the registration is cleared
    // once the outcome is settled, whether it succeeded or failed.
    if (!inPlace) RemovePreviewOnInterrupt(writePath.c_str());
    int failure = 0;
    FILE* file = std::fopen(writePath.c_str(), "wb");
    if (file == nullptr) {
        failure = errno;
    } else {
        // A short write that leaves errno at 0 is reported as EIO.
        if (std::fwrite(data, 1, size, file) != size) failure = errno != 0 ? errno : EIO;
        // A close error is recorded only when nothing failed before it, so the first error is the
        // one reported.
        if (std::fclose(file) != 0 && failure == 0) failure = errno;
    }
    if (failure == 0 && !inPlace) {
        // With replace, rename overwrites an existing target. Otherwise MoveWithoutReplacing's
        // result is read as an errno value, and EEXIST gets its own message below.
        failure = replace ? (std::rename(writePath.c_str(), path.c_str()) == 0 ? 0 : errno)
                          : MoveWithoutReplacing(writePath, path);
    }
    // After any failure the temporary file is removed, so no hidden partial image stays beside the
    // target.
    if (failure != 0 && !inPlace) unlink(writePath.c_str());
    if (!inPlace) RemovePreviewOnInterrupt(nullptr);
    if (failure == EEXIST && !replace) {
        *error = path + " appeared while the preview was made; it is kept, and the preview is " +
                 "not (add -y to replace it)";
        return false;
    }
    if (failure != 0) {
        *error = "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

bool WritePreview(const std::string& path, const AVFrame* before, const AVFrame* after,
                  const PlanarLayout& planar, bool fullRange, bool replace, std::string* error,
                  const DecisionMap& decision) {
    // The before frame's size sets every panel; the after frame and the decision map are read at
    // this same size.
    const int width = before->width;
    const int height = before->height;
    FramePtr panel = MakeFrame();
    panel->format = AV_PIX_FMT_RGB24;
    // The panels sit side by side: a 1920-wide frame gives a 5760-wide image, or 7680 with a
    // decision map.
    panel->width = (decision.taken != nullptr ? 4 : 3) * width;
    panel->height = height;
    // With align 0, FFmpeg chooses the alignment, so a row may be longer than 3 * width; this is
    // why each painter is given the linesize.
    if (av_frame_get_buffer(panel.get(), 0) < 0) {
        *error = "out of memory for the preview";
        return false;
    }
    // Before goes at offset 0 and after at width, both read with the same fullRange.
    if (!ToRgb(before, fullRange, panel->data[0], panel->linesize[0], 0, error) ||
        !ToRgb(after, fullRange, panel->data[0], panel->linesize[0], width, error)) {
        return false;
    }
    PaintChanges(before, after, planar.bits, panel->data[0], panel->linesize[0], 2 * width);
    if (decision.taken != nullptr) {
        PaintDecision(before, planar.bits, decision, panel->data[0], panel->linesize[0], 3 * width);
    }
    // The names follow the panel order; "taken" is drawn only when a decision map is given.
    const char* const names[] = {"before", "after", "changes", "taken"};
    for (int i = 0; i < (decision.taken != nullptr ? 4 : 3); ++i) {
        LabelPanel(panel->data[0], panel->linesize[0], i * width, width, height, names[i]);
    }

    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    std::unique_ptr<AVCodecContext, CodecDeleter> encoder(png ? avcodec_alloc_context3(png)
                                                              : nullptr);
    if (!encoder) {
        *error = "this FFmpeg has no PNG encoder";
        return false;
    }
    encoder->width = panel->width;
    encoder->height = panel->height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // A time base is set because opening a video encoder requires one; only a single frame is
    // encoded.
    encoder->time_base = AVRational{1, 25};
    PacketPtr packet = MakePacket();
    int ret = avcodec_open2(encoder.get(), png, nullptr);
    // Each step runs only when the step before it succeeded, and any failure is reported with
    // FFmpeg's text for that code. One send and one receive are enough, because the PNG encoder
    // produces a packet for each frame at once.
    if (ret >= 0) ret = avcodec_send_frame(encoder.get(), panel.get());
    if (ret >= 0) ret = avcodec_receive_packet(encoder.get(), packet.get());
    if (ret < 0) {
        *error = "cannot encode the preview: " + AvErrorText(ret);
        return false;
    }
    return SaveImage(path, packet->data, static_cast<size_t>(packet->size), replace, error);
}

}  // namespace venthra
