// Fixture writer for preview-menu files (".nuq"), binary and XML. The binary form writes the
// fields its version has, in the record order the reader expects; the XML form writes every
// field as an element of an "Item", escaped, in UTF-8 or UTF-16 with a byte-order mark.
// Test-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brv::tools {

struct NuqFixtureItem {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t prev_left = 0;
  std::int32_t prev_top = 0;
  std::string path;
  std::uint8_t cap_mask = 0;
  std::int32_t cap_mask_level = 0;  // XML only
  std::string name;
  std::int32_t group = 0;  // binary: version 104 on
  std::string in_image_path;
  std::string out_image_path;
  std::string settle_image_path;
  std::string dis_image_path;      // binary: version 101 on
  std::string dis_in_image_path;   // binary: version 103 on
  std::string dis_out_image_path;  // binary: version 103 on
  std::string in_prev_path;
  std::string out_prev_path;
  std::string settle_prev_path;
  std::string dis_in_prev_path;   // binary: version 102 on
  std::string dis_out_prev_path;  // binary: version 102 on
  std::string cursor_path;
  std::string down_image_path;      // binary: version 104 on (the five down strings)
  std::string down_in_image_path;
  std::string down_out_image_path;
  std::string down_in_prev_path;
  std::string down_out_prev_path;
  std::string down_on_prev_path;   // binary: version 105 on
  std::string down_off_prev_path;  // binary: version 106 on
  bool down_on_prev_repeat = false;   // XML only
  bool down_off_prev_repeat = false;  // XML only
};

struct NuqFixture {
  std::uint32_t version = 106;
  std::string version_text;  // binary: written instead of the three digits of `version` when set
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> item_count;  // binary: written instead of items.size() when set
  std::vector<NuqFixtureItem> items;
  std::string bg_file;  // XML only
};

// Binary form; strings are written as their raw bytes.
[[nodiscard]] std::vector<std::uint8_t> write_nuq_binary(const NuqFixture& fixture);

enum class NuqXmlEncoding : std::uint8_t { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom };
// XML form; strings must be UTF-8 and are escaped.
[[nodiscard]] std::vector<std::uint8_t> write_nuq_xml(const NuqFixture& fixture, NuqXmlEncoding encoding);

}  // namespace brv::tools
