// Motion (".dwn", magic "BrenMotion") and cinema (".dyr", magic "BrenCinema") files: the
// header with its version-gated fields and the first record of the entry list. The runtime
// takes the canvas size and background colour from the result; the rest is kept as read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "brenvoria/formats/error.h"

namespace brv::formats {

enum class AnimationKind : std::uint8_t { Cinema, Motion };

struct AnimationEntry {
  std::uint8_t mode = 0;      // min(mode_raw, 8)
  std::uint8_t mode_raw = 0;  // the low 7 bits of the stored mode byte
  std::int32_t value_1 = 0;
  std::int32_t area_a = 0;  // area values are doubled (saturating) in files before version 107
  std::int32_t area_b = 0;
  std::int32_t area_c = 0;
  std::int32_t area_d = 0;
  std::int32_t value_6 = 0;
  bool flag_1 = false;
  bool flag_2 = false;
  std::uint8_t tail_byte = 0;
  std::string name;  // version 113 on; empty before

  friend bool operator==(const AnimationEntry&, const AnimationEntry&) = default;
};

struct AnimationFile {
  AnimationKind kind = AnimationKind::Motion;
  std::uint32_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bg_color = 0;  // 0x00BBGGRR; the top bit set means no colour
  std::uint8_t option_byte = 0;
  std::uint32_t value_e = 0;
  std::uint32_t value_f = 0;
  std::int32_t value_g = 0;
  std::uint32_t entry_count = 0;
  std::optional<AnimationEntry> first_entry;
  std::uint64_t byte_length = 0;

  friend bool operator==(const AnimationFile&, const AnimationFile&) = default;
};

// Errors are labelled "DWN/DYR". The entry count is not bounded (only the first entry is
// read, and nothing is allocated from the count).
[[nodiscard]] std::expected<AnimationFile, FormatError> read_dwn_dyr_animation(std::span<const std::uint8_t> bytes);

}  // namespace brv::formats
