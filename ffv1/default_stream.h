// The settings of venthra's default FFV1 stream as libavcodec's encoder takes them, written in
// this one place: the output's encoder, the own encoder's start-up test against it, and the
// tests and benchmarks that compare the two all set them up here. Header only, for the callers
// that have FFmpeg; the own encoder itself does not depend on it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace ffv1 {

// FFV1 version 3 with a checksum per slice, so that damage is found when the file is read back;
// version 1 (no slices, no checksums) where `slices` is 0. Every frame is a key frame: damage
// costs that frame only, any frame can be decoded alone, and frames can be encoded side by
// side. The slices are encoded on `threads` threads; the stream depends on the slice count
// only, never on the threads.
inline void SetDefaultStream(AVCodecContext* enc, int slices, int threads) {
    enc->gop_size = 1;
    av_opt_set(enc, "level", slices > 0 ? "3" : "1", AV_OPT_SEARCH_CHILDREN);
    if (slices == 0) return;
    av_opt_set(enc, "slicecrc", "1", AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(enc, "slices", slices, AV_OPT_SEARCH_CHILDREN);
    enc->thread_count = threads;
    enc->thread_type = FF_THREAD_SLICE;
}

}  // namespace ffv1
