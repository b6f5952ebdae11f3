// Reading and writing the Status-variables file, building it from the VM and applying it back.
#include "brenvoria/vm/status_file.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/float80.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

// Entries reserved ahead of the data for the counts a file declares; beyond these, lists grow
// as entries are actually read.
constexpr std::uint32_t kReserveRecords = 512;
constexpr std::uint32_t kReserveScripts = 512;
constexpr std::uint32_t kReserveRanges = 256;
constexpr std::uint32_t kReserveDims = 16;
constexpr std::uint32_t kReserveElements = 4096;

constexpr std::string_view kMagic = "Status";
// Six magic bytes plus three decimal version digits. to_bytes clamps the version to at most 999
// and zero-pads it to three digits, so the header it writes is always exactly this long.
constexpr std::size_t kHeaderBytes = 9;
// parse reads extra_byte only when the header version is at least this. to_bytes always writes the
// byte and raises the written version to at least this, so its output always carries it.
constexpr std::uint32_t kFirstVersionWithExtraByte = 103;
// Written just before a zero table count. parse skips this field without checking its value.
constexpr std::uint32_t kTrailerMarker = 100;

// Every reader failure in this file becomes a script_parse error, while header problems found in
// parse are reported as serialization errors.
template <class T>
std::expected<T, VmError> lift(qrx::QrxResult<T> r) {
  if (!r) return std::unexpected(VmError::script_parse(std::move(r.error())));
  return std::move(*r);
}

std::expected<std::uint32_t, VmError> read_u32(qrx::QrxReader& r) { return lift(r.read_u32()); }
std::expected<std::uint8_t, VmError> read_u8(qrx::QrxReader& r) { return lift(r.read_u8()); }
std::expected<std::string, VmError> read_string(qrx::QrxReader& r) { return lift(r.read_string()); }
// Keeps the raw bytes of a length-prefixed string without decoding them, so text_a and text_b go
// back out unchanged through append_carried_bytes.
std::expected<base::Bytes, VmError> read_carried_bytes(qrx::QrxReader& r) {
  BRV_TRY_ASSIGN(const std::string_view raw, lift(r.read_string_bytes()));
  return base::Bytes(raw.begin(), raw.end());
}

// Hands reserve_count the declared count, the cap, the bytes still unread and the smallest encoded
// size of one entry, so a declared count can be weighed against the data actually present.
std::size_t reserve(const qrx::QrxReader& r, std::uint32_t declared, std::uint32_t cap, std::uint64_t entry_bytes) {
  return qrx::reserve_count(declared, cap, r.remaining(), entry_bytes);
}

