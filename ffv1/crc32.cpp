/*
 * Computes the slice checksum eight bytes per step, using eight tables built once on first use.
 * Table 0 gives each byte value's remainder, and table k gives it as if k zero bytes followed.
 */
#include "ffv1/crc32.h"

namespace ffv1 {
namespace {

// Eight tables: eight bytes per step instead of one.
struct CrcTables {
    uint32_t t[8][256];
};

CrcTables BuildTables() {
    CrcTables c{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        c.t[0][i] = r;
    }
    // Each entry pushes the previous table's remainder through one more zero byte.
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i)
            c.t[k][i] = (c.t[k - 1][i] << 8) ^ c.t[0][c.t[k - 1][i] >> 24];
    }
    return c;
}

}  // namespace

uint32_t SliceCrc(const uint8_t* data, size_t size) {
    static const CrcTables tables = BuildTables();
    const auto& t = tables.t;
    uint32_t crc = 0;
    for (; size >= 8; size -= 8, data += 8) {
        // The register folds into the first four bytes only, since a 32-bit remainder spans four
        // bytes; the last four index their tables directly.
        const uint32_t hi = crc ^ (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 |
                                   uint32_t{data[2]} << 8 | data[3]);
        crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    // Bytes past the last multiple of eight go one at a time.
    for (; size; --size, ++data) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data];
    return crc;
}

}  // namespace ffv1
