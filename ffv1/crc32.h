// The slice checksum: CRC-32 with the polynomial 0x04C11DB7, most significant bit first,
// starting from 0 and not inverted, so that a slice followed by its big-endian checksum sums to 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffv1 {

uint32_t SliceCrc(const uint8_t* data, size_t size);

}  // namespace ffv1
