// Reader of whole compiled-script files: the container header, the property bitmaps and the
// command list.
#include "brenvoria/qrx/script.h"

#include <algorithm>
#include <cstring>

#include "brenvoria/base/message.h"
#include "brenvoria/base/try.h"

namespace brv::qrx {
namespace {

constexpr std::uint64_t kHeaderBytes = 13;       // version, flag byte, N, S
constexpr std::uint64_t kMinCommandBytes = 11;   // a header without a body

}  // namespace

QrxResult<QrxScript> read_qrx_script(std::span<const std::uint8_t> bytes, base::TextEncoding encoding,
                                     std::optional<std::uint64_t> record_budget) {
  QrxReader r(bytes, encoding);
  std::uint64_t budget = record_budget.value_or(0);
  if (record_budget) r.share_record_budget(&budget);
  QrxScript script;
  BRV_TRY_ASSIGN(script.version, r.read_u32());
  if (script.version < kMinQrxVersion) return std::unexpected(QrxError::unsupported_version(script.version));
  BRV_TRY_ASSIGN(script.flag_byte, r.read_u8());
  BRV_TRY_ASSIGN(script.bitmap_count, r.read_u32());
  BRV_TRY_ASSIGN(script.bitmap_size, r.read_u32());

  // The records are walked by arithmetic: N * S fits in 64 bits, and with S = 0 they take no
  // room however many there are.
  const std::uint64_t n = script.bitmap_count;
  const std::uint64_t s = script.bitmap_size;
  const std::uint64_t total = n * s;
  if (r.remaining() < total) {
    const std::uint64_t whole = r.remaining() / s;  // s > 0 here, as total > 0
    const std::uint64_t at = kHeaderBytes + whole * s;
    return std::unexpected(QrxError::unexpected_eof(at, s, r.remaining() - whole * s));
  }
  const std::uint64_t copied = std::min<std::uint64_t>(n, kBitmapSlots);
  const std::size_t width = static_cast<std::size_t>(std::min<std::uint64_t>(s, kBitmapBytes));
  for (std::uint64_t i = 0; i < copied; ++i) {
    std::memcpy(script.property_bitmaps[i].data(), bytes.data() + kHeaderBytes + i * s, width);
  }
  r.skip(total);

  BRV_TRY_ASSIGN(const std::uint32_t count, r.read_u32());
  script.commands.reserve(reserve_count(count, kReserveCommands, r.remaining(), kMinCommandBytes));
  for (std::uint32_t i = 0; i < count; ++i) {
    BRV_TRY(r.take_record());
    BRV_TRY(read_command_into(r, script.version, script.property_bitmaps, script.commands.emplace_back()));
  }
  if (r.remaining() != 0) {
    return std::unexpected(QrxError::bad_header(
        r.position(), base::message("{} trailing bytes after {} commands", r.remaining(), count)));
  }
  return script;
}

}  // namespace brv::qrx
