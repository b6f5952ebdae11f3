// ByteReader reads: fixed-size little-endian values, length-prefixed texts and 80-bit floats.
#include "brenvoria/formats/byte_reader.h"

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/float80.h"

namespace brv::formats {

// Returns a view of the next n bytes of data_ rather than a copy, so it stays valid only while the
// underlying bytes do. On failure the position is left where it was. Every other read here goes
// through this method.
std::expected<std::span<const std::uint8_t>, FormatError> ByteReader::read_bytes(std::size_t n) {
  // Written so that position + n cannot overflow.
  if (position_ > data_.size() || n > data_.size() - position_) {
    return std::unexpected(FormatError::unexpected_eof(context_));
  }
  const auto view = data_.subspan(position_, n);
  position_ += n;
  return view;
}

std::expected<std::uint8_t, FormatError> ByteReader::read_u8() {
  auto b = read_bytes(1);
  if (!b) return std::unexpected(std::move(b.error()));
  return (*b)[0];
}

std::expected<std::uint16_t, FormatError> ByteReader::read_u16() {
  auto b = read_bytes(2);
  if (!b) return std::unexpected(std::move(b.error()));
  return base::load_le16(b->data());
}

std::expected<std::uint32_t, FormatError> ByteReader::read_u32() {
  auto b = read_bytes(4);
  if (!b) return std::unexpected(std::move(b.error()));
  return base::load_le32(b->data());
}

// The four bytes are taken as a little-endian unsigned value and then reinterpreted, so 0xFFFFFFFF
// reads as -1.
std::expected<std::int32_t, FormatError> ByteReader::read_i32() {
  auto v = read_u32();
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<std::int32_t>(*v);
}

// Reads a 32-bit length followed by that many bytes. When the bytes fall short, the length has
// already been consumed, so the reader sits four bytes further on.
std::expected<std::string_view, FormatError> ByteReader::read_prefixed() {
  auto n = read_u32();
  if (!n) return std::unexpected(std::move(n.error()));
  auto b = read_bytes(*n);
  if (!b) return std::unexpected(std::move(b.error()));
  return std::string_view{reinterpret_cast<const char*>(b->data()), b->size()};
}

std::expected<std::string, FormatError> ByteReader::read_string() {
  auto raw = read_prefixed();
  if (!raw) return std::unexpected(std::move(raw.error()));
  return base::decode_with_encoding(*raw, encoding_);
}

std::expected<std::string, FormatError> ByteReader::read_text() {
  auto raw = read_prefixed();
  if (!raw) return std::unexpected(std::move(raw.error()));
  return base::decode_text(*raw, encoding_);
}

// Consumes exactly ten bytes and hands them to f80_to_double with the rule named ExactPower.
std::expected<double, FormatError> ByteReader::read_extended() {
  auto b = read_bytes(10);
  if (!b) return std::unexpected(std::move(b.error()));
  return base::f80_to_double(b->first<10>(), base::F80Rule::ExactPower);
}

}  // namespace brv::formats
