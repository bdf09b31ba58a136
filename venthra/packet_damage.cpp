#include "venthra/packet_damage.h"

#include <atomic>

#include "venthra/ffmpeg_log.h"

namespace venthra {
namespace {

// The one decoder being tracked; venthra decodes one input at a time.
std::atomic<PacketDamage*> gTracked{nullptr};

void ChargeComplaint(const void* context) {
    PacketDamage* damage = gTracked.load();
    if (damage == nullptr) return;
    std::lock_guard<std::mutex> lock(damage->mutex);
    const auto found = damage->decoding.find(context);
    if (found == damage->decoding.end()) return;
    damage->damaged.insert(found->second);
    if (damage->firstDamaged < 0 || found->second < damage->firstDamaged) {
        damage->firstDamaged = found->second;
    }
}

// Every frame's buffer is asked for once its decoding starts, on the thread that decodes it:
// from then on, what that context logs is about this frame.
int GetBufferNotingPacket(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* damage = static_cast<PacketDamage*>(context->opaque);
    {
        std::lock_guard<std::mutex> lock(damage->mutex);
        damage->decoding[context] = PacketOfFrame(frame);
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

}  // namespace

void TrackPacketDamage(AVCodecContext* decoder, PacketDamage* damage) {
    decoder->opaque = damage;
    decoder->get_buffer2 = GetBufferNotingPacket;
#if FF_API_THREAD_SAFE_CALLBACKS
    // It is: it only takes a lock around a map besides the default. Libraries that still have
    // the flag warn and decode on one thread without it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
#if LIBAVCODEC_VERSION_MAJOR >= 60
    decoder->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#endif
    gTracked.store(damage);
    SetDecoderProblemHook(ChargeComplaint);
}

void StopTrackingPacketDamage() {
    gTracked.store(nullptr);
}

void NumberPacket(AVCodecContext* decoder, AVPacket* packet, int64_t number) {
#if LIBAVCODEC_VERSION_MAJOR >= 60
    (void)decoder;
    packet->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(number));
#else
    (void)packet;
    decoder->reordered_opaque = number;
#endif
}

int64_t PacketOfFrame(const AVFrame* frame) {
#if LIBAVCODEC_VERSION_MAJOR >= 60
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(frame->opaque));
#else
    return frame->reordered_opaque;
#endif
}

void MarkPacketDamaged(PacketDamage& damage, int64_t packet) {
    std::lock_guard<std::mutex> lock(damage.mutex);
    damage.damaged.insert(packet);
    if (damage.firstDamaged < 0 || packet < damage.firstDamaged) damage.firstDamaged = packet;
}

bool TakeFrameDamage(PacketDamage& damage, int64_t packet, int64_t* first) {
    std::lock_guard<std::mutex> lock(damage.mutex);
    *first = damage.firstDamaged;
    return damage.damaged.erase(packet) > 0;
}

int64_t DamagedPacketsLeft(PacketDamage& damage) {
    std::lock_guard<std::mutex> lock(damage.mutex);
    return static_cast<int64_t>(damage.damaged.size());
}

void ForgetPacketDamage(PacketDamage& damage) {
    std::lock_guard<std::mutex> lock(damage.mutex);
    damage.decoding.clear();
    damage.damaged.clear();
    damage.firstDamaged = -1;
}

}  // namespace venthra
