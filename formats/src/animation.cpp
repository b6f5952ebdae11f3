// Reader of motion and cinema headers and their first entry.
#include "brenvoria/formats/animation.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>

#include "brenvoria/base/try.h"
#include "brenvoria/formats/byte_reader.h"
#include "version_digits.h"

namespace brv::formats {

namespace {

// Used as the error label of every failure this reader returns.
constexpr std::string_view kLabel = "DWN/DYR";
// One first entry holds a mode byte, six 32-bit values and three more bytes, 1 + 24 + 3 = 28; the
// name of version 113 and later is not counted.
constexpr std::size_t kEntryBytes = 28;

// Doubles an area value of an old file, saturating into the i32 range.
std::int32_t double_saturating(std::int32_t v) noexcept {
  // The product is formed in 64 bits so it cannot overflow before clamping, e.g. 0x50000000
  // doubles to 2,684,354,560 and becomes INT32_MAX.
  const std::int64_t d = std::int64_t{v} * 2;
  if (d > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (d < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

}  // namespace

std::expected<AnimationFile, FormatError> read_dwn_dyr_animation(std::span<const std::uint8_t> bytes) {
  // At most ten bytes are compared, so input shorter than a magic fails as invalid data rather
  // than as end of file.
  const std::string_view head{reinterpret_cast<const char*>(bytes.data()), bytes.size() < 10 ? bytes.size() : 10};
  AnimationFile out;
  if (head == "BrenCinema") {
    out.kind = AnimationKind::Cinema;
  } else if (head == "BrenMotion") {
    out.kind = AnimationKind::Motion;
  } else {
    return std::unexpected(FormatError::invalid_data(kLabel, "missing BrenCinema/BrenMotion magic"));
  }
  // The three version digits sit at offsets 10 to 12, so at least 13 bytes are needed.
  if (bytes.size() <= 12) return std::unexpected(FormatError::unexpected_eof(kLabel));
  const auto digits = detail::read_version_digits(bytes.subspan(10, 3));
  if (!digits.utf8) return std::unexpected(FormatError::invalid_data(kLabel, "non-ASCII version digits"));
  if (!digits.number) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("invalid version '{}'", digits.text)));
  }
  if (bytes.size() <= 16) return std::unexpected(FormatError::unexpected_eof(kLabel));
  const std::uint32_t v = *digits.number;
  out.version = v;
  out.byte_length = bytes.size();

  // The reader starts right after the version digits, and the fields below grow with the version.
  ByteReader r{bytes, kLabel, base::TextEncoding::ShiftJis, 13};
  BRV_TRY_ASSIGN(out.width, r.read_u32());
  BRV_TRY_ASSIGN(out.height, r.read_u32());
  BRV_TRY_ASSIGN(out.bg_color, r.read_u32());
  if (v >= 102) { BRV_TRY_ASSIGN(out.option_byte, r.read_u8()); }
  if (v >= 104) {
    BRV_TRY_ASSIGN(out.value_e, r.read_u32());
    BRV_TRY_ASSIGN(out.value_f, r.read_u32());
  }
  if (v >= 106) {
    std::int32_t g = 0;
    BRV_TRY_ASSIGN(g, r.read_i32());
    if (v == 106) {
      // Version 106 stored half the value: double it with 32-bit wrap-around; a negative value
      // means "none".
      g = g < 0 ? -1 : static_cast<std::int32_t>(static_cast<std::uint32_t>(g) * 2u);
    }
    out.value_g = g;
  }
  BRV_TRY_ASSIGN(out.entry_count, r.read_u32());

  // With no entries, or fewer than 28 bytes left, the header is returned and first_entry stays as
  // AnimationFile leaves it.
  if (out.entry_count == 0 || r.remaining() < kEntryBytes) return out;
  AnimationEntry e;
  std::uint8_t mode = 0;
  BRV_TRY_ASSIGN(mode, r.read_u8());
  // The high bit is dropped, and every raw value from 8 to 127 folds to 8, e.g. 0x85 gives
  // mode_raw 5 and 0x8B gives mode 8.
  e.mode_raw = static_cast<std::uint8_t>(mode & 0x7F);
  e.mode = e.mode_raw < 8 ? e.mode_raw : std::uint8_t{8};
  BRV_TRY_ASSIGN(e.value_1, r.read_i32());
  BRV_TRY_ASSIGN(e.area_a, r.read_i32());
  BRV_TRY_ASSIGN(e.area_b, r.read_i32());
  BRV_TRY_ASSIGN(e.area_c, r.read_i32());
  BRV_TRY_ASSIGN(e.area_d, r.read_i32());
  BRV_TRY_ASSIGN(e.value_6, r.read_i32());
  std::uint8_t flag = 0;
  BRV_TRY_ASSIGN(flag, r.read_u8());
  e.flag_1 = flag != 0;
  BRV_TRY_ASSIGN(flag, r.read_u8());
  e.flag_2 = flag != 0;
  BRV_TRY_ASSIGN(e.tail_byte, r.read_u8());
  if (v >= 113) { BRV_TRY_ASSIGN(e.name, r.read_string()); }
  // The areas are doubled only after the whole entry, name included, has been read.
  if (v < 107) {
    // Files before version 107 stored areas at half scale.
    e.area_a = double_saturating(e.area_a);
    e.area_b = double_saturating(e.area_b);
    e.area_c = double_saturating(e.area_c);
    e.area_d = double_saturating(e.area_d);
  }
  out.first_entry = std::move(e);
  return out;
}

}  // namespace brv::formats
