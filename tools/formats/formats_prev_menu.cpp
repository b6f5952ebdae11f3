// Fixture writer for preview-menu files.
#include "brenvoria/tools/formats_prev_menu.h"

#include <algorithm>
#include <fmt/format.h>

#include "brenvoria/tools/formats_bytes.h"

namespace brv::tools {

// Writes a fixed magic, a three-digit version tag, the header and one record per item; every
// string is length-prefixed, and fields join the record as the version rises.
std::vector<std::uint8_t> write_nuq_binary(const NuqFixture& f) {
  FormatsByteWriter w;
  const std::uint32_t v = f.version;
  w.raw("BrenPrevMenu").raw(f.version_text.empty() ? fmt::format("{:03}", v) : f.version_text);
  // item_count defaults to items.size() but can be set to any value; the loop still writes every
  // item, so header count and records can disagree.
  w.u32(f.width).u32(f.height).u32(f.item_count.value_or(static_cast<std::uint32_t>(f.items.size())));
  for (const auto& it : f.items) {
    w.i32(it.left).i32(it.top).str(it.path).u8(it.cap_mask).str(it.name);
    w.str(it.in_image_path).str(it.out_image_path).str(it.settle_image_path);
    // Gates are cumulative: at version 103 an item gains dis_image_path, the two disabled image
    // paths and, since 102 is below 103, the two disabled preview paths.
    if (v >= 101) w.str(it.dis_image_path);
    if (v >= 103) w.str(it.dis_in_image_path).str(it.dis_out_image_path);
    w.str(it.in_prev_path).str(it.out_prev_path).str(it.settle_prev_path);
    if (v >= 102) w.str(it.dis_in_prev_path).str(it.dis_out_prev_path);
    w.i32(it.prev_left).i32(it.prev_top).str(it.cursor_path);
    // Version 104 adds five down-state paths and the group; 105 and 106 each add one more path.
    if (v >= 104) {
      w.str(it.down_image_path).str(it.down_in_image_path).str(it.down_out_image_path);
      w.str(it.down_in_prev_path).str(it.down_out_prev_path).i32(it.group);
    }
    if (v >= 105) w.str(it.down_on_prev_path);
    if (v >= 106) w.str(it.down_off_prev_path);
  }
  return w.take();
}

namespace {

// Replaces the five XML special characters with entities; every other byte passes through, so
// UTF-8 text stays intact.
std::string escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes one element with escaped text: name "Left" and text "12" give <Left>12</Left>; the name
// itself is not escaped.
void element(std::string& out, std::string_view name, std::string_view text) {
  out += fmt::format("<{}>{}</{}>", name, escape(text), name);
}

}  // namespace

// Unlike the binary writer, the XML form writes every item field whatever the version, and
// includes bg_file and cap_mask_level, which the binary layout lacks.
std::vector<std::uint8_t> write_nuq_xml(const NuqFixture& f, NuqXmlEncoding encoding) {
  const bool utf16 = encoding == NuqXmlEncoding::Utf16LeBom || encoding == NuqXmlEncoding::Utf16BeBom;
  // The declaration names the encoding the bytes are finally given, so it is chosen from the same
  // enum value the switch below converts with.
  std::string doc = fmt::format("<?xml version=\"1.0\" encoding=\"{}\"?>\n<PrevMenu>\n", utf16 ? "utf-16" : "utf-8");
  element(doc, "Version", std::to_string(f.version));
  element(doc, "Width", std::to_string(f.width));
  element(doc, "Height", std::to_string(f.height));
  element(doc, "BGFile", f.bg_file);
  // Each item sits on one line indented by two spaces; numbers are written in decimal by
  // std::to_string.
  doc += "\n<Items>\n";
  for (const auto& it : f.items) {
    doc += "  <Item>";
    element(doc, "Left", std::to_string(it.left));
    element(doc, "Top", std::to_string(it.top));
    element(doc, "PrevLeft", std::to_string(it.prev_left));
    element(doc, "PrevTop", std::to_string(it.prev_top));
    element(doc, "Path", it.path);
    element(doc, "CapMask", std::to_string(it.cap_mask));
    element(doc, "CapMaskLevel", std::to_string(it.cap_mask_level));
    element(doc, "Name", it.name);
    element(doc, "Group", std::to_string(it.group));
    element(doc, "InImagePath", it.in_image_path);
    element(doc, "OutImagePath", it.out_image_path);
    element(doc, "SettleImagePath", it.settle_image_path);
    element(doc, "DisImagePath", it.dis_image_path);
    element(doc, "DisInImagePath", it.dis_in_image_path);
    element(doc, "DisOutImagePath", it.dis_out_image_path);
    element(doc, "InPrevPath", it.in_prev_path);
    element(doc, "OutPrevPath", it.out_prev_path);
    element(doc, "SettlePrevPath", it.settle_prev_path);
    element(doc, "DisInPrevPath", it.dis_in_prev_path);
    element(doc, "DisOutPrevPath", it.dis_out_prev_path);
    element(doc, "CursorPath", it.cursor_path);
    element(doc, "DownImagePath", it.down_image_path);
    element(doc, "DownInImagePath", it.down_in_image_path);
    element(doc, "DownOutImagePath", it.down_out_image_path);
    element(doc, "DownInPrevPath", it.down_in_prev_path);
    element(doc, "DownOutPrevPath", it.down_out_prev_path);
    element(doc, "DownOnPrevPath", it.down_on_prev_path);
    element(doc, "DownOffPrevPath", it.down_off_prev_path);
    // Booleans become "1" or "0".
    element(doc, "DownOnPrevRepeat", it.down_on_prev_repeat ? "1" : "0");
    element(doc, "DownOffPrevRepeat", it.down_off_prev_repeat ? "1" : "0");
    doc += "</Item>\n";
  }
  doc += "</Items>\n</PrevMenu>\n";
  // The text is built as UTF-8; each case only prefixes a byte order mark or re-encodes it.
  switch (encoding) {
    case NuqXmlEncoding::Utf8: return {doc.begin(), doc.end()};
    case NuqXmlEncoding::Utf8Bom: {
      // Sized once and filled in place: growing a three-byte vector trips a false
      // -Warray-bounds in g++ 12's optimised builds.
      std::vector<std::uint8_t> out(doc.size() + 3);
      // Result is EF BB BF followed by the document bytes from offset 3.
      out[0] = 0xEF;
      out[1] = 0xBB;
      out[2] = 0xBF;
      std::copy(doc.begin(), doc.end(), out.begin() + 3);
      return out;
    }
    // utf16_bytes re-encodes the whole document, declaration included, after a BOM in the
    // requested order.
    case NuqXmlEncoding::Utf16LeBom: return utf16_bytes(doc, Utf16Order::Le, true);
    case NuqXmlEncoding::Utf16BeBom: return utf16_bytes(doc, Utf16Order::Be, true);
  }
  // Reached for an encoding value no case handles, giving an empty result.
  return {};
}

}  // namespace brv::tools
