// decode_vsk_image: the container of layered images. It reads the classic header (or hands
// the XML header to its reader), checks the limits and the memory the decode will need, then
// decodes every layer's payloads, builds the layer images and composes each frame.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/try.h"
#include "brenvoria/formats/byte_reader.h"
#include "brenvoria/formats/vsk.h"
#include "version_digits.h"
#include "vsk_records.h"

namespace brv::formats {

namespace {

// Decodes a layered image in three passes. It checks the magic, then reads either the XML header
// (through read_vsk_xml_header) or the classic binary header with its frame and layer records. It
// checks the total memory the decode will need. Only then does it decode each layer's colour and
// alpha payloads into planes, turn them into RGBA layer images and compose each frame. Decoded
// planes of earlier frames and of the current frame are kept to the end, because block payloads
// may copy from them. Running out of memory anywhere in these passes is returned as an error.
constexpr std::string_view kLabel = "VSK";
// Caps on the first reservation only, so that a large declared count allocates nothing before its
// records are actually read. The vectors still grow past these caps when needed.
constexpr std::size_t kReserveFrames = 64;
constexpr std::size_t kReserveLayers = 32;
// The classic info block is copied into a zeroed buffer of this size. Fields beyond a shorter
// block read as zero, and bytes past this size are ignored.
constexpr std::size_t kInfoBlockRead = 40;

// Saturates instead of wrapping, so an oversized product or sum ends up above every limit instead
// of wrapping below it.
constexpr std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
constexpr std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Negative counts and sizes read as 0. For example, a frame count of -5 gives no frames.
std::uint32_t non_negative(std::int32_t v) noexcept { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }

// Reads an i32 count and skips that many 16-byte records. For example, 3 skips 48 bytes, and a
// count of 0 or less skips nothing.
std::expected<void, FormatError> skip_records(ByteReader& r) {
  std::int32_t n = 0;
  BRV_TRY_ASSIGN(n, r.read_i32());
  if (n > 0) {
    auto skipped = r.read_bytes(static_cast<std::size_t>(n) * 16);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
  }
  return {};
}

// Fields follow a version-dependent order: the alpha_on flag appears from version 101, one ignored
// byte after the name from 107, and the alpha payload (u32 length, then bytes) from 100. Before
// 101, alpha_on stays false, so a stored alpha payload is never decoded.
std::expected<VeskLayer, FormatError> read_layer(ByteReader& r, std::uint32_t version) {
  VeskLayer l;
  BRV_TRY_ASSIGN(l.left, r.read_i32());
  BRV_TRY_ASSIGN(l.top, r.read_i32());
  std::uint8_t visible = 0;
  BRV_TRY_ASSIGN(visible, r.read_u8());
  l.visible = visible != 0;
  BRV_TRY_ASSIGN(l.trans_color, r.read_i32());
  std::int32_t alpha = 0;
  BRV_TRY_ASSIGN(alpha, r.read_i32());
  // For example, a stored alpha of 300 becomes 255 and -4 becomes 0.
  l.alpha = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
  if (version >= 101) {
    std::uint8_t on = 0;
    BRV_TRY_ASSIGN(on, r.read_u8());
    l.alpha_on = on != 0;
  } else {
    l.alpha_on = false;
  }
  BRV_TRY_ASSIGN(l.name, r.read_string());
  if (version >= 107) {
    if (auto skipped = r.read_u8(); !skipped) return std::unexpected(std::move(skipped.error()));
  }
  std::uint32_t len = 0;
  BRV_TRY_ASSIGN(len, r.read_u32());
  BRV_TRY_ASSIGN(l.pixel_data, r.read_bytes(len));
  if (version >= 100) {
    BRV_TRY_ASSIGN(len, r.read_u32());
    BRV_TRY_ASSIGN(l.alpha_data, r.read_bytes(len));
  }
  return l;
}

// The layer count and the frame size are checked against their limits before any palette or layer
// is read, so an oversized frame fails before its records are read.
std::expected<VeskFrame, FormatError> read_frame(ByteReader& r, std::uint32_t version) {
  VeskFrame f;
  BRV_TRY_ASSIGN(f.name, r.read_string());
  BRV_TRY_ASSIGN(f.trans_color, r.read_i32());
  BRV_TRY_ASSIGN(f.delay, r.read_i32());
  BRV_TRY_ASSIGN(f.disposal, r.read_u8());
  {
    auto skipped = r.read_bytes(4);
    if (!skipped) return std::unexpected(std::move(skipped.error()));
  }
  std::int32_t raw = 0;
  BRV_TRY_ASSIGN(raw, r.read_i32());
  const std::uint32_t layer_count = non_negative(raw);
  if (layer_count > kVskMaxLayersPerFrame) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("layer_count {} exceeds limit", layer_count)));
  }
  BRV_TRY_ASSIGN(raw, r.read_i32());
  f.width = non_negative(raw);
  BRV_TRY_ASSIGN(raw, r.read_i32());
  f.height = non_negative(raw);
  if (f.width > kVskMaxFrameSide || f.height > kVskMaxFrameSide) {
    return std::unexpected(
        FormatError::invalid_data(kLabel, fmt::format("frame dimensions {}x{} exceed limit", f.width, f.height)));
  }
  BRV_TRY_ASSIGN(raw, r.read_i32());
  f.bpp = non_negative(raw);
  // Depths 1 to 8 carry 2^bpp palette entries of 4 bytes each. For example, bpp 4 gives 16 entries
  // and 64 bytes. The first three bytes of each entry are taken in reverse order, and the fourth
  // is dropped.
  if (f.bpp >= 1 && f.bpp <= 8) {
    const std::size_t entries = std::size_t{1} << f.bpp;
    std::span<const std::uint8_t> pal;
    BRV_TRY_ASSIGN(pal, r.read_bytes(entries * 4));
    f.palette.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) f.palette[i] = {pal[i * 4 + 2], pal[i * 4 + 1], pal[i * 4]};
  }
  f.layers.reserve(std::min<std::size_t>(layer_count, kReserveLayers));
  for (std::uint32_t i = 0; i < layer_count; ++i) {
    VeskLayer l;
    BRV_TRY_ASSIGN(l, read_layer(r, version));
    f.layers.push_back(std::move(l));
  }
  // From version 104, two counted record lists follow the layers and are skipped.
  if (version >= 104) {
    if (auto ok = skip_records(r); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = skip_records(r); !ok) return std::unexpected(std::move(ok.error()));
  }
  return f;
}

