// The XML header of layered images ("VeskX200"): a zlib-compressed document of frames and
// layers, followed by each layer's two payload blobs.
//
// Records are bounded while the document is read: the records held so far count against the
// layered-image budget, and once the layers of the kept frames need more blob bytes (at least 8
// each) than follow the document, the file can only end in a short read, so further frames and
// layers are counted but not stored; the short read is reported when the document has been
// read to its end without an XML error.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/byte_reader.h"
#include "brenvoria/formats/vsk.h"
#include "brenvoria/formats/xml.h"
#include "vsk_records.h"

namespace brv::formats {

namespace {

// Names the format in short-read, XML and blob-read errors; kDocLabel is passed to
// inflate_with_limit instead, so the inflated document can be told apart.
constexpr std::string_view kLabel = "VeskX200";
constexpr std::string_view kDocLabel = "VeskX200-XML";

// A value that does not parse as a decimal T yields the caller's fallback, so a malformed
// attribute never fails the header; for example, Bpp="x" on <Frames> gives 24.
template <typename T>
T number_or(const std::string& value, T fallback) {
  return base::parse_decimal<T>(value).value_or(fallback);
}

// Any text other than exactly "0" counts as true, including an empty value or "false".
bool flag(const std::string& value) { return value != "0"; }

// Unknown attribute names are ignored. Because the tokenizer keeps only the first of repeated
// names, each field is set at most once per <Frames> tag.
void frames_attributes(const XmlEvent& ev, VeskHeader& h) {
  for (const auto& a : ev.attributes) {
    if (a.name == "Bpp") h.bpp = number_or<std::uint32_t>(a.value, 24);
    else if (a.name == "Count") h.frame_count = number_or<std::uint64_t>(a.value, 0);
    else if (a.name == "Width") h.width = number_or<std::uint32_t>(a.value, 0);
    else if (a.name == "Height") h.height = number_or<std::uint32_t>(a.value, 0);
    else if (a.name == "BGColor") h.bg_color = number_or<std::int32_t>(a.value, -1);
    else if (a.name == "CompType") h.comp_type = number_or<std::uint8_t>(a.value, 0);
    else if (a.name == "NotFillBG") h.not_fill_bg = flag(a.value);
    else if (a.name == "BlockWidth") h.block_width = number_or<std::int32_t>(a.value, 0);
    else if (a.name == "BlockHeight") h.block_height = number_or<std::int32_t>(a.value, 0);
    else if (a.name == "Randomized") h.randomized = flag(a.value);
  }
}

// Each frame inherits the header's width, height and bpp as they stand when the frame opens, so
// only a <Frames> tag read before it passes its values down.
VeskFrame begin_frame(const XmlEvent& ev, const VeskHeader& h) {
  VeskFrame f;
  f.width = h.width;
  f.height = h.height;
  f.bpp = h.bpp;
  for (const auto& a : ev.attributes) {
    if (a.name == "Name") f.name = a.value;
    else if (a.name == "Delay") f.delay = number_or<std::int32_t>(a.value, 0);
    else if (a.name == "Disposal") f.disposal = number_or<std::uint8_t>(a.value, 0);
    else if (a.name == "TransColor") f.trans_color = number_or<std::int32_t>(a.value, -1);
  }
  return f;
}

// Fallbacks are the frame's current values, so an unparsable Width keeps the inherited one. RGB is
// parsed with whatever f.bpp holds when the tokenizer reaches it, so a Bpp written after RGB in
// the same tag does not apply to that palette.
void layers_attributes(const XmlEvent& ev, VeskFrame& f) {
  for (const auto& a : ev.attributes) {
    if (a.name == "Bpp") f.bpp = number_or<std::uint32_t>(a.value, f.bpp);
    else if (a.name == "Width") f.width = number_or<std::uint32_t>(a.value, f.width);
    else if (a.name == "Height") f.height = number_or<std::uint32_t>(a.value, f.height);
    else if (a.name == "RGB") f.palette = parse_vsk_xml_palette(a.value, f.bpp);
  }
}

VeskLayer layer_of(const XmlEvent& ev) {
  VeskLayer l;
  for (const auto& a : ev.attributes) {
    if (a.name == "Left") l.left = number_or<std::int32_t>(a.value, 0);
    else if (a.name == "Top") l.top = number_or<std::int32_t>(a.value, 0);
    else if (a.name == "Name") l.name = a.value;
    else if (a.name == "Alpha") {
      // Alpha is clamped rather than truncated, so "300" gives 255 and "-5" gives 0. A missing or
      // unparsable value means 255.
      const auto v = base::parse_decimal<std::int32_t>(a.value);
      l.alpha = v ? static_cast<std::uint8_t>(std::clamp(*v, 0, 255)) : 255;
    } else if (a.name == "AlphaOn") l.alpha_on = flag(a.value);
    else if (a.name == "Visible") l.visible = flag(a.value);
    else if (a.name == "TransColor") l.trans_color = number_or<std::int32_t>(a.value, -1);
  }
  return l;
}

}  // namespace

// Reads the hex digits of the piece as one number; one leading '+' is dropped. For example, "3F"
// gives 63 and "+F" gives 15, while "+" alone or "g1" gives nothing.
std::optional<std::uint8_t> parse_hex_byte(std::string_view two) {
  // The palette scan steps two bytes at a time, so a piece can split a multibyte character; such a
  // piece is rejected here.
  if (!base::is_valid_utf8(two)) return std::nullopt;
  if (!two.empty() && two.front() == '+') two.remove_prefix(1);
  if (two.empty()) return std::nullopt;
  unsigned v = 0;
  for (const char c : two) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + digit;
  }
  return static_cast<std::uint8_t>(v);
}

