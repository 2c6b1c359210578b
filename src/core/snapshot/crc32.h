#pragma once

// The circuit file's checksum: the CRC-32 of zlib, PNG and Ethernet (the reflected polynomial
// 0xEDB88320), computed here, so that a build needs no zlib.

#include <cstddef>
#include <cstdint>
#include <span>

namespace circuitcore::snapshot {

// The CRC-32 of what `crc` was the CRC-32 of (0 for nothing), followed by `bytes`.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::byte> bytes);

// The two ways crc32 takes, for the native cases to compare.
// 16 bytes a step through tables: any length, any CPU.
std::uint32_t crc32_by_tables(std::uint32_t crc, std::span<const std::byte> bytes);
// Whether this CPU folds by carry-less multiply (x86-64 with PCLMULQDQ and SSE4.1).
bool crc32_can_fold();
// 64 bytes a step by carry-less multiply, where crc32_can_fold(): a size that is a multiple of
// 16 and at least 64.
std::uint32_t crc32_folded(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace circuitcore::snapshot
