// ByteReader: the little-endian cursor every resource-file reader parses with.
//
// It borrows the whole file and owns nothing. Every short read fails with
// FormatError::UnexpectedEof carrying the reader's label, also when position + n would
// overflow. A fixed-size read that fails leaves the position where it was; a length-prefixed
// text whose bytes run past the end fails after its prefix has been consumed (callers stop at
// the first error). Text is decoded with the resource-string rules of base/text_encoding.h
// under the reader's code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/formats/error.h"

namespace brv::formats {

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> data, std::string_view context,
             base::TextEncoding encoding = base::TextEncoding::ShiftJis, std::size_t position = 0) noexcept
      : data_(data), context_(context), encoding_(encoding), position_(position) {}
  // The reader borrows its bytes: a temporary buffer would be gone before the first read.
  ByteReader(std::vector<std::uint8_t>&&, std::string_view, base::TextEncoding = base::TextEncoding::ShiftJis,
             std::size_t = 0) = delete;

  [[nodiscard]] std::span<const std::uint8_t> data() const noexcept { return data_; }
  [[nodiscard]] std::string_view context() const noexcept { return context_; }
  [[nodiscard]] base::TextEncoding encoding() const noexcept { return encoding_; }
  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  // Bytes left after the position (0 when the position lies past the end).
  [[nodiscard]] std::size_t remaining() const noexcept {
    return position_ < data_.size() ? data_.size() - position_ : 0;
  }

  // n bytes as a view into the borrowed data.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, FormatError> read_bytes(std::size_t n);
  [[nodiscard]] std::expected<std::uint8_t, FormatError> read_u8();
  [[nodiscard]] std::expected<std::uint16_t, FormatError> read_u16();
  [[nodiscard]] std::expected<std::uint32_t, FormatError> read_u32();
  // The bits of a u32 taken as two's complement.
  [[nodiscard]] std::expected<std::int32_t, FormatError> read_i32();
  // u32 length, then that many bytes decoded with decode_with_encoding under the reader's code.
  [[nodiscard]] std::expected<std::string, FormatError> read_string();
  // u32 length, then that many bytes decoded with decode_text (code 0 detects the code page).
  [[nodiscard]] std::expected<std::string, FormatError> read_text();
  // A stored 80-bit extended float as a double, with the resource readers' power-of-two rule
  // (exact down to 2^-1074; see base/float80.h).
  [[nodiscard]] std::expected<double, FormatError> read_extended();

 private:
  [[nodiscard]] std::expected<std::string_view, FormatError> read_prefixed();

  std::span<const std::uint8_t> data_;
  std::string_view context_;
  base::TextEncoding encoding_;
  std::size_t position_;
};

}  // namespace brv::formats