// Collects 3 bytes per entry for 2^bpp entries. Pairs that fail to parse are skipped rather than
// ending the scan, so the bytes come from the valid pairs in order. For example, bpp 1 needs 6
// bytes, or 12 good hex digits.
std::vector<VskPaletteEntry> parse_vsk_xml_palette(std::string_view text, std::uint32_t bpp) {
  // Only 1 to 8 bpp is paletted, which also keeps 1 << bpp at 256 entries or fewer.
  if (bpp < 1 || bpp > 8) return {};
  const std::size_t entries = std::size_t{1} << bpp;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries * 3);
  for (std::size_t i = 0; i + 2 <= text.size() && bytes.size() < entries * 3; i += 2) {
    if (const auto b = parse_hex_byte(text.substr(i, 2))) bytes.push_back(*b);
  }
  // Too few valid bytes gives an empty palette rather than a partial one.
  if (bytes.size() < entries * 3) return {};
  std::vector<VskPaletteEntry> out(entries);
  // Each stored triple is read in reverse into an entry, so hex "0A0B0C" becomes the entry {0x0C,
  // 0x0B, 0x0A}.
  for (std::size_t i = 0; i < entries; ++i) out[i] = {bytes[i * 3 + 2], bytes[i * 3 + 1], bytes[i * 3]};
  return out;
}

