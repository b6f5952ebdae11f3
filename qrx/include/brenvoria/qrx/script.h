// QrxScript: one compiled script file as read — version, flag byte, the per-kind property
// bitmaps and the commands — and its reader.
//
// File: version (u32, >= 103), flag byte, N and S (u32), N records of S bytes (record k is the
// property bitmap of command kind k; only the first 64 records and the first 22 bytes of each
// count), C (u32), then C commands ending exactly at the end of the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/qrx/command.h"
#include "brenvoria/qrx/reader.h"

namespace brv::qrx {

struct QrxScript {
  std::uint32_t version = 0;
  std::uint8_t flag_byte = 0;
  PropertyBitmaps property_bitmaps{};
  std::uint32_t bitmap_count = 0;  // N as stored
  std::uint32_t bitmap_size = 0;   // S as stored
  std::vector<Command> commands;
  bool operator==(const QrxScript&) const = default;
};

// Reads a whole file; `encoding` decodes its strings. No partial script on failure. With a
// record budget, a script that would expand into more records fails before building them.
[[nodiscard]] QrxResult<QrxScript> read_qrx_script(std::span<const std::uint8_t> bytes,
                                                   base::TextEncoding encoding,
                                                   std::optional<std::uint64_t> record_budget = std::nullopt);

}  // namespace brv::qrx