// After the 4-byte magic come three version digits, for example "103". Versions before 103 store a
// frame count, an ignored byte and, only in version 102, a background colour. From 103 on, an info
// block of a stated length holds the image size, depth, frame count, flags and block size at fixed
// offsets.
std::expected<VskXmlHeader, FormatError> read_classic_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 7) return std::unexpected(FormatError::unexpected_eof(kLabel));
  const auto digits = detail::read_version_digits(bytes.subspan(4, 3));
  if (!digits.utf8) return std::unexpected(FormatError::invalid_data(kLabel, "non-ASCII Vesk version digits"));
  if (!digits.number) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("invalid Vesk version '{}'", digits.text)));
  }
  // From here the reader needs the first i32 after the digits, at offsets 7 to 10.
  if (bytes.size() < 11) return std::unexpected(FormatError::unexpected_eof(kLabel));
  VskXmlHeader out;
  VeskHeader& h = out.header;
  h.version = *digits.number;
  h.xml_header = false;
  ByteReader r{bytes, kLabel, base::TextEncoding::ShiftJis, 7};
  std::int32_t first = 0;
  BRV_TRY_ASSIGN(first, r.read_i32());
  if (h.version < 103) {
    h.frame_count = non_negative(first);
    if (auto ignored = r.read_u8(); !ignored) return std::unexpected(std::move(ignored.error()));
    h.bg_color = 0;
    if (h.version == 102) { BRV_TRY_ASSIGN(h.bg_color, r.read_i32()); }
  } else {
    const std::uint32_t info_size = non_negative(first);
    std::span<const std::uint8_t> block;
    BRV_TRY_ASSIGN(block, r.read_bytes(info_size));
    std::uint8_t info[kInfoBlockRead] = {};
    std::memcpy(info, block.data(), std::min(block.size(), kInfoBlockRead));
    h.width = base::load_le32(info + 4);
    h.height = base::load_le32(info + 8);
    h.bpp = base::load_le32(info + 12);
    h.frame_count = base::load_le32(info + 16);
    // The randomized flag counts only from version 105. Likewise, not_fill_bg counts only from
    // version 106 and only when the block reaches its byte.
    h.randomized = h.version >= 105 && info[21] != 0;
    h.comp_type = info[22];
    h.bg_color = static_cast<std::int32_t>(base::load_le32(info + 24));
    h.block_width = static_cast<std::int32_t>(base::load_le32(info + 28));
    h.block_height = static_cast<std::int32_t>(base::load_le32(info + 32));
    h.not_fill_bg = h.version >= 106 && info_size >= 37 && info[36] != 0;
  }
  // The frame count is checked before any frame record is read.
  if (h.frame_count > kVskMaxFrames) {
    return std::unexpected(FormatError::invalid_data(kLabel, fmt::format("frame_count {} exceeds limit", h.frame_count)));
  }
  out.frames.reserve(std::min<std::size_t>(h.frame_count, kReserveFrames));
  for (std::uint64_t i = 0; i < h.frame_count; ++i) {
    VeskFrame f;
    BRV_TRY_ASSIGN(f, read_frame(r, h.version));
    out.frames.push_back(std::move(f));
  }
  return out;
}

