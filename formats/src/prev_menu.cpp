// Reader of preview-menu files, binary and XML.
#include "brenvoria/formats/prev_menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/try.h"
#include "brenvoria/formats/byte_reader.h"
#include "brenvoria/formats/xml.h"
#include "version_digits.h"

namespace brv::formats {

namespace {

// Format label attached to every error this reader returns.
constexpr std::string_view kLabel = "NUQ";
// A file whose first 12 bytes are exactly these is binary, and its three version characters follow
// at bytes 12 to 14.
constexpr std::string_view kMagic = "BrenPrevMenu";

// Binary item counts above this are refused (as is any count above the bytes left): a menu
// shows a screenful of thumbnails, so 65,536 items is far beyond any real file, while the
// count of a corrupt header cannot make the reader loop over millions of empty items.
constexpr std::uint32_t kMaxPrevMenuItems = 65536;
// Caps the up-front reservation, so a large but accepted count does not allocate before any item
// has been read.
constexpr std::size_t kReserveItems = 256;
// The binary layout has no mask-level field, so every binary item gets this value.
constexpr std::int32_t kBinaryCapMaskLevel = 128;

// Binary layout: magic, three version characters, then width, height and item count as u32 from
// offset 15, then the items. Fewer than 15 bytes cannot hold the version, so they are reported as
// a truncated file.
std::expected<PrevMenuFile, FormatError> read_binary(std::span<const std::uint8_t> bytes,
                                                     base::TextEncoding encoding) {
  if (bytes.size() <= 14) return std::unexpected(FormatError::unexpected_eof(kLabel));
  const auto digits = detail::read_version_digits(bytes.subspan(12, 3));
  if (!digits.utf8) return std::unexpected(FormatError::invalid_data(kLabel, "non-ASCII BrenPrevMenu version"));
  if (!digits.number) {
    return std::unexpected(
        FormatError::invalid_data(kLabel, fmt::format("invalid BrenPrevMenu version '{}'", digits.text)));
  }
  const std::uint32_t v = *digits.number;
  PrevMenuFile out;
  out.version = v;
  ByteReader r{bytes, kLabel, encoding, 15};
  BRV_TRY_ASSIGN(out.width, r.read_u32());
  BRV_TRY_ASSIGN(out.height, r.read_u32());
  std::uint32_t count = 0;
  BRV_TRY_ASSIGN(count, r.read_u32());
  // Each item needs far more than one byte, so a count above the bytes left cannot be satisfied.
  // Refusing it here stops a corrupt header before the loop starts.
  if (count > kMaxPrevMenuItems || count > r.remaining()) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("unreasonable item_count {}", count)));
  }
  out.items.reserve(std::min<std::size_t>(count, kReserveItems));
  // Fields are read in one fixed order, and the version adds fields at set places. For example,
  // version 102 reads dis_image_path after settle_image_path and the two dis prev paths after
  // settle_prev_path, but not the dis in/out image paths, which need 103. Changing this order or
  // these thresholds changes which files parse.
  for (std::uint32_t i = 0; i < count; ++i) {
    PrevMenuItem it;
    BRV_TRY_ASSIGN(it.left, r.read_i32());
    BRV_TRY_ASSIGN(it.top, r.read_i32());
    BRV_TRY_ASSIGN(it.path, r.read_string());
    BRV_TRY_ASSIGN(it.cap_mask, r.read_u8());
    BRV_TRY_ASSIGN(it.name, r.read_string());
    BRV_TRY_ASSIGN(it.in_image_path, r.read_string());
    BRV_TRY_ASSIGN(it.out_image_path, r.read_string());
    BRV_TRY_ASSIGN(it.settle_image_path, r.read_string());
    if (v >= 101) { BRV_TRY_ASSIGN(it.dis_image_path, r.read_string()); }
    if (v >= 103) {
      BRV_TRY_ASSIGN(it.dis_in_image_path, r.read_string());
      BRV_TRY_ASSIGN(it.dis_out_image_path, r.read_string());
    }
    BRV_TRY_ASSIGN(it.in_prev_path, r.read_string());
    BRV_TRY_ASSIGN(it.out_prev_path, r.read_string());
    BRV_TRY_ASSIGN(it.settle_prev_path, r.read_string());
    if (v >= 102) {
      BRV_TRY_ASSIGN(it.dis_in_prev_path, r.read_string());
      BRV_TRY_ASSIGN(it.dis_out_prev_path, r.read_string());
    }
    BRV_TRY_ASSIGN(it.prev_left, r.read_i32());
    BRV_TRY_ASSIGN(it.prev_top, r.read_i32());
    BRV_TRY_ASSIGN(it.cursor_path, r.read_string());
    if (v >= 104) {
      BRV_TRY_ASSIGN(it.down_image_path, r.read_string());
      BRV_TRY_ASSIGN(it.down_in_image_path, r.read_string());
      BRV_TRY_ASSIGN(it.down_out_image_path, r.read_string());
      BRV_TRY_ASSIGN(it.down_in_prev_path, r.read_string());
      BRV_TRY_ASSIGN(it.down_out_prev_path, r.read_string());
      BRV_TRY_ASSIGN(it.group, r.read_i32());
    }
    if (v >= 105) { BRV_TRY_ASSIGN(it.down_on_prev_path, r.read_string()); }
    if (v >= 106) { BRV_TRY_ASSIGN(it.down_off_prev_path, r.read_string()); }
    it.cap_mask_level = kBinaryCapMaskLevel;
    out.items.push_back(std::move(it));
  }
  return out;
}

