// ms per frame (the Time column) of this encoder and of libavcodec's FFV1 encoder (one thread,
// venthra's default settings) on the same frames, in one run: composite-simulator frames at 720x480
// 4:2:0 and noise, which costs escapes everywhere; and a 10-bit 4:2:2 capture at 720x486 (range
// coded), the composite frame with noise in its two low bits as a capture card has.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "ffv1/default_stream.h"
#include "testing/libavcodec_oracle.h"

namespace ffv1 {
namespace {

OwnedFrame TenBitCapture() {
    const OwnedFrame source = CompositeFrame(720, 486, 5);
    TestPicture picture;
    picture.format = AV_PIX_FMT_YUV422P10;
    picture.width = 720;
    picture.height = 486;
    picture.structure = PictureStructure::bottomFieldFirst;
    OwnedFrame frame = MakePicture(picture);
    std::mt19937 random(7);
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? 720 : 360;
        for (int y = 0; y < 486; ++y) {
            const int sourceY = p == 0 ? y : y / 2;  // 4:2:0 chroma lines twice
            const uint8_t* from = source->data[p] + sourceY * source->linesize[p];
            auto* to = reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p]);
            for (int x = 0; x < width; ++x)
                to[x] = static_cast<uint16_t>(from[x] * 4 + random() % 4);
        }
    }
    return frame;
}

OwnedFrame BenchFrame(int kind) {
    if (kind == 0) return CompositeFrame(720, 480, 5);
    if (kind == 2) return TenBitCapture();
    TestPicture picture;
    picture.width = 720;
    picture.height = 480;
    picture.content = Content::noise;
    return MakePicture(picture);
}

const char* KindName(int kind) {
    return kind == 0   ? "composite720x480"
           : kind == 1 ? "noise720x480"
                       : "capture720x486 10-bit 4:2:2";
}

void BM_OwnEncoder(benchmark::State& state) {
    const OwnedFrame frame = BenchFrame(static_cast<int>(state.range(0)));
    const FrameLayout layout = LayoutOf(frame.get(), 4);
    Encoder encoder;
    SetUpEncoder(encoder, layout, state.range(1) ? ChooseLineResiduals() : LineResidualsScalar);
    std::vector<uint8_t> out(MaxFrameBytes(layout));
    const FramePlanes planes = PlanesOf(frame.get());
    const FrameTags tags = TagsOf(frame.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeFrame(encoder, planes, tags, out.data()));
    }
    state.SetLabel(std::string(KindName(static_cast<int>(state.range(0)))) +
                   (state.range(1) ? " best residuals" : " scalar residuals"));
}
BENCHMARK(BM_OwnEncoder)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Libavcodec(benchmark::State& state) {
    const OwnedFrame frame = BenchFrame(static_cast<int>(state.range(0)));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = frame->width;
    enc->height = frame->height;
    enc->pix_fmt = static_cast<AVPixelFormat>(frame->format);
    enc->time_base = {1, 25};
    enc->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    SetDefaultStream(enc, 4, 1);
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        state.SkipWithError("libavcodec's FFV1 encoder did not open");
        return;
    }
    AVPacket* packet = av_packet_alloc();
    // Untimed: the first frame zeroes room for a worst-case packet, once per encoder.
    avcodec_send_frame(enc, frame.get());
    avcodec_receive_packet(enc, packet);
    av_packet_unref(packet);
    for (auto _ : state) {
        avcodec_send_frame(enc, frame.get());
        avcodec_receive_packet(enc, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Libavcodec)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ffv1

BENCHMARK_MAIN();
