/*
 * Builds the two sets of state-transition tables for the binary range coder, and starts and
 * finishes its byte stream. Each set is built on first use and kept in a function-local static,
 * and every encoder started with it points at it. StartRangeEncoder must come before any bit is
 * put. FinishRangeEncoder codes a closing bit, pushes out the pending bytes and returns the
 * length.
 */
#include "ffv1/range_coder.h"

namespace ffv1 {
namespace {

// The state transitions follow an adaptation rate of 1/20 in 32-bit fixed point, computed in
// integers so that every machine builds the same tables.
RangeStateTables BuildTables() {
    RangeStateTables t{};
    const int64_t one = int64_t{1} << 32;
    const int64_t factor = 214748364;  // 0.05 * 2^32
    const int maxP = 248;
    int64_t p = one / 2;
    int64_t lastP8 = 0;
    for (int i = 0; i < 128; ++i) {
        // p8 is p scaled to 0..256 and rounded. It is forced to rise by at least 1 each step, so
        // each state leads to a higher one.
        int64_t p8 = (256 * p + one / 2) >> 32;
        if (p8 <= lastP8) p8 = lastP8 + 1;
        // Records the chain of transitions while they stay within maxP. The first pass, with
        // lastP8 still 0, only seeds it.
        if (lastP8 && lastP8 < 256 && p8 <= maxP) t.one[lastP8] = static_cast<uint8_t>(p8);
        // p moves a twentieth of the way toward 1. From 1/2 it goes to 0.525, so p8 = 134 and
        // one[128] = 134.
        p += ((one - p) * factor + one / 2) >> 32;
        lastP8 = p8;
    }
    // States 8..248 that the chain left unset get a single update from p = i/256. It again rises
    // by at least 1 and is capped at maxP.
    for (int i = 256 - maxP; i <= maxP; ++i) {
        if (t.one[i]) continue;
        p = (i * one + 128) >> 8;
        p += ((one - p) * factor + one / 2) >> 32;
        int64_t p8 = (256 * p + one / 2) >> 32;
        if (p8 <= i) p8 = i + 1;
        if (p8 > maxP) p8 = maxP;
        t.one[i] = static_cast<uint8_t>(p8);
    }
    // Coding a 0 in state i mirrors coding a 1 in state 256 - i, so each 0 transition is the
    // reflected 1 transition.
    for (int i = 1; i < 255; ++i) t.zero[i] = static_cast<uint8_t>(256 - t.one[256 - i]);
    return t;
}

// The state after a 1 in wide streams; a 0 mirrors it.
constexpr uint8_t kWideOne[256] = {
    0,   10,  10,  10,  10,  16,  16,  16,  28,  16,  16,  29,  42,  49,  20,  49,  59,  25,  26,
    26,  27,  31,  33,  33,  33,  34,  34,  37,  67,  38,  39,  39,  40,  40,  41,  79,  43,  44,
    45,  45,  48,  48,  64,  50,  51,  52,  88,  52,  53,  74,  55,  57,  58,  58,  74,  60,  101,
    61,  62,  84,  66,  66,  68,  69,  87,  82,  71,  97,  73,  73,  82,  75,  111, 77,  94,  78,
    87,  81,  83,  97,  85,  83,  94,  86,  99,  89,  90,  99,  111, 92,  93,  134, 95,  98,  105,
    98,  105, 110, 102, 108, 102, 118, 103, 106, 106, 113, 109, 112, 114, 112, 116, 125, 115, 116,
    117, 117, 126, 119, 125, 121, 121, 123, 145, 124, 126, 131, 127, 129, 165, 130, 132, 138, 133,
    135, 145, 136, 137, 139, 146, 141, 143, 142, 144, 148, 147, 155, 151, 149, 151, 150, 152, 157,
    153, 154, 156, 168, 158, 162, 161, 160, 172, 163, 169, 164, 166, 184, 167, 170, 177, 174, 171,
    173, 182, 176, 180, 178, 175, 189, 179, 181, 186, 183, 192, 185, 200, 187, 191, 188, 190, 197,
    193, 196, 197, 194, 195, 196, 198, 202, 199, 201, 210, 203, 207, 204, 205, 206, 208, 214, 209,
    211, 221, 212, 213, 215, 224, 216, 217, 218, 219, 220, 222, 228, 223, 225, 226, 224, 227, 229,
    240, 230, 231, 232, 233, 234, 235, 236, 238, 239, 237, 242, 241, 243, 242, 244, 245, 246, 247,
    248, 249, 250, 251, 252, 252, 253, 254, 255,
};

RangeStateTables BuildWideTables() {
    RangeStateTables t{};
    for (int i = 1; i < 256; ++i) {
        t.one[i] = kWideOne[i];
        // Each 1 transition from state i gives the mirrored 0 transition from state 256 - i.
        t.zero[256 - i] = static_cast<uint8_t>(256 - kWideOne[i]);
    }
    return t;
}

}  // namespace

const RangeStateTables& DefaultRangeStates() {
    static const RangeStateTables tables = BuildTables();
    return tables;
}

const RangeStateTables& WideRangeStates() {
    static const RangeStateTables tables = BuildWideTables();
    return tables;
}

void StartRangeEncoder(RangeEncoder& c, uint8_t* buffer, const RangeStateTables& tables) {
    // Resets low, range and the carry bookkeeping before the tables and buffer are attached.
    c = RangeEncoder{};
    c.tables = &tables;
    c.start = c.out = buffer;
}

int FinishRangeEncoder(RangeEncoder& c) {
    // A last 0 at just below even odds lets a reader check that it ended where the writer did.
    uint8_t endState = 129;
    // endState is a local, so the closing bit's adaptation reaches no context's state.
    PutRangeBit(c, endState, false);
    // With range set to 0xFF, each renormalisation runs exactly one step, since range << 8 is
    // 0xFF00. That step emits or holds one byte, so the two calls push out what low still carries.
    c.range = 0xFF;
    c.low += 0xFF;
    RenormaliseRange(c);
    c.range = 0xFF;
    RenormaliseRange(c);
    return static_cast<int>(c.out - c.start);
}

}  // namespace ffv1