// The plane limit of every layer, then the memory the whole decode will hold: every colour and
// alpha plane, layer image and composed frame stays alive to the end, as do the records.
std::expected<void, FormatError> check_memory(const std::vector<VeskFrame>& frames) {
  for (const auto& f : frames) {
    // This matches the per-plane check in decode_vsk_layer. For example, a 2000x2000 frame needs
    // 12,000,000 bytes. Frames without layers are exempt, since no plane is decoded for them.
    if (!f.layers.empty() && mul_sat(mul_sat(f.width, f.height), 3) > kVskMaxPlaneBytes) {
      return std::unexpected(
          FormatError::invalid_data(kLabel, fmt::format("pixel buffer size overflow for {}x{}", f.width, f.height)));
    }
  }
  std::uint64_t total = 0;
  for (const auto& f : frames) {
    const std::uint64_t pixels = mul_sat(f.width, f.height);
    total = add_sat(total, detail::kVskFrameRecordBytes + f.name.size() * 2 + f.palette.size() * sizeof(VskPaletteEntry));
    // For example, a 100x100 frame with two layers, one of them with alpha, needs 40,000 bytes
    // here plus 70,000 and 80,000 for its layers, besides the record bytes.
    total = add_sat(total, mul_sat(pixels, 4));  // composed frame
    for (const auto& l : f.layers) {
      total = add_sat(total, detail::kVskLayerRecordBytes + l.name.size() * 2);
      // colour plane and layer image, and the alpha plane when it will be decoded
      const bool alpha = l.alpha_on && !l.alpha_data.empty();
      // Per pixel, this counts 3 bytes of colour plane and 4 of RGBA layer image, plus 1 byte of
      // alpha plane.
      total = add_sat(total, mul_sat(pixels, alpha ? 8 : 7));
    }
  }
  if (total > kVskMaxDecodeBytes) {
    return std::unexpected(FormatError::invalid_data(
        kLabel, fmt::format("decoding needs {} bytes of memory, above the limit of {} bytes", total,
                            kVskMaxDecodeBytes)));
  }
  return {};
}

