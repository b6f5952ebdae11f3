// The QrxReader reads that need more than a few lines: the extended float and strings.
#include "brenvoria/qrx/reader.h"

#include "brenvoria/base/float80.h"
#include "brenvoria/base/script_text.h"

namespace brv::qrx {

QrxResult<double> QrxReader::read_f80() {
  // All 10 bytes are checked before any are read, so on a shortfall pos_ is unchanged and the
  // error reports the current position, 10 needed and what remains.
  if (remaining() < 10) return std::unexpected(QrxError::unexpected_eof(pos_, 10, remaining()));
  const std::span<const std::uint8_t, 10> bytes(data_.data() + pos_, 10);
  pos_ += 10;
  return base::f80_to_double(bytes, base::F80Rule::ScriptBands);
}

// The returned view points into the data the reader was given, so it stays valid only while that
// data does.
QrxResult<std::string_view> QrxReader::read_string_bytes() {
  auto len = read_u32();
  if (!len) return std::unexpected(std::move(len.error()));
  // When the length is too large, the position has already moved past the 4-byte length field.
  if (remaining() < *len) return std::unexpected(QrxError::unexpected_eof(pos_, *len, remaining()));
  const std::string_view s(reinterpret_cast<const char*>(data_.data() + pos_), *len);
  pos_ += *len;
  return s;
}

QrxResult<std::string> QrxReader::read_string() {
  auto bytes = read_string_bytes();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Empty strings skip the decoder entirely.
  if (bytes->empty()) return std::string();
  return base::decode_script_text(*bytes, encoding_);
}

}  // namespace brv::qrx
