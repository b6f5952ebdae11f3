// The Status-variables file ("save.dat"): the variables of scope Status and the record of read
// script positions, kept from one run of a game to the next, in the authoring tool's binary
// layout tagged "Status" and a three-digit version. Integers are little-endian; strings are a
// 32-bit byte length and CP932 bytes; floats are 80-bit extended.
//
// The reader reserves no more than fixed caps ahead of the data, so a damaged count ends in an
// error where the bytes run out. The writer always writes version 103 or above with the extra
// byte, the trailer marker 100 and no tables. The carried fields (texts A and B, numbers A and
// B, the extra byte) mean nothing to the engine; from_vm copies them from the file read at boot
// so that saving keeps what a foreign file held there.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/qrx/reader.h"
#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

class Vm;

struct StatusRecord {
  std::string name;
  std::uint8_t var_type = 1;  // VarType code
  std::uint8_t scope = 3;     // VarScope code: 3 Status, 1 AutoDelete, 0 Global
  std::vector<std::uint64_t> dims;
  std::vector<VmValue> values;
  bool operator==(const StatusRecord&) const = default;
};

// One script's read positions as inclusive (first, last) ranges.
struct StatusReadRanges {
  std::string script;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  bool operator==(const StatusReadRanges&) const = default;
};

struct StatusFile {
  std::uint32_t version = 103;
  std::vector<StatusRecord> records;
  std::vector<StatusReadRanges> read_ranges;
  // Carried as read, never interpreted: the two texts keep the file's bytes (not decoded), so a
  // file read and written again holds them byte for byte whatever code page they were in.
  base::Bytes text_a;
  std::uint32_t number_a = 0;
  std::uint32_t number_b = 0;
  base::Bytes text_b;
  std::optional<std::uint8_t> extra_byte;

  bool operator==(const StatusFile&) const = default;

  // Errors: ScriptParse wrapping UnexpectedEof for a short read; Serialization for the magic
  // "invalid STATUSSAVEDATA magic: {}", "non-UTF8 Status version" and "invalid Status version
  // '{}'".
  [[nodiscard]] static std::expected<StatusFile, VmError> parse(std::span<const std::uint8_t> bytes);
  [[nodiscard]] base::Bytes to_bytes() const;
  // The Status variables of the VM (in name order) and its read positions (in script order,
  // runs of consecutive positions as ranges); version 103 and the carried fields of `boot`, the
  // file read at boot, when there was one (extra byte 0 when it had none).
  [[nodiscard]] static StatusFile from_vm(const Vm& vm, const std::optional<StatusFile>& boot = std::nullopt);
  // Inserts each record as a global variable (a later record of the same name wins) and marks
  // each range as read, one interval per range.
  void apply_to_vm(Vm& vm) const;
};

// One record at the reader's position; none for a record with an empty name.
[[nodiscard]] std::expected<std::optional<StatusRecord>, VmError> read_status_record(qrx::QrxReader& reader);

// Appends the text as CP932 bytes (unencodable characters as "&#N;") after its byte length.
void write_cp932_string(base::Bytes& out, std::string_view text);

}  // namespace brv::vm
