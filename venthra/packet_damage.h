// Which input packets the decoder found damaged. Packets are numbered in the order they are sent
// to the decoder, and every decoded frame carries its packet's number, so that damage is charged
// to the frame made from the damaged packet, wherever reordering puts that frame. A decoder's
// complaint in the log is charged to the packet that the complaining context (one per decoding
// thread) was decoding when it logged; a context not known to decode anything (an audio decoder,
// the demuxer's probing) is charged nothing.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace venthra {

struct PacketDamage {
    std::mutex mutex;
    std::unordered_map<const void*, int64_t> decoding;  // context -> packet it is decoding
    std::set<int64_t> damaged;                          // packets whose frame is not out yet
    int64_t firstDamaged = -1;                          // lowest packet ever found damaged
};

// Makes `decoder` (not yet opened) number its frames by packet and charge the complaints it logs
// to `damage`, which must outlive it.
void TrackPacketDamage(AVCodecContext* decoder, PacketDamage* damage);
// Before the tracked decoder is freed.
void StopTrackingPacketDamage();
// Before sending `packet` to the decoder as number `number`.
void NumberPacket(AVCodecContext* decoder, AVPacket* packet, int64_t number);
// The packet number a decoded frame was made from.
int64_t PacketOfFrame(const AVFrame* frame);

void MarkPacketDamaged(PacketDamage& damage, int64_t packet);
// Whether the frame of `packet` is damaged; that is then settled. *first gets the lowest packet
// ever found damaged, -1 for none.
bool TakeFrameDamage(PacketDamage& damage, int64_t packet, int64_t* first);
// Packets found damaged whose frame has not come out.
int64_t DamagedPacketsLeft(PacketDamage& damage);
// After a seek: nothing decoded so far counts any more.
void ForgetPacketDamage(PacketDamage& damage);

}  // namespace venthra
