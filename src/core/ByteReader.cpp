#include "core/ByteReader.h"

#include <iterator>

bool ByteReader::take(std::size_t n) {
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint8_t ByteReader::u8() {
  if (!take(1)) return 0;
  return data_[pos_++];
}

std::uint16_t ByteReader::u16be() {
  if (!take(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

std::uint16_t ByteReader::u16le() {
  if (!take(2)) return 0;
  std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::uint32_t ByteReader::u24be() {
  if (!take(3)) return 0;
  std::uint32_t v =
      (std::uint32_t{data_[pos_]} << 16) | (std::uint32_t{data_[pos_ + 1]} << 8) | data_[pos_ + 2];
  pos_ += 3;
  return v;
}

std::uint32_t ByteReader::u32be() {
  if (!take(4)) return 0;
  std::uint32_t v = (std::uint32_t{data_[pos_]} << 24) | (std::uint32_t{data_[pos_ + 1]} << 16) |
                    (std::uint32_t{data_[pos_ + 2]} << 8) | data_[pos_ + 3];
  pos_ += 4;
  return v;
}

std::uint32_t ByteReader::synchsafe32() {
  if (!take(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 7) | (data_[pos_ + i] & 0x7F);
  pos_ += 4;
  return v;
}

std::span<const std::uint8_t> ByteReader::bytes(std::size_t n) {
  if (!take(n)) return {};
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

std::string_view ByteReader::chars(std::size_t n) {
  return AsChars(bytes(n));
}

bool ByteReader::skip(std::size_t n) {
  if (!take(n)) return false;
  pos_ += n;
  return true;
}

bool ByteReader::seek(std::size_t absolute) {
  if (!ok_ || absolute > data_.size()) {
    ok_ = false;
    return false;
  }
  pos_ = absolute;
  return true;
}

std::optional<std::span<const std::uint8_t>> ByteReader::peek(std::size_t n) const {
  if (!ok_ || n > data_.size() - pos_) return std::nullopt;
  return data_.subspan(pos_, n);
}

std::span<const std::uint8_t> ByteReader::rest() {
  return bytes(remaining());
}

// Numbers go in with one insert each, not byte by byte.
void ByteWriter::u16be(std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out_.insert(out_.end(), std::begin(b), std::end(b));
}

void ByteWriter::u24be(std::uint32_t v) {
  const std::uint8_t b[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v)};
  out_.insert(out_.end(), std::begin(b), std::end(b));
}

void ByteWriter::u32be(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out_.insert(out_.end(), std::begin(b), std::end(b));
}

void ByteWriter::synchsafe32(std::uint32_t v) {
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>((v >> 21) & 0x7F), static_cast<std::uint8_t>((v >> 14) & 0x7F),
      static_cast<std::uint8_t>((v >> 7) & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
  out_.insert(out_.end(), std::begin(b), std::end(b));
}

std::vector<std::uint8_t> UndoUnsynchronisation(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < data.size() && data[i + 1] == 0x00) ++i;
  }
  return out;
}

std::vector<std::uint8_t> ApplyUnsynchronisation(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + data.size() / 64);
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] != 0xFF) continue;
    bool last = i + 1 == data.size();
    if (last || data[i + 1] == 0x00 || (data[i + 1] & 0xE0) == 0xE0) out.push_back(0x00);
  }
  return out;
}