// The image size and depth come from the header, else from the first frame. With neither, they are
// 0x0 at 24 bpp.
std::expected<VeskImage, FormatError> decode_frames(const VeskHeader& header, const std::vector<VeskFrame>& frames,
                                                    std::optional<std::uint32_t> seed) {
  VeskImage out;
  out.xml_header = header.xml_header;
  out.bg_color = header.bg_color;
  out.comp_type = header.comp_type;
  out.width = header.width != 0 ? header.width : (frames.empty() ? 0 : frames.front().width);
  out.height = header.height != 0 ? header.height : (frames.empty() ? 0 : frames.front().height);
  out.bpp = header.bpp != 0 ? header.bpp : (frames.empty() ? 24 : frames.front().bpp);
  out.frames.reserve(frames.size());

  // Holds the decoded planes of completed frames, while current holds those of the frame in
  // progress. Both go to decode_vsk_layer so that block descriptors can copy from them. A layer is
  // added to current only after it is decoded, so it can reference only earlier layers.
  std::vector<std::vector<DecodedLayer>> finished;
  finished.reserve(frames.size());
  for (const auto& f : frames) {
    std::vector<DecodedLayer> current;
    current.reserve(f.layers.size());
    VeskFrameImage fi;
    fi.name = f.name;
    fi.width = f.width;
    fi.height = f.height;
    fi.bpp = f.bpp;
    fi.delay = f.delay;
    fi.trans_color = f.trans_color;
    fi.disposal = f.disposal;
    fi.layers.reserve(f.layers.size());
    for (const auto& l : f.layers) {
      DecodedLayer d;
      d.width = f.width;
      d.height = f.height;
      BRV_TRY_ASSIGN(d.colour, decode_vsk_layer(header, f, l.pixel_data, false, seed, finished, current));
      // Without this, d.alpha stays empty, and vsk_layer_image falls back to the colour key or to
      // full opacity.
      if (l.alpha_on && !l.alpha_data.empty()) {
        BRV_TRY_ASSIGN(d.alpha, decode_vsk_layer(header, f, l.alpha_data, true, seed, finished, current));
      }
      VeskLayerImage li;
      BRV_TRY_ASSIGN(li.image, vsk_layer_image(d.colour, d.alpha, l.trans_color, f.trans_color, f.width, f.height));
      li.name = l.name;
      li.left = l.left;
      li.top = l.top;
      li.trans_color = l.trans_color;
      li.visible = l.visible;
      li.alpha_on = l.alpha_on;
      li.alpha = l.alpha;
      fi.layers.push_back(std::move(li));
      current.push_back(std::move(d));
    }
    fi.image = compose_vsk_frame(f, header, fi.layers);
    out.frames.push_back(std::move(fi));
    finished.push_back(std::move(current));
  }
  return out;
}

}  // namespace

std::expected<VeskImage, FormatError> decode_vsk_image(std::span<const std::uint8_t> bytes,
                                                       std::optional<std::uint32_t> seed) {
  const auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  // "VeskX200" takes the XML path. Any other accepted magic goes to the classic reader.
  if (!starts("Vesk") && !starts("VSKX")) {
    return std::unexpected(FormatError::invalid_data(kLabel, "missing Vesk header magic"));
  }
  // The budget admits more than some devices can give: running out is an error, not an abort.
  try {
    VskXmlHeader parsed;
    if (starts("VeskX200")) {
      BRV_TRY_ASSIGN(parsed, read_vsk_xml_header(bytes));
    } else {
      BRV_TRY_ASSIGN(parsed, read_classic_header(bytes));
    }
    // Memory is checked after all records are parsed and before any payload is inflated or
    // decoded.
    if (auto ok = check_memory(parsed.frames); !ok) return std::unexpected(std::move(ok.error()));
    return decode_frames(parsed.header, parsed.frames, seed);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError::invalid_data(kLabel, "not enough memory to decode the image"));
  }
}

}  // namespace brv::formats
