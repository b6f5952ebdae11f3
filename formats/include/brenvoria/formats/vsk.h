// Reader of Vesk layered images (".vsk"): the classic binary header in all its versions, the
// XML header ("VeskX200"), the layer payloads (zlib, raw or JPEG; whole rows or blocks that may
// reuse blocks of earlier layers; optionally in a seeded scrambled order) and the composition
// of every frame from its layers.
//
// Memory: all frame and layer records come before any payload is decoded, so the reader adds up
// what the decode will hold (every colour and alpha plane, every layer image, every composed
// frame and the records themselves; nothing decoded is dropped before the end, because later
// layers may copy blocks from any earlier one) and refuses a file whose total passes
// kVskMaxDecodeBytes before touching a payload. The per-plane limit (kVskMaxPlaneBytes) and
// the classic header's count and size limits are checked first, so their errors come out
// unchanged.
//
// Payload inflate keeps only the bytes the layout can read and inflates the rest of the stream
// into a scratch buffer, counting, so the size-limit and corrupt-stream errors still come out
// for the whole stream while memory stays bounded by the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/formats/error.h"
#include "brenvoria/formats/image_buffer.h"

namespace brv::formats {

// The multiplier of the scrambled block and row order (vsk_block_order). Files scrambled by
// other tools open only when they used the same constant; the fixture writer includes this
// header so that its files and ours agree.
inline constexpr std::uint32_t kVskBlockOrderMultiplier = 69069;

// Caps of this reader alone. Bytes one layered image may hold while it is decoded (planes,
// layer images, composed frames, records): 1.5 GiB keeps real files (30 full-HD frames of two
// alpha layers need about 1.25 GB), while a small file declaring hundreds of gigabytes fails
// before any payload.
inline constexpr std::uint64_t kVskMaxDecodeBytes = 1536ull * 1024 * 1024;

// Largest decoded plane and largest inflated payload or XML document: 128 MiB holds a
// 16,384-pixel-square plane of one byte per pixel or a full-HD plane many times over, while a
// small deflate bomb stops here.
inline constexpr std::uint64_t kVskMaxPlaneBytes = 134'217'728;
inline constexpr std::uint64_t kVskMaxInflatedBytes = 134'217'728;

// Limits of the classic header (the XML header applies only the plane limit and the budget):
// real files hold tens of frames of a few layers each on a screen-sized canvas, so counts and
// sides past these are corrupt, and they fail before anything is allocated for them.
inline constexpr std::uint64_t kVskMaxFrames = 4096;
inline constexpr std::uint64_t kVskMaxLayersPerFrame = 512;
inline constexpr std::uint32_t kVskMaxFrameSide = 16384;

struct VskPaletteEntry {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const VskPaletteEntry&, const VskPaletteEntry&) = default;
};

struct VeskHeader {
  std::uint32_t version = 0;  // 200 for the XML header
  bool xml_header = false;
  std::uint64_t frame_count = 0;
  std::uint32_t width = 0;   // 0: the first frame's
  std::uint32_t height = 0;  // 0: the first frame's
  std::uint32_t bpp = 0;     // 0: the first frame's
  std::int32_t bg_color = 0;  // 0x00BBGGRR, negative = none
  std::int32_t block_width = 0;
  std::int32_t block_height = 0;
  bool randomized = false;
  bool not_fill_bg = false;
  std::uint8_t comp_type = 0;  // 0 zlib, 2 JPEG colour with zlib alpha, others raw
};

// A layer's settings and its payloads, which are views into the file's bytes.
struct VeskLayer {
  std::string name;
  std::int32_t left = 0;
  std::int32_t top = 0;
  bool visible = true;
  std::int32_t trans_color = -1;
  std::uint8_t alpha = 255;
  bool alpha_on = false;
  std::span<const std::uint8_t> pixel_data;
  std::span<const std::uint8_t> alpha_data;
};

struct VeskFrame {
  std::string name;
  std::int32_t trans_color = -1;
  std::int32_t delay = 0;
  std::uint8_t disposal = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;
  std::vector<VskPaletteEntry> palette;
  std::vector<VeskLayer> layers;  // bottom first
};

struct VeskLayerImage {
  std::string name;
  Rgba8888Image image;  // the frame's size
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t trans_color = -1;
  bool visible = true;
  bool alpha_on = false;
  std::uint8_t alpha = 255;
};

