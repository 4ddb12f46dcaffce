#include "core/ByteReader.h"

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

void ByteWriter::u16be(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v >> 8));
  u8(static_cast<std::uint8_t>(v));
}

void ByteWriter::u24be(std::uint32_t v) {
  u8(static_cast<std::uint8_t>(v >> 16));
  u8(static_cast<std::uint8_t>(v >> 8));
  u8(static_cast<std::uint8_t>(v));
}

void ByteWriter::u32be(std::uint32_t v) {
  u16be(static_cast<std::uint16_t>(v >> 16));
  u16be(static_cast<std::uint16_t>(v));
}

void ByteWriter::synchsafe32(std::uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) u8(static_cast<std::uint8_t>((v >> shift) & 0x7F));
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
