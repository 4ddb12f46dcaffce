#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bounds-checked reading of binary data. Every read that would pass the end fails: the
// reader's `ok()` flag turns false and stays false, and the read returns 0 or an empty span.
// Sizes read from a file are claims; check them with `remaining()` before trusting them.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  bool atEnd() const { return remaining() == 0; }

  std::uint8_t u8();
  std::uint16_t u16be();
  std::uint16_t u16le();
  std::uint32_t u24be();
  std::uint32_t u32be();
  // Four 7-bit groups, most significant first; the top bit of each byte is ignored.
  std::uint32_t synchsafe32();
  std::span<const std::uint8_t> bytes(std::size_t n);
  std::string_view chars(std::size_t n);
  bool skip(std::size_t n);
  bool seek(std::size_t absolute);
  // Looks ahead without moving; nullopt when fewer than n bytes remain.
  std::optional<std::span<const std::uint8_t>> peek(std::size_t n) const;
  // The rest of the data, consumed.
  std::span<const std::uint8_t> rest();

 private:
  bool take(std::size_t n);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Rendering counterpart: appends big-endian numbers and raw bytes.
class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16be(std::uint16_t v);
  void u24be(std::uint32_t v);
  void u32be(std::uint32_t v);
  void synchsafe32(std::uint32_t v);
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void chars(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  std::size_t size() const { return out_.size(); }
  std::vector<std::uint8_t>& data() { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// ID3v2 unsynchronisation: FF 00 -> FF on decoding; FF followed by 00 or by a byte with
// the top three bits set gains a 00 on encoding.
std::vector<std::uint8_t> UndoUnsynchronisation(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> ApplyUnsynchronisation(std::span<const std::uint8_t> data);

inline std::span<const std::uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string_view AsChars(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