struct VeskFrameImage {
  std::string name;
  std::vector<VeskLayerImage> layers;
  Rgba8888Image image;  // the composed frame
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;
  std::int32_t delay = 0;
  std::int32_t trans_color = -1;
  std::uint8_t disposal = 0;
};

struct VeskImage {
  std::vector<VeskFrameImage> frames;
  bool xml_header = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 24;
  std::int32_t bg_color = 0;
  std::uint8_t comp_type = 0;
};

// The planes of one decoded layer, kept so that later layers can copy blocks from them.
struct DecodedLayer {
  std::vector<std::uint8_t> colour;  // width * height * 3, r g b
  std::vector<std::uint8_t> alpha;   // width * height, or empty
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The whole file to a VeskImage; `seed` is the project's vsk_seed when a project is loaded.
[[nodiscard]] std::expected<VeskImage, FormatError> decode_vsk_image(std::span<const std::uint8_t> bytes,
                                                                    std::optional<std::uint32_t> seed);

// A zlib stream (with its header) inflated whole, at most kVskMaxInflatedBytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(
    std::string_view label, std::span<const std::uint8_t> bytes);
// The same checks over the whole stream, but only the first `keep` bytes of the output are
// returned; the rest is inflated into scratch memory and counted.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FormatError> inflate_with_limit(
    std::string_view label, std::span<const std::uint8_t> bytes, std::uint64_t keep);

struct VskXmlHeader {
  VeskHeader header;
  std::vector<VeskFrame> frames;
};
// The header and frame records of a file that starts with "VeskX200", payloads included.
[[nodiscard]] std::expected<VskXmlHeader, FormatError> read_vsk_xml_header(std::span<const std::uint8_t> bytes);
// Hexadecimal palette text (pairs blue, green, red) for a depth of 1 to 8 bits.
[[nodiscard]] std::vector<VskPaletteEntry> parse_vsk_xml_palette(std::string_view text, std::uint32_t bpp);
// Two characters as a hexadecimal byte 0..255 (an optional leading "+"), else none.
[[nodiscard]] std::optional<std::uint8_t> parse_hex_byte(std::string_view two);

// One payload of a layer to its plane (colour: w * h * 3 bytes r g b; alpha: w * h bytes).
// `finished` holds the decoded layers of the earlier frames, `current` those of the earlier
// layers of this frame.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FormatError> decode_vsk_layer(
    const VeskHeader& header, const VeskFrame& frame, std::span<const std::uint8_t> payload, bool is_alpha,
    std::optional<std::uint32_t> seed, std::span<const std::vector<DecodedLayer>> finished,
    std::span<const DecodedLayer> current);

// One stored row of `count` pixels converted into the plane from pixel `first` on.
[[nodiscard]] std::expected<void, FormatError> convert_vsk_rows(std::span<const std::uint8_t> row, std::size_t count,
                                                                std::uint32_t depth, bool is_alpha,
                                                                std::span<const VskPaletteEntry> palette,
                                                                std::span<std::uint8_t> plane, std::size_t first);

[[nodiscard]] std::expected<std::uint32_t, FormatError> check_vsk_seed(std::optional<std::uint32_t> seed);

// The scrambled order: a permutation of 0 .. count - 1 drawn from a shrinking list with the
// state s = seed + s * kVskBlockOrderMultiplier. Computed with an order-statistic tree, so it
// takes O(count log count).
[[nodiscard]] std::vector<std::uint32_t> vsk_block_order(std::uint32_t count, std::uint32_t seed);

// A layer's RGBA image from its planes: its alpha plane when that holds w * h bytes, else the
// colour key (the layer's, else the frame's; low 24 bits) when there is one, else opaque.
[[nodiscard]] std::expected<Rgba8888Image, FormatError> vsk_layer_image(std::span<const std::uint8_t> colour,
                                                                        std::span<const std::uint8_t> alpha,
                                                                        std::int32_t layer_trans_color,
                                                                        std::int32_t frame_trans_color,
                                                                        std::uint32_t width, std::uint32_t height);

// The frame's layers composed bottom first onto a transparent or background-filled canvas.
[[nodiscard]] Rgba8888Image compose_vsk_frame(const VeskFrame& frame, const VeskHeader& header,
                                              std::span<const VeskLayerImage> layers);

}  // namespace brv::formats