// Stores the text of an element inside an item; false when the name is no item field.
bool store_item_field(PrevMenuItem& it, std::string_view element, std::string text) {
  struct TextField {
    std::string_view name;
    std::string PrevMenuItem::*field;
  };
  static constexpr TextField kTextFields[] = {
      {"Path", &PrevMenuItem::path},
      {"Name", &PrevMenuItem::name},
      {"InImagePath", &PrevMenuItem::in_image_path},
      {"OutImagePath", &PrevMenuItem::out_image_path},
      {"SettleImagePath", &PrevMenuItem::settle_image_path},
      {"DisImagePath", &PrevMenuItem::dis_image_path},
      {"DisInImagePath", &PrevMenuItem::dis_in_image_path},
      {"DisOutImagePath", &PrevMenuItem::dis_out_image_path},
      {"InPrevPath", &PrevMenuItem::in_prev_path},
      {"OutPrevPath", &PrevMenuItem::out_prev_path},
      {"SettlePrevPath", &PrevMenuItem::settle_prev_path},
      {"DisInPrevPath", &PrevMenuItem::dis_in_prev_path},
      {"DisOutPrevPath", &PrevMenuItem::dis_out_prev_path},
      {"CursorPath", &PrevMenuItem::cursor_path},
      {"DownImagePath", &PrevMenuItem::down_image_path},
      {"DownInImagePath", &PrevMenuItem::down_in_image_path},
      {"DownOutImagePath", &PrevMenuItem::down_out_image_path},
      {"DownInPrevPath", &PrevMenuItem::down_in_prev_path},
      {"DownOutPrevPath", &PrevMenuItem::down_out_prev_path},
      {"DownOnPrevPath", &PrevMenuItem::down_on_prev_path},
      {"DownOffPrevPath", &PrevMenuItem::down_off_prev_path},
  };
  struct IntField {
    std::string_view name;
    std::int32_t PrevMenuItem::*field;
  };
  static constexpr IntField kIntFields[] = {
      {"Left", &PrevMenuItem::left},
      {"Top", &PrevMenuItem::top},
      {"PrevLeft", &PrevMenuItem::prev_left},
      {"PrevTop", &PrevMenuItem::prev_top},
      {"CapMaskLevel", &PrevMenuItem::cap_mask_level},
      {"Group", &PrevMenuItem::group},
  };
  // Returning on the first match means each name must appear once across the tables.
  for (const auto& f : kTextFields) {
    if (f.name == element) {
      it.*f.field = std::move(text);
      return true;
    }
  }
  for (const auto& f : kIntFields) {
    if (f.name == element) {
      // Text that parse_decimal rejects stores 0 rather than failing the read.
      it.*f.field = base::parse_decimal<std::int32_t>(text).value_or(0);
      return true;
    }
  }
  if (element == "CapMask") {
    it.cap_mask = base::parse_decimal<std::uint8_t>(text).value_or(0);
    return true;
  }
  if (element == "DownOnPrevRepeat") {
    // Any text other than exactly "0" counts as true, so "false" or " 0" sets the flag.
    it.down_on_prev_repeat = text != "0";
    return true;
  }
  if (element == "DownOffPrevRepeat") {
    it.down_off_prev_repeat = text != "0";
    return true;
  }
  // read_xml ignores this result, so an unknown element inside an item is simply skipped.
  return false;
}

