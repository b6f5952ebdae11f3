// Fixture writer for layered images (".vsk"): the classic header in every version (below 100,
// 100 to 107, 108 and above) and the XML header, row and block layouts, plain and scrambled
// orders, zlib, raw and JPEG payloads, every bit depth, and blocks that reuse blocks of the
// same plane or of earlier layers. It also composes the frames it writes by its own rules, so
// tests compare the reader against an independent picture. Test-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/formats/vsk.h"

namespace brv::tools {

struct VskFixtureLayer {
  std::string name;  // classic: raw bytes; XML: UTF-8
  std::int32_t left = 0;
  std::int32_t top = 0;
  bool visible = true;
  std::int32_t trans_color = -1;
  std::int32_t alpha = 255;  // stored as given (the reader clamps to 0..255)
  bool alpha_on = false;
  // One stored value per pixel of the frame: a palette index at 1, 4 and 8 bits, the 16-bit
  // word at 15 and 16 bits, r | g << 8 | b << 16 at 24 and 32 bits.
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> alpha_plane;  // w * h bytes, or empty for no alpha payload
  // Written verbatim instead of the encoded payloads when set.
  std::optional<std::vector<std::uint8_t>> raw_pixel_payload;
  std::optional<std::vector<std::uint8_t>> raw_alpha_payload;
};

struct VskFixtureFrame {
  std::string name;
  std::int32_t trans_color = -1;
  std::int32_t delay = 0;
  std::uint8_t disposal = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 24;
  std::vector<formats::VskPaletteEntry> palette;  // classic: padded with black to 2^bpp entries
  std::vector<VskFixtureLayer> layers;
};

struct VskFixture {
  bool xml = false;
  std::uint32_t version = 107;      // classic only
  std::uint32_t info_size = 40;     // classic, version 103 on
  std::uint32_t width = 0;          // header size and depth (classic from 103, XML "Frames")
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;
  std::int32_t bg_color = -1;       // classic 102 on, XML
  std::uint8_t comp_type = 0;       // classic 103 on, XML
  std::int32_t block_width = 0;     // classic 103 on, XML
  std::int32_t block_height = 0;
  bool randomized = false;          // classic 105 on, XML; scrambles with `seed`
  bool not_fill_bg = false;         // classic 106 on with an info block of 37 bytes or more, XML
  std::uint32_t seed = 0;
  bool raw_old_payloads = false;    // versions up to 102: store uncompressed rows
  bool reuse_blocks = false;        // block layout: reference equal blocks instead of storing them
  int zlib_level = 6;
  int jpeg_quality = 95;
  std::vector<VskFixtureFrame> frames;
};

[[nodiscard]] std::vector<std::uint8_t> write_vsk(const VskFixture& fixture);

// What the reader should produce, by the writer's own rules.
// The colour plane (r, g, b per pixel) of a layer; for JPEG payloads, the decoded JPEG.
[[nodiscard]] std::vector<std::uint8_t> vsk_fixture_colour(const VskFixture& fixture, std::size_t frame,
                                                           std::size_t layer);
// The composed frame as RGBA bytes.
[[nodiscard]] std::vector<std::uint8_t> vsk_fixture_compose(const VskFixture& fixture, std::size_t frame);

// The list-removal form of the scrambled order, O(n^2): the reference for the reader's tree.
[[nodiscard]] std::vector<std::uint32_t> vsk_naive_block_order(std::uint32_t count, std::uint32_t seed);

// A zlib stream of the bytes.
[[nodiscard]] std::vector<std::uint8_t> vsk_zlib(const std::vector<std::uint8_t>& bytes, int level = 6);

}  // namespace brv::tools