void append_u8(base::Bytes& out, std::uint8_t v) { out.push_back(v); }
// Least significant byte first: 100 is written as 64 00 00 00.
void append_u32(base::Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void append_carried_bytes(base::Bytes& out, const base::Bytes& bytes) {
  // The length prefix saturates at the u32 maximum.
  append_u32(out, base::saturate_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The next slot of scope Status from `it` on, as a record; `it` moves past it.
template <class It>
std::optional<StatusRecord> next_status_record(It& it, It end) {
  for (; it != end; ++it) {
    const auto& [name, slot] = *it;
    // Slots of other scopes are skipped and never written to the file.
    if (slot.scope != static_cast<std::uint8_t>(VarScope::Status)) continue;
    StatusRecord r{name, slot.var_type, slot.scope, slot.dims, slot.data};
    // Advancing before the return lets the next call resume after this slot; without it the
    // caller's loop would get the same record forever.
    ++it;
    return r;
  }
  return std::nullopt;
}

// One element in the layout of its record's type (1 to 4).
void write_element(base::Bytes& out, std::uint8_t type, const VmValue& v) {
  switch (type) {
    case 2: {
      // A 10-byte extended float, matching the reader's read_f80 and the 10 in its kElementBytes
      // table.
      const auto b = base::double_to_f80_bytes(v.to_float());
      out.insert(out.end(), b.begin(), b.end());
      return;
    }
    // One byte, 1 for true and 0 for false; the reader treats any nonzero byte as true.
    case 3: append_u8(out, v.to_bool() ? 1 : 0); return;
    // CP932 bytes behind a u32 byte count, as for names.
    case 4: write_cp932_string(out, v.to_text()); return;
    default:
      // to_int already rounds a Float half to even into 32 bits (NaN and infinities 0); wider
      // Ints saturate.
      append_u32(out, static_cast<std::uint32_t>(base::saturate_cast<std::int32_t>(v.to_int())));
      return;
  }
}

}  // namespace

void write_cp932_string(base::Bytes& out, std::string_view text) {
  // The prefix counts encoded CP932 bytes, not the bytes of the UTF-8 input.
  const std::string bytes = base::encode_cp932(text);
  append_u32(out, base::saturate_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Record layout: type byte, name, dimension count and dimensions, the elements, then a status
// flag, an auto-delete flag, a u32 and a byte, the last two skipped. An empty name ends the record
// right after the name and yields nullopt, which matches to_bytes writing only the type and name
// for such a record.
std::expected<std::optional<StatusRecord>, VmError> read_status_record(qrx::QrxReader& r) {
  StatusRecord rec;
  BRV_TRY_ASSIGN(rec.var_type, read_u8(r));
  BRV_TRY_ASSIGN(rec.name, read_string(r));
  if (rec.name.empty()) return std::nullopt;
  BRV_TRY_ASSIGN(const std::uint32_t dim_count, read_u32(r));
  // Each dimension is 4 bytes.
  rec.dims.reserve(reserve(r, dim_count, kReserveDims, 4));
  for (std::uint32_t i = 0; i < dim_count; ++i) {
    BRV_TRY_ASSIGN(const std::uint32_t d, read_u32(r));
    rec.dims.push_back(d);
  }
  if (rec.var_type >= 1 && rec.var_type <= 4) {
    BRV_TRY_ASSIGN(const std::uint32_t count, read_u32(r));
    // Minimum encoded size per element, indexed by type: Int 4, Float 10, Bool 1, Str at least its
    // 4-byte length. Entry 0 is never used because of the range check above.
    static constexpr std::uint64_t kElementBytes[] = {0, 4, 10, 1, 4};
    rec.values.reserve(reserve(r, count, kReserveElements, kElementBytes[rec.var_type]));
    for (std::uint32_t i = 0; i < count; ++i) {
      switch (rec.var_type) {
        case 1: {
          BRV_TRY_ASSIGN(const std::uint32_t v, read_u32(r));
          // The raw u32 is reinterpreted as signed, so FF FF FF FF reads as -1.
          rec.values.push_back(VmValue::integer(static_cast<std::int32_t>(v)));
          break;
        }
        case 2: {
          BRV_TRY_ASSIGN(const double v, lift(r.read_f80()));
          rec.values.push_back(VmValue::flt(v));
          break;
        }
        case 3: {
          BRV_TRY_ASSIGN(const std::uint8_t v, read_u8(r));
          rec.values.push_back(VmValue::boolean(v != 0));
          break;
        }
        default: {
          BRV_TRY_ASSIGN(std::string v, read_string(r));
          rec.values.push_back(VmValue::str(std::move(v)));
          break;
        }
      }
    }
  } else {
    // Alias and unknown types: a string, a byte and a number, none of them interpreted.
    BRV_TRY(lift(r.read_string_bytes()));
    BRV_TRY(read_u8(r));
    BRV_TRY(read_u32(r));
    // One Null element, so the record still has a value to apply.
    rec.values.emplace_back();
    // Type 0 stays 0, while any code above 4 becomes 4; for example, type 7 turns into a Str
    // record whose only value is Null.
    if (rec.var_type > 4) rec.var_type = 4;
  }
  BRV_TRY_ASSIGN(const std::uint8_t status_flag, read_u8(r));
  BRV_TRY_ASSIGN(const std::uint8_t auto_delete_flag, read_u8(r));
  BRV_TRY(read_u32(r));
  BRV_TRY(read_u8(r));
  // The status flag wins over the auto-delete flag. Flags 1,1 give Status, 0,1 give AutoDelete,
  // and 0,0 give Global.
  rec.scope = status_flag != 0        ? static_cast<std::uint8_t>(VarScope::Status)
              : auto_delete_flag != 0 ? static_cast<std::uint8_t>(VarScope::AutoDelete)
                                      : static_cast<std::uint8_t>(VarScope::Global);
  return rec;
}

// Sections in order: header, records, per-script read ranges, the trailer fields, the optional
// extra byte, then an optional table section.
std::expected<StatusFile, VmError> StatusFile::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) {
    // The error reports offset 0, the 9 bytes wanted and the size actually given.
    return std::unexpected(VmError::script_parse(qrx::QrxError::unexpected_eof(0, kHeaderBytes, bytes.size())));
  }
  const std::string_view header(reinterpret_cast<const char*>(bytes.data()), kHeaderBytes);
  if (!header.starts_with(kMagic)) {
    return std::unexpected(
        VmError::serialization(fmt::format("invalid STATUSSAVEDATA magic: {}", base::utf8_lossy(header))));
  }
  // The three bytes after the magic; "Status103" gives version 103.
  const std::string_view version_text = header.substr(kMagic.size());
  // Checked before the text goes into the error message below.
  if (!base::is_valid_utf8(version_text)) return std::unexpected(VmError::serialization("non-UTF8 Status version"));
  const auto version = base::parse_decimal<std::uint32_t>(version_text);
  if (!version) {
    return std::unexpected(VmError::serialization(fmt::format("invalid Status version '{}'", version_text)));
  }

  StatusFile file;
  file.version = *version;
  // The reader covers the whole buffer from offset 0, so the header must be skipped through it
  // before the first count is read.
  qrx::QrxReader r(bytes, base::TextEncoding::ShiftJis);
  BRV_TRY(lift(r.read_bytes(kHeaderBytes)));

  BRV_TRY_ASSIGN(const std::uint32_t record_count, read_u32(r));
  // The smallest record is 5 bytes: a type byte and the length of an empty name.
  file.records.reserve(reserve(r, record_count, kReserveRecords, 5));
  for (std::uint32_t i = 0; i < record_count; ++i) {
    BRV_TRY_ASSIGN(auto rec, read_status_record(r));
    // Records with empty names count toward record_count but are not stored.
    if (rec) file.records.push_back(std::move(*rec));
  }

  BRV_TRY_ASSIGN(const std::uint32_t script_count, read_u32(r));
  // The smallest script entry is 8 bytes: the name length and a range count of zero.
  file.read_ranges.reserve(reserve(r, script_count, kReserveScripts, 8));
  for (std::uint32_t i = 0; i < script_count; ++i) {
    StatusReadRanges script;
    BRV_TRY_ASSIGN(script.script, read_string(r));
    BRV_TRY_ASSIGN(const std::uint32_t range_count, read_u32(r));
    // Each range is two u32 values.
    script.ranges.reserve(reserve(r, range_count, kReserveRanges, 8));
    for (std::uint32_t j = 0; j < range_count; ++j) {
      BRV_TRY_ASSIGN(const std::uint32_t first, read_u32(r));
      BRV_TRY_ASSIGN(const std::uint32_t last, read_u32(r));
      script.ranges.emplace_back(first, last);
    }
    file.read_ranges.push_back(std::move(script));
  }

  BRV_TRY_ASSIGN(file.text_a, read_carried_bytes(r));
  BRV_TRY_ASSIGN(file.number_a, read_u32(r));
  BRV_TRY_ASSIGN(file.number_b, read_u32(r));
  BRV_TRY_ASSIGN(file.text_b, read_carried_bytes(r));
  if (file.version >= kFirstVersionWithExtraByte) {
    // For older versions extra_byte stays unset.
    BRV_TRY_ASSIGN(file.extra_byte, read_u8(r));
  }

  // The table section: read only when the marker and the count are both there; the names are
  // checked for their form and dropped.
  if (r.remaining() < 8) return file;
  // The marker's value is not checked.
  BRV_TRY(read_u32(r));
  BRV_TRY_ASSIGN(const std::uint32_t table_count, read_u32(r));
  // The loop ends quietly once no bytes remain, but an entry cut off partway still fails the read.
  for (std::uint32_t i = 0; i < table_count && r.remaining() > 0; ++i) {
    BRV_TRY(read_u8(r));
    BRV_TRY(lift(r.read_string_bytes()));
  }
  return file;
}

base::Bytes StatusFile::to_bytes() const {
  base::Bytes out;
  // For example, a version of 0 is written as "Status103", and 1000 is written as "Status999".
  const std::uint32_t written_version = std::clamp<std::uint32_t>(version, kFirstVersionWithExtraByte, 999);
  const std::string header = fmt::format("{}{:03}", kMagic, written_version);
  out.insert(out.end(), header.begin(), header.end());

  append_u32(out, base::saturate_cast<std::uint32_t>(records.size()));
  for (const StatusRecord& rec : records) {
    append_u8(out, rec.var_type);
    write_cp932_string(out, rec.name);
    // Matches the reader, which stops reading the record after an empty name.
    if (rec.name.empty()) continue;
    append_u32(out, base::saturate_cast<std::uint32_t>(rec.dims.size()));
    // Dimensions saturate to 32 bits.
    for (const std::uint64_t d : rec.dims) append_u32(out, base::saturate_cast<std::uint32_t>(d));
    if (rec.var_type >= 1 && rec.var_type <= 4) {
      append_u32(out, base::saturate_cast<std::uint32_t>(rec.values.size()));
      for (const VmValue& v : rec.values) write_element(out, rec.var_type, v);
    } else {
      // Alias (and any code the reader does not know) in the layout the reader expects for it:
      // an empty string, a byte and a number; it reads back as one Null.
      append_u32(out, 0);
      append_u8(out, 0);
      append_u32(out, 0);
    }
    append_u8(out, rec.scope == static_cast<std::uint8_t>(VarScope::Status) ? 1 : 0);
    append_u8(out, rec.scope == static_cast<std::uint8_t>(VarScope::AutoDelete) ? 1 : 0);
    // These fill the u32 and the byte that read_status_record skips.
    append_u32(out, 0xFFFF'FFFFu);
    append_u8(out, 0);
  }

  append_u32(out, base::saturate_cast<std::uint32_t>(read_ranges.size()));
  for (const StatusReadRanges& s : read_ranges) {
    write_cp932_string(out, s.script);
    append_u32(out, base::saturate_cast<std::uint32_t>(s.ranges.size()));
    for (const auto& [first, last] : s.ranges) {
      append_u32(out, first);
      append_u32(out, last);
    }
  }

  append_carried_bytes(out, text_a);
  append_u32(out, number_a);
  append_u32(out, number_b);
  append_carried_bytes(out, text_b);
  // Always written, since the header version is at least kFirstVersionWithExtraByte; an unset
  // value is written as 0.
  append_u8(out, extra_byte.value_or(0));
  // The marker and a table count of zero, so parse reads the table section and finds no entries in
  // it.
  append_u32(out, kTrailerMarker);
  append_u32(out, 0);
  return out;
}

StatusFile StatusFile::from_vm(const Vm& vm, const std::optional<StatusFile>& boot) {
  StatusFile file;
  // Records follow the iteration order of global_slots, and only Status-scope slots are included.
  auto it = vm.global_slots.begin();
  while (auto rec = next_status_record(it, vm.global_slots.end())) file.records.push_back(std::move(*rec));

  constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();
  for (const auto& [key, set] : vm.read_positions.by_key()) {
    StatusReadRanges script{key, {}};
    for (const auto& [first, last] : set.ranges()) {
      // A range that starts past 32 bits is dropped, and so is every range after it in the set.
      if (first > kMaxPosition) break;  // the file holds 32-bit positions
      script.ranges.emplace_back(static_cast<std::uint32_t>(first),
                                 static_cast<std::uint32_t>(std::min(last, kMaxPosition)));
    }
    // Scripts with no range that fits in 32 bits are left out.
    if (!script.ranges.empty()) file.read_ranges.push_back(std::move(script));
  }

  // Records and ranges always come from the VM; only the trailer fields are carried over from the
  // boot file.
  if (boot) {
    file.text_a = boot->text_a;
    file.number_a = boot->number_a;
    file.number_b = boot->number_b;
    file.text_b = boot->text_b;
    file.extra_byte = boot->extra_byte;
  }
  // After this, extra_byte is always set, 0 when no boot file supplies one.
  if (!file.extra_byte) file.extra_byte = 0;
  return file;
}

// Each record replaces any global slot of the same name. Global slots whose names are not in the
// file are kept, and read ranges are added to the existing read positions, not substituted for
// them.
void StatusFile::apply_to_vm(Vm& vm) const {
  for (const StatusRecord& rec : records) {
    VarSlot slot;
    slot.var_type = rec.var_type;
    slot.scope = rec.scope;
    slot.dims = rec.dims;
    // The values are taken as read, with no check against the product of the dims.
    slot.data = rec.values;
    vm.global_slots.insert_or_assign(rec.name, std::move(slot));
  }
  for (const StatusReadRanges& s : read_ranges) {
    for (const auto& [first, last] : s.ranges) {
      // A reversed range is skipped, not swapped.
      if (last < first) continue;
      vm.read_positions.set_of_key(read_position_key(s.script)).insert_range(first, last);
    }
  }
}

}  // namespace brv::vm