// Decodes the whole file with `encoding` before tokenizing. The version is 200 unless a top-level
// Version element gives one.
std::expected<PrevMenuFile, FormatError> read_xml(std::span<const std::uint8_t> bytes, base::TextEncoding encoding) {
  const std::string doc =
      base::decode_with_encoding(std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()}, encoding);
  PrevMenuFile out;
  out.version = 200;
  std::string current;  // the name of the last start tag; it outlives the element's end tag
  std::optional<PrevMenuItem> item;
  XmlTokenizer tokenizer{doc};
  while (true) {
    auto ev = tokenizer.next();
    // Any tokenizer error ends the read with an XML error and no partial result.
    if (!ev) return std::unexpected(FormatError::xml(kLabel, ev.error().message()));
    switch (ev->kind) {
      case XmlEventKind::End:
        return out;  // an item still open is dropped
      case XmlEventKind::StartTag:
        current = std::move(ev->name);
        if (current == "Item") item.emplace();  // an outer item still open is dropped
        break;
      case XmlEventKind::EndTag:
        // An Item end tag with no item open is ignored.
        if (ev->name == "Item" && item) {
          out.items.push_back(std::move(*item));
          item.reset();
        }
        break;
      // An empty tag neither opens an item nor changes `current`, so `<Item/>` adds nothing and an
      // empty field element keeps the field's default.
      case XmlEventKind::EmptyTag:
        break;
      case XmlEventKind::Text:
        // While an item is open, all text goes to the item and never to the top-level fields.
        if (item) {
          store_item_field(*item, current, std::move(ev->text));
        } else if (current == "Version") {
          // Unparsable top-level numbers fall back to 200 for the version and 0 for the width and
          // height.
          out.version = base::parse_decimal<std::uint32_t>(ev->text).value_or(200);
        } else if (current == "Width") {
          out.width = base::parse_decimal<std::uint32_t>(ev->text).value_or(0);
        } else if (current == "Height") {
          out.height = base::parse_decimal<std::uint32_t>(ev->text).value_or(0);
        } else if (current == "BGFile") {
          out.bg_file = std::move(ev->text);
        }
        break;
    }
  }
}

}  // namespace

// Empty input is a truncated file. Otherwise only bytes starting with the full magic go to the
// binary reader, and everything else, including files shorter than the magic, is read as XML.
std::expected<PrevMenuFile, FormatError> read_nuq_prev_menu(std::span<const std::uint8_t> bytes,
                                                           base::TextEncoding encoding) {
  if (bytes.empty()) return std::unexpected(FormatError::unexpected_eof(kLabel));
  // The head is at most 12 bytes long, so a shorter file can never equal the magic.
  const std::string_view head{reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kMagic.size())};
  if (head == kMagic) return read_binary(bytes, encoding);
  return read_xml(bytes, encoding);
}

}  // namespace brv::formats
