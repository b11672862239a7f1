// The reflected CRC-32 table of polynomial 0xEDB88320 (IEEE 802.3), shared by
// the engine's name CRC (start 0, no inversion) and the file CRC (start and
// final inversion).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

const std::array<uint32_t, 256>& Crc32Table();

// The CRC of the table continued over the bytes, with no inversion; the
// same result as one table step a byte, computed many bytes a step.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);
