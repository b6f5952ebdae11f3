// Preview-menu files (".nuq"): a binary form starting with "BrenPrevMenu" and an XML form
// (any other file), both read into the same PrevMenuFile.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "brenvoria/base/text_encoding.h"
#include "brenvoria/formats/error.h"

namespace brv::formats {

// One item of a preview menu; the field order is the order snapshots write them in.
struct PrevMenuItem {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t prev_left = 0;
  std::int32_t prev_top = 0;
  std::string path;
  std::uint8_t cap_mask = 0;
  std::int32_t cap_mask_level = 0;  // always 128 from the binary form
  std::string name;
  std::int32_t group = 0;
  std::string in_image_path;
  std::string out_image_path;
  std::string settle_image_path;
  std::string dis_image_path;
  std::string dis_in_image_path;
  std::string dis_out_image_path;
  std::string in_prev_path;
  std::string out_prev_path;
  std::string settle_prev_path;
  std::string dis_in_prev_path;
  std::string dis_out_prev_path;
  std::string cursor_path;
  std::string down_image_path;
  std::string down_in_image_path;
  std::string down_out_image_path;
  std::string down_in_prev_path;
  std::string down_out_prev_path;
  std::string down_on_prev_path;
  std::string down_off_prev_path;
  bool down_on_prev_repeat = false;   // XML form only
  bool down_off_prev_repeat = false;  // XML form only

  friend bool operator==(const PrevMenuItem&, const PrevMenuItem&) = default;
};

struct PrevMenuFile {
  std::string bg_file;  // always empty from the binary form
  std::vector<PrevMenuItem> items;
  std::uint32_t version = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PrevMenuFile&, const PrevMenuFile&) = default;
};

// Reads a whole preview-menu file; `encoding` is the code page of its texts (a byte-order
// mark of the XML form overrides it). Errors are labelled "NUQ".
[[nodiscard]] std::expected<PrevMenuFile, FormatError> read_nuq_prev_menu(std::span<const std::uint8_t> bytes,
                                                                         base::TextEncoding encoding);

}  // namespace brv::formats
