#pragma once

#include <cstdint>
#include <span>

// A fast 64-bit hash of `data` (not for security: to know bytes again, or tell damage).
// Chained through `seed`: Hash64(b, Hash64(a)) hashes a then b.
std::uint64_t Hash64(std::span<const std::uint8_t> data, std::uint64_t seed = 0);

// The length of `data` without the zero bytes that end it.
std::size_t LengthBeforeZeros(std::span<const std::uint8_t> data);

// Hash64 of `data` with the zeros that end it (a tag's padding) counted, not read.
std::uint64_t Hash64OfPadded(std::span<const std::uint8_t> data, std::uint64_t seed = 0);
