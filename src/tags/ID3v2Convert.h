#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tags/ID3v2Frames.h"

// The mechanical conversions of frames from versions 2.2 and 2.4 into version 2.3. A
// conversion that is not mechanical gives nullopt: the frame is dropped and counted.
namespace id3v2 {

// The 2.3 identifier of a 2.2 frame, or nullopt when 2.3 has no such frame.
std::optional<std::string> MapV22Id(std::string_view id22);

// A 2.2 frame body (identifier already mapped): PIC turns into APIC, the rest keep their
// layout.
std::optional<TFrame> ConvertV22Frame(const std::string& id, std::span<const std::uint8_t> data);

// A 2.4 frame: flags mapped, the extra bytes put into 2.3 order (the data length
// indicator becomes the decompressed size of a compressed frame and is dropped
// otherwise), unsynchronisation undone, and texts in UTF-8 or UTF-16BE turned into UTF-16
// with a byte-order mark. Compressed and encrypted data is kept as it is, never inflated.
// CHAP and CTOC keep their fixed part and carry their embedded frames converted the same
// way; `embedded` is set for those frames, which hold no chapters of their own.
std::optional<TFrame> ConvertV24Frame(const std::string& id, std::uint16_t flags,
                                      bool tagUnsynchronised, std::span<const std::uint8_t> data,
                                      bool embedded = false);

// The texts of a 2.4 frame body in 2.3 form: the body itself when nothing needs changing,
// nullopt when a text in encoding 2 or 3 cannot be parsed.
std::optional<std::vector<std::uint8_t>> ConvertV24Texts(std::string_view id,
                                                         std::span<const std::uint8_t> content);

}  // namespace id3v2
