// QrxReader: the little-endian cursor over in-memory bytes that every compiled-script reader
// (and the Status-variables file reader) uses. Each read either returns its value and advances,
// or returns a QrxError whose offset is the reader's position; after an error the reader is
// abandoned.
//
// Allocation policy: counts in the file never size memory beyond the caps below; lists grow as
// entries are actually read, so a corrupt count ends in UnexpectedEof where the data runs out.
// On top of the fixed caps, a reservation never exceeds what the bytes left could hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/qrx/error.h"

namespace brv::qrx {

// Reservation caps for counts read from a file (entries reserved up front; more are read as
// they come).
inline constexpr std::uint32_t kReserveCommands = 4096;     // commands of a script
inline constexpr std::uint32_t kReserveOperations = 256;    // operations of one expression
inline constexpr std::uint32_t kReserveListEntries = 64;    // operands, expression lists, rich-text conditions, font styles, links
inline constexpr std::uint32_t kReserveRichTextNodes = 512; // nodes of one rich-text page

// The number of entries to reserve for a declared count: at most the cap, and at most the
// number of entries of min_entry_bytes each that the bytes left could hold.
[[nodiscard]] constexpr std::size_t reserve_count(std::uint64_t declared, std::uint32_t cap,
                                                  std::uint64_t bytes_left,
                                                  std::uint64_t min_entry_bytes) noexcept {
  const std::uint64_t fit = bytes_left / std::max<std::uint64_t>(min_entry_bytes, 1);
  return static_cast<std::size_t>(std::min({declared, std::uint64_t{cap}, fit}));
}

template <class T>
using QrxResult = std::expected<T, QrxError>;

class QrxReader {
 public:
  QrxReader(std::span<const std::uint8_t> data, base::TextEncoding encoding) noexcept
      : data_(data), encoding_(encoding) {}

  [[nodiscard]] std::span<const std::uint8_t> data() const noexcept { return data_; }
  [[nodiscard]] std::uint64_t length() const noexcept { return data_.size(); }
  [[nodiscard]] std::uint64_t position() const noexcept { return pos_; }
  [[nodiscard]] std::uint64_t remaining() const noexcept { return data_.size() - pos_; }
  [[nodiscard]] base::TextEncoding encoding() const noexcept { return encoding_; }

  // UnexpectedEof at the position unless n bytes are left.
  [[nodiscard]] QrxResult<void> require(std::uint64_t n) const {
    if (remaining() < n) return std::unexpected(QrxError::unexpected_eof(pos_, n, remaining()));
    return {};
  }

  [[nodiscard]] QrxResult<std::uint8_t> read_u8() {
    if (pos_ >= data_.size()) return std::unexpected(QrxError::unexpected_eof(pos_, 1, 0));
    return data_[pos_++];
  }
  [[nodiscard]] QrxResult<std::uint16_t> read_u16() {
    if (remaining() < 2) return std::unexpected(QrxError::unexpected_eof(pos_, 2, remaining()));
    const std::uint16_t v = base::load_le16(data_.data() + pos_);
    pos_ += 2;
    return v;
  }
  [[nodiscard]] QrxResult<std::uint32_t> read_u32() {
    if (remaining() < 4) return std::unexpected(QrxError::unexpected_eof(pos_, 4, remaining()));
    const std::uint32_t v = base::load_le32(data_.data() + pos_);
    pos_ += 4;
    return v;
  }
  [[nodiscard]] QrxResult<std::int32_t> read_i32() {
    auto v = read_u32();
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<std::int32_t>(*v);
  }
  // The 10-byte extended float under the script rule (base/float80.h, F80Rule::ScriptBands).
  [[nodiscard]] QrxResult<double> read_f80();
  // A u32 byte length, then that many bytes decoded with the reader's encoding.
  [[nodiscard]] QrxResult<std::string> read_string();
  // The raw bytes of a length-prefixed string, undecoded.
  [[nodiscard]] QrxResult<std::string_view> read_string_bytes();
  // n raw bytes.
  [[nodiscard]] QrxResult<std::span<const std::uint8_t>> read_bytes(std::uint64_t n) {
    if (remaining() < n) return std::unexpected(QrxError::unexpected_eof(pos_, n, remaining()));
    auto s = data_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return s;
  }
  void skip(std::uint64_t n) noexcept { pos_ = std::min<std::uint64_t>(pos_ + n, data_.size()); }

  // The record budget: the records (commands, operands, operations, expression lists, page
  // conditions, styles, links and nodes) still allowed, shared with the readers of nested
  // blocks. Without one the reader counts nothing.
  void share_record_budget(std::uint64_t* budget) noexcept { record_budget_ = budget; }
  [[nodiscard]] std::uint64_t* record_budget() const noexcept { return record_budget_; }
  // Counts one record; fails once the budget is spent.
  [[nodiscard]] QrxResult<void> take_record() {
    if (record_budget_ == nullptr) return {};
    if (*record_budget_ == 0) {
      return std::unexpected(QrxError::bad_header(pos_, "the script holds more records than its budget allows"));
    }
    --*record_budget_;
    return {};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
  base::TextEncoding encoding_;
  std::uint64_t* record_budget_ = nullptr;
};

}  // namespace brv::qrx
