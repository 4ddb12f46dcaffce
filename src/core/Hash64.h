#pragma once

#include <cstdint>
#include <span>

// A fast 64-bit hash of `data` (not for security: to know bytes again, or tell damage).
// Chained through `seed`: Hash64(b, Hash64(a)) hashes a then b.
std::uint64_t Hash64(std::span<const std::uint8_t> data, std::uint64_t seed = 0);