std::expected<VskXmlHeader, FormatError> read_vsk_xml_header(std::span<const std::uint8_t> bytes) {
  // Bytes 8 to 11 hold the little-endian size of the compressed document, which starts at byte 12.
  // The first 8 bytes are not examined here.
  if (bytes.size() < 12) return std::unexpected(FormatError::unexpected_eof(kLabel));
  const std::uint64_t doc_size = bytes[8] | (static_cast<std::uint32_t>(bytes[9]) << 8) |
                                 (static_cast<std::uint32_t>(bytes[10]) << 16) |
                                 (static_cast<std::uint32_t>(bytes[11]) << 24);
  // doc_size is at most 2^32 - 1 in a 64-bit value, so 12 + doc_size cannot wrap.
  if (12 + doc_size > bytes.size()) return std::unexpected(FormatError::unexpected_eof(kLabel));
  std::vector<std::uint8_t> doc;
  BRV_TRY_ASSIGN(doc, inflate_with_limit(kDocLabel, bytes.subspan(12, static_cast<std::size_t>(doc_size))));
  // Invalid UTF-8 in the inflated document is replaced rather than rejected. The inflated buffer
  // is then released, because only the string is used from here on.
  const std::string text = base::utf8_lossy(std::string_view{reinterpret_cast<const char*>(doc.data()), doc.size()});
  doc = {};

  VskXmlHeader out;
  VeskHeader& h = out.header;
  h.version = 200;
  h.xml_header = true;
  h.bpp = 24;
  h.bg_color = -1;

  // Every byte after the document is blob space. Each stored layer needs at least two 4-byte
  // lengths, hence the division by 8: 100 blob bytes allow at most 12 layers across all kept
  // frames.
  const std::uint64_t blob_bytes = bytes.size() - 12 - doc_size;
  std::uint64_t kept_layers = 0;  // layers of the frames kept so far
  std::uint64_t records = 0;      // record memory held
  bool blobs_short = false;       // the kept layers already need more blob bytes than there are
  std::optional<VeskFrame> open;
  std::uint64_t open_layers = 0;  // layers of the open frame, stored or not
  bool collecting = false;
  std::string collected;

  const auto over_budget = [&] {
    return FormatError::invalid_data(
        "VSK", fmt::format("layered image records exceed the memory limit of {} bytes",
                           kVskMaxDecodeBytes));
  };
  // Called at </Frame>, and at the end for a frame left open. Once blobs_short is set it stays
  // set, so no later frame is stored. The frame's layers count toward kept_layers even when they
  // were not stored, and its name is charged at twice its byte length.
  const auto close_frame = [&]() -> std::expected<void, FormatError> {
    kept_layers += open_layers;
    if (kept_layers > blob_bytes / 8) blobs_short = true;
    if (!blobs_short) {
      records += detail::kVskFrameRecordBytes + open->name.size() * 2;
      if (records > kVskMaxDecodeBytes) return std::unexpected(over_budget());
      out.frames.push_back(std::move(*open));
    }
    open.reset();
    open_layers = 0;
    return {};
  };

  XmlTokenizer tok{text};
  for (;;) {
    auto got = tok.next();
    if (!got) return std::unexpected(FormatError::xml(kLabel, got.error().message()));
    const XmlEvent& ev = *got;
    // An End event stops the loop. A frame still open at that point is closed as if </Frame> had
    // come.
    if (ev.kind == XmlEventKind::End) {
      if (open) {
        if (auto ok = close_frame(); !ok) return std::unexpected(std::move(ok.error()));
      }
      break;
    }
    switch (ev.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag: {
        const bool start = ev.kind == XmlEventKind::StartTag;
        // Frames, Frame, Layers and RGB act only as start tags, while Layer acts as either a start
        // or an empty tag. Layers and Layer are ignored outside an open frame.
        if (ev.name == "Frames" && start) {
          frames_attributes(ev, h);
        } else if (ev.name == "Frame" && start) {
          open = begin_frame(ev, h);
          open_layers = 0;
        } else if (ev.name == "Layers" && start && open) {
          layers_attributes(ev, *open);
        } else if (ev.name == "Layer" && open) {
          ++open_layers;
          // Layers past what the blobs can hold are counted only: a frame holding them can
          // only end in a short read, and a frame discarded later needs them no more.
          if (!blobs_short && kept_layers + open_layers <= blob_bytes / 8) {
            VeskLayer l = layer_of(ev);
            // The charge is checked before the push, so a layer that would pass kVskMaxDecodeBytes
            // is never stored.
            records += detail::kVskLayerRecordBytes + l.name.size() * 2;
            if (records > kVskMaxDecodeBytes) return std::unexpected(over_budget());
            open->layers.push_back(std::move(l));
          }
        } else if (ev.name == "RGB" && start) {
          collecting = true;
          collected.clear();
        }
        break;
      }
      case XmlEventKind::Text:
        if (collecting) collected += ev.text;
        break;
      case XmlEventKind::EndTag:
        if (ev.name == "RGB") {
          collecting = false;
          if (open) {
            // Uses the open frame's bpp at this point. An empty result keeps any palette already
            // set from an RGB attribute.
            auto pal = parse_vsk_xml_palette(collected, open->bpp);
            if (!pal.empty()) open->palette = std::move(pal);
          }
        } else if (ev.name == "Frame" && open) {
          if (auto ok = close_frame(); !ok) return std::unexpected(std::move(ok.error()));
        }
        break;
      case XmlEventKind::End:
        break;
    }
  }
  // Checked only after the document has been read without an XML error, so an XML error is
  // reported in preference to the short read.
  if (blobs_short) return std::unexpected(FormatError::unexpected_eof(kLabel));

  // Blobs follow the document in document order. For each stored layer come a u32 length and that
  // many pixel bytes, then a u32 length and that many alpha bytes. Any read past the end fails the
  // whole header.
  ByteReader r{bytes, kLabel, base::TextEncoding::ShiftJis, static_cast<std::size_t>(12 + doc_size)};
  for (auto& f : out.frames) {
    for (auto& l : f.layers) {
      std::uint32_t n = 0;
      BRV_TRY_ASSIGN(n, r.read_u32());
      BRV_TRY_ASSIGN(l.pixel_data, r.read_bytes(n));
      BRV_TRY_ASSIGN(n, r.read_u32());
      BRV_TRY_ASSIGN(l.alpha_data, r.read_bytes(n));
    }
  }
  return out;
}

}  // namespace brv::formats
