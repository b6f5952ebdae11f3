// Layered images: random round trips through the fixture writer for every header version,
// layout, order, compression and depth; the scrambled order against the list-removal form;
// row conversions, colour keys and composition; the XML header's rules; every error text; and
// the memory budget against hostile headers.
#include "brenvoria/formats/vsk.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/tools/formats_bytes.h"
#include "brenvoria/tools/formats_vsk.h"

namespace brv::formats {
namespace {

using base::Bytes;
using tools::VskFixture;
using tools::VskFixtureFrame;
using tools::VskFixtureLayer;

constexpr std::uint32_t kSeed = 0x1234567;

std::uint32_t random_value(std::mt19937& rng, std::uint32_t bpp) {
  switch (bpp) {
    case 1: return rng() & 1u;
    case 4: return rng() & 15u;
    case 8: return rng() & 255u;
    case 15: return rng() & 0x7FFFu;
    case 16: return rng() & 0xFFFFu;
    default: return rng() & 0xFFFFFFu;
  }
}

// A frame of random layers: random values (with runs, so blocks repeat), positions, opacities,
// keys and alpha planes.
VskFixtureFrame random_frame(std::mt19937& rng, std::uint32_t w, std::uint32_t h, std::uint32_t bpp, int layers,
                             bool smooth) {
  VskFixtureFrame fr;
  fr.name = fmt::format("frame{}", rng() % 100);
  fr.width = w;
  fr.height = h;
  fr.bpp = bpp;
  fr.delay = static_cast<std::int32_t>(rng() % 200);
  fr.disposal = static_cast<std::uint8_t>(rng() % 3);
  if (bpp <= 8) {
    // One entry more than fits, to show that only 2^bpp entries are stored.
    for (std::size_t i = 0; i < (std::size_t{1} << bpp); ++i) {
      fr.palette.push_back({static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                            static_cast<std::uint8_t>(rng())});
    }
  }
  for (int li = 0; li < layers; ++li) {
    VskFixtureLayer l;
    l.name = fmt::format("layer{}", li);
    l.left = li == 0 ? 0 : static_cast<std::int32_t>(rng() % 9) - 4;
    l.top = li == 0 ? 0 : static_cast<std::int32_t>(rng() % 9) - 4;
    l.visible = rng() % 5 != 0;
    l.alpha = li == 0 ? 255 : static_cast<std::int32_t>(rng() % 300);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::uint32_t v = random_value(rng, bpp);
    for (std::size_t i = 0; i < n; ++i) {
      if (!smooth || rng() % 6 == 0) v = random_value(rng, bpp);
      l.pixels.push_back(v);
    }
    switch (rng() % 3) {
      case 0:
        l.alpha_on = true;
        for (std::size_t i = 0; i < n; ++i) l.alpha_plane.push_back(static_cast<std::uint8_t>(smooth ? (i / 7) * 37 : rng()));
        break;
      case 1:
        l.trans_color = bpp > 8 || l.pixels.empty() ? -1 : 0;
        if (!l.pixels.empty()) {
          // Key the colour of the first pixel, so some pixels match.
          const std::uint32_t idx = l.pixels[0];
          if (bpp <= 8) {
            const auto& e = fr.palette[idx];
            l.trans_color = e.r | e.g << 8 | e.b << 16;
          }
        }
        break;
      default:
        break;
    }
    fr.layers.push_back(std::move(l));
  }
  return fr;
}

struct Combo {
  bool xml;
  std::uint32_t version;
  bool blocks;
  bool randomized;
  std::uint8_t comp;
  std::uint32_t bpp;
  bool reuse;
};

std::string describe(const Combo& c) {
  return fmt::format("{} v{} blocks={} rand={} comp={} bpp={} reuse={}", c.xml ? "xml" : "classic", c.version,
                     c.blocks, c.randomized, c.comp, c.bpp, c.reuse);
}

void expect_round_trip(const VskFixture& fx, const std::string& what) {
  const Bytes file = tools::write_vsk(fx);
  const auto got = decode_vsk_image(file, fx.seed == 0 ? std::nullopt : std::optional<std::uint32_t>{fx.seed});
  ASSERT_TRUE(got.has_value()) << what << ": " << got.error().message();
  ASSERT_EQ(got->frames.size(), fx.frames.size()) << what;
  for (std::size_t fi = 0; fi < fx.frames.size(); ++fi) {
    const auto& ff = fx.frames[fi];
    const auto& gf = got->frames[fi];
    EXPECT_EQ(gf.name, ff.name) << what;
    EXPECT_EQ(gf.delay, ff.delay) << what;
    EXPECT_EQ(gf.disposal, ff.disposal) << what;
    ASSERT_EQ(gf.layers.size(), ff.layers.size()) << what;
    for (std::size_t li = 0; li < ff.layers.size(); ++li) {
      EXPECT_EQ(gf.layers[li].name, ff.layers[li].name) << what;
      EXPECT_EQ(gf.layers[li].left, ff.layers[li].left) << what;
      EXPECT_EQ(gf.layers[li].alpha, std::clamp(ff.layers[li].alpha, 0, 255)) << what;
      // The colour of every layer, through its RGBA image.
      const Bytes colour = tools::vsk_fixture_colour(fx, fi, li);
      const auto& img = gf.layers[li].image.data;
      ASSERT_EQ(img.size() / 4, colour.size() / 3) << what;
      for (std::size_t i = 0; i < colour.size() / 3; ++i) {
        if (img[i * 4] != colour[i * 3] || img[i * 4 + 1] != colour[i * 3 + 1] || img[i * 4 + 2] != colour[i * 3 + 2]) {
          ADD_FAILURE() << what << ": frame " << fi << " layer " << li << " pixel " << i;
          break;
        }
      }
    }
    EXPECT_EQ(gf.image.width, ff.width) << what;
    EXPECT_EQ(gf.image.height, ff.height) << what;
    EXPECT_TRUE(gf.image.data == tools::vsk_fixture_compose(fx, fi)) << what << ": frame " << fi << " composition";
  }
}

TEST(VskRoundTrip, EveryVersionLayoutOrderCompressionAndDepth) {
  std::vector<Combo> combos;
  const std::uint32_t depths[] = {1, 4, 8, 15, 16, 24, 32};
  for (const std::uint32_t v : {99u, 100u, 101u, 102u}) {
    for (const auto bpp : depths) combos.push_back({false, v, false, false, 0, bpp, false});
  }
  for (const bool xml : {false, true}) {
    for (const std::uint32_t v : xml ? std::vector<std::uint32_t>{200} : std::vector<std::uint32_t>{103, 104, 105, 106, 107, 108, 112}) {
      for (const bool blocks : {false, true}) {
        for (const bool randomized : {false, true}) {
          if (randomized && !xml && v < 105) continue;
          for (const std::uint8_t comp : {0, 1, 2}) {
            for (const auto bpp : depths) {
              if (comp == 2 && bpp != 24) continue;  // the JPEG colour replaces the stored depth
              combos.push_back({xml, v, blocks, randomized, comp, bpp, blocks && comp != 2});
            }
          }
        }
      }
    }
  }
  std::mt19937 rng{7};
  for (const auto& c : combos) {
    VskFixture fx;
    fx.xml = c.xml;
    fx.version = c.version;
    fx.comp_type = c.comp;
    fx.randomized = c.randomized;
    fx.seed = c.randomized ? kSeed : 0;
    fx.reuse_blocks = c.reuse;
    fx.bg_color = rng() % 2 == 0 ? -1 : 0x00336699;
    fx.raw_old_payloads = c.version == 101;
    if (c.blocks) {
      fx.block_width = 8;
      fx.block_height = 5;
    }
    const bool smooth = c.reuse;
    fx.frames.push_back(random_frame(rng, 23, 17, c.bpp, 3, smooth));
    fx.frames.push_back(random_frame(rng, 23, 17, c.bpp, 2, smooth));
    if (c.reuse) {
      // Copies of earlier layers, so that blocks refer to them.
      fx.frames[0].layers[1].pixels = fx.frames[0].layers[0].pixels;
      // A flat top half: blocks of the same plane repeat.
      std::fill_n(fx.frames[0].layers[2].pixels.begin(), 23 * 10, fx.frames[0].layers[2].pixels[0]);
      fx.frames[1].layers[0].pixels = fx.frames[0].layers[2].pixels;
      fx.frames[1].palette = fx.frames[0].palette;
    }
    expect_round_trip(fx, describe(c));
    if (c.reuse) {
      // Reused blocks make the file smaller than storing every block.
      VskFixture plain = fx;
      plain.reuse_blocks = false;
      EXPECT_LT(tools::write_vsk(fx).size(), tools::write_vsk(plain).size()) << describe(c);
    }
  }
}

TEST(VskRoundTrip, HeaderFieldsAndFillRuleByVersion) {
  std::mt19937 rng{3};
  // A half-covering opaque layer over the background: the fill shows on the right half unless
  // the version or the info block size drops not_fill_bg, bg_color or alpha_on.
  for (const std::uint32_t v : {100u, 101u, 102u, 103u, 105u, 106u, 107u}) {
    for (const std::uint32_t info : {8u, 36u, 37u, 40u, 64u}) {
      for (const bool not_fill : {false, true}) {
        VskFixture fx;
        fx.version = v;
        fx.info_size = info;
        fx.bg_color = 0x000000FF;
        fx.not_fill_bg = not_fill;
        fx.width = info >= 8 ? 10 : 0;
        VskFixtureFrame fr = random_frame(rng, 10, 4, 24, 1, false);
        fr.layers[0].alpha_plane.clear();
        fr.layers[0].alpha_on = false;
        fr.layers[0].trans_color = -1;
        fr.layers[0].left = 5;
        fx.frames.push_back(fr);
        if (v >= 103 && info < 20) {
          // The frame count lies in the cut part of the block: no frames at all.
          const auto got = decode_vsk_image(tools::write_vsk(fx), std::nullopt);
          ASSERT_TRUE(got.has_value()) << got.error().message();
          EXPECT_TRUE(got->frames.empty());
          EXPECT_EQ(got->width, 10u);
          continue;
        }
        expect_round_trip(fx, fmt::format("v{} info={} not_fill={}", v, info, not_fill));
      }
    }
  }
}

TEST(VskBlockOrder, TreeEqualsListRemoval) {
  for (std::uint32_t n = 0; n <= 300; ++n) {
    for (const std::uint32_t seed : {1u, 7u, 0xFFFFFFFFu, kSeed}) {
      ASSERT_EQ(vsk_block_order(n, seed), tools::vsk_naive_block_order(n, seed)) << n << " " << seed;
    }
  }
  for (const std::uint32_t n : {511u, 512u, 513u, 1024u, 1999u, 4096u, 4999u, 5000u}) {
    for (const std::uint32_t seed : {3u, 0x9E3779B9u}) {
      ASSERT_EQ(vsk_block_order(n, seed), tools::vsk_naive_block_order(n, seed)) << n << " " << seed;
    }
  }
  EXPECT_EQ(vsk_block_order(1, 12345), std::vector<std::uint32_t>{0});
}

TEST(VskLayerRows, ConversionsOfEveryDepth) {
  const std::vector<VskPaletteEntry> bw = {{0, 0, 0}, {255, 255, 255}};
  struct Case {
    std::uint32_t depth;
    Bytes row;
    std::size_t count;
    Bytes want;
  };
  const Case cases[] = {
      {15, {0xFF, 0x7F, 0x21, 0x04}, 2, {255, 255, 255, 8, 8, 8}},
      {16, {0x00, 0xF8, 0xE0, 0x07}, 2, {255, 0, 0, 0, 255, 0}},
      {1, {0x80}, 2, {255, 255, 255, 0, 0, 0}},
      {4, {0x10}, 2, {255, 255, 255, 0, 0, 0}},
      {8, {1, 9}, 2, {255, 255, 255, 0, 0, 0}},  // index 9 is past the palette: black
      {24, {1, 2, 3}, 1, {3, 2, 1}},
      {32, {1, 2, 3, 4}, 1, {3, 2, 1}},
  };
  for (const auto& c : cases) {
    Bytes plane(c.count * 3);
    ASSERT_TRUE(convert_vsk_rows(c.row, c.count, c.depth, false, bw, plane, 0).has_value()) << c.depth;
    EXPECT_EQ(plane, c.want) << c.depth;
  }
  Bytes plane(6);
  EXPECT_EQ(convert_vsk_rows(Bytes{1, 2}, 1, 24, false, bw, plane, 0).error(), FormatError::unexpected_eof("VSK 24bpp row"));
  EXPECT_EQ(convert_vsk_rows(Bytes(6), 2, 24, false, bw, plane, 1).error(), FormatError::unexpected_eof("VSK output row bounds"));
  EXPECT_EQ(convert_vsk_rows(Bytes(6), 2, 8, true, bw, plane, 5).error(), FormatError::unexpected_eof("VSK alpha row"));
  EXPECT_EQ(convert_vsk_rows(Bytes(6), 1, 12, false, bw, plane, 0).error(), FormatError::unsupported("VSK bpp=12"));
}

VeskHeader header_v(std::uint32_t version) {
  VeskHeader h;
  h.version = version;
  return h;
}

VeskFrame frame_of(std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
  VeskFrame f;
  f.width = w;
  f.height = h;
  f.bpp = bpp;
  return f;
}

TEST(VskLayerPayloads, RawInflatedAndJpegRules) {
  // Version 100: a payload of exactly row size x height is raw; any other length is inflated.
  const Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const auto got = decode_vsk_layer(header_v(100), frame_of(3, 1, 24), raw, false, std::nullopt, {}, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
  const auto bad = decode_vsk_layer(header_v(100), frame_of(3, 1, 24), Bytes{1, 2, 3}, false, std::nullopt, {}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, FormatError::Kind::Zlib);
  EXPECT_EQ(bad.error().label, "VSK-blob");

  // A JPEG smaller than the frame: its bytes in order from the start, zeros after.
  VskFixture fx;
  fx.version = 107;
  fx.comp_type = 2;
  VskFixtureFrame small;
  small.width = 8;
  small.height = 8;
  small.layers.push_back({});
  small.layers[0].pixels.assign(64, 0x204080);
  fx.frames.push_back(small);
  const Bytes file = tools::write_vsk(fx);
  // The payload of the only layer: after the 51-byte header, 33 bytes of frame record and 23
  // bytes of layer fields comes its u32 length.
  const std::size_t at = 51 + 33 + 23;
  const std::uint32_t len = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
  const Bytes jpeg(file.begin() + at + 4, file.begin() + at + 4 + len);
  const Bytes decoded = tools::vsk_fixture_colour(fx, 0, 0);
  VeskHeader h = header_v(107);
  h.comp_type = 2;
  const auto wide = decode_vsk_layer(h, frame_of(10, 8, 24), jpeg, false, std::nullopt, {}, {});
  ASSERT_TRUE(wide.has_value()) << wide.error().message();
  Bytes want(10 * 8 * 3, 0);
  std::copy(decoded.begin(), decoded.end(), want.begin());
  EXPECT_EQ(*wide, want);
  const auto exact = decode_vsk_layer(h, frame_of(8, 8, 24), jpeg, false, std::nullopt, {}, {});
  EXPECT_EQ(exact.value(), decoded);
  const auto broken = decode_vsk_layer(h, frame_of(8, 8, 24), Bytes{1, 2, 3}, false, std::nullopt, {}, {});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, FormatError::Kind::Image);
}

TEST(VskLayerPayloads, BlockReferences) {
  VeskHeader h = header_v(107);
  h.block_width = 2;
  h.block_height = 1;
  h.comp_type = 1;  // raw
  const VeskFrame f = frame_of(4, 1, 8);
  // Two blocks; the first refers to frame 0 layer 0, which is not decoded yet.
  tools::FormatsByteWriter w;
  w.i32(0).i32(0).i32(-1).i32(0).u8(1).u8(2);
  auto got = decode_vsk_layer(h, f, w.bytes(), true, std::nullopt, {}, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "invalid VSK data: invalid block reference frame=0, layer=0");
  // With a first layer decoded, its block is copied.
  DecodedLayer first{.colour = {}, .alpha = {10, 20, 30, 40}, .width = 4, .height = 1};
  got = decode_vsk_layer(h, f, w.bytes(), true, std::nullopt, {}, std::span<const DecodedLayer>(&first, 1));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, (Bytes{10, 20, 1, 2}));
  // (-2, 0) in block 1 copies block 0 of the same plane; (-2, 1) in block 0 copies block 1,
  // which is still zero at that moment.
  tools::FormatsByteWriter s;
  s.i32(-1).i32(0).i32(-2).i32(0).u8(5).u8(6);
  got = decode_vsk_layer(h, f, s.bytes(), true, std::nullopt, {}, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Bytes{5, 6, 5, 6}));
  tools::FormatsByteWriter later;
  later.i32(-2).i32(1).i32(-1).i32(0).u8(5).u8(6);
  got = decode_vsk_layer(h, f, later.bytes(), true, std::nullopt, {}, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Bytes{0, 0, 5, 6}));
  tools::FormatsByteWriter odd;
  odd.i32(-3).i32(0).i32(-1).i32(0);
  EXPECT_EQ(decode_vsk_layer(h, f, odd.bytes(), true, std::nullopt, {}, {}).error().message(),
            "invalid VSK data: unsupported block descriptor src_frame=-3");
  EXPECT_EQ(decode_vsk_layer(h, f, Bytes(15), true, std::nullopt, {}, {}).error(),
            FormatError::unexpected_eof("VSK block descriptors"));
  tools::FormatsByteWriter short_pixels;
  short_pixels.i32(-1).i32(0).i32(-1).i32(0).u8(1).u8(2).u8(3);
  EXPECT_EQ(decode_vsk_layer(h, f, short_pixels.bytes(), true, std::nullopt, {}, {}).error(),
            FormatError::unexpected_eof("VSK block pixel payload"));
  // A 25 x 15 frame in 10 x 10 blocks: 3 x 2 blocks, the last ones 5 pixels wide and high.
  VeskHeader h10 = header_v(107);
  h10.block_width = 10;
  h10.block_height = 10;
  h10.comp_type = 1;
  tools::FormatsByteWriter big;
  for (int i = 0; i < 6; ++i) big.i32(-1).i32(0);
  const std::size_t pixels = 10 * 10 + 10 * 10 + 5 * 10 + 10 * 5 + 10 * 5 + 5 * 5;
  for (std::size_t i = 0; i < pixels; ++i) big.u8(static_cast<std::uint8_t>(i));
  got = decode_vsk_layer(h10, frame_of(25, 15, 8), big.bytes(), true, std::nullopt, {}, {});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ((*got)[24 + 14 * 25], static_cast<std::uint8_t>(pixels - 1));
}

TEST(VskComposition, ColourKeysAndBlending) {
  // Key rules: layer key, else frame key; only the low 24 bits count; a wrong-length alpha
  // plane is ignored.
  const Bytes colour = {255, 0, 255, 0, 0, 0, 1, 2, 3};
  auto img = vsk_layer_image(colour, {}, 0x00FF00FF, -1, 3, 1).value();
  EXPECT_EQ(img.data, (Bytes{255, 0, 255, 0, 0, 0, 0, 255, 1, 2, 3, 255}));
  img = vsk_layer_image(colour, {}, -1, 0, 3, 1).value();
  EXPECT_EQ(img.data[7], 0);
  img = vsk_layer_image(colour, {}, 1 << 24, -1, 3, 1).value();
  EXPECT_EQ(img.data[7], 0);
  img = vsk_layer_image(colour, Bytes{9, 9}, 0, -1, 3, 1).value();
  EXPECT_EQ(img.data[7], 0);
  img = vsk_layer_image(colour, Bytes{9, 8, 7}, 0, -1, 3, 1).value();
  EXPECT_EQ(img.data[7], 8);

  // Blending: (255, 0, 0, 128) over (0, 0, 255, 255) at opacity 255 gives (128, 0, 127, 255);
  // alpha 255 at opacity 128 over nothing gives alpha 128; alpha 1 at opacity 127 is skipped.
  VeskFrame f = frame_of(3, 1, 24);
  VeskHeader h;
  h.bg_color = -1;
  VeskLayerImage under{.name = "", .image = Rgba8888Image::from_vec(3, 1, {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}).value()};
  VeskLayerImage over{.name = "",
                      .image = Rgba8888Image::from_vec(3, 1, {255, 0, 0, 128, 10, 20, 30, 255, 40, 50, 60, 1}).value()};
  EXPECT_EQ(compose_vsk_frame(f, h, std::vector{under, over}).data,
            (Bytes{128, 0, 127, 255, 10, 20, 30, 255, 40, 50, 60, 1}));
  over.alpha = 128;
  const Bytes half = compose_vsk_frame(f, h, std::vector{over}).data;
  EXPECT_EQ(half[7], 128);
  over.alpha = 127;
  EXPECT_EQ(compose_vsk_frame(f, h, std::vector{over}).data[11], 0);  // 1 x 127 < 128: skipped
  // Placement: a layer at left -10 of a 3-wide frame draws nothing; the fill rule.
  over.alpha = 255;
  over.left = -10;
  h.bg_color = 255;
  EXPECT_EQ(compose_vsk_frame(f, h, std::vector{over}).data, (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
  over.alpha_on = true;
  EXPECT_EQ(compose_vsk_frame(f, h, std::vector{over}).data, Bytes(12, 0));
  EXPECT_TRUE(compose_vsk_frame(frame_of(0, 5, 24), h, {}).data.empty());
}

Bytes xml_file(const std::string& doc, const Bytes& blobs) {
  const Bytes z = tools::vsk_zlib(Bytes(doc.begin(), doc.end()));
  tools::FormatsByteWriter w;
  w.raw("VeskX200").u32(static_cast<std::uint32_t>(z.size())).raw(z).raw(blobs);
  return w.take();
}

TEST(VskXmlHeader, DocumentRules) {
  // An unclosed frame still counts and takes the header's size; a layer outside any frame has
  // no blobs; a self-closing Frames sets nothing; attributes that don't parse take defaults.
  tools::FormatsByteWriter blobs;
  blobs.u32(0).u32(0);
  auto got = read_vsk_xml_header(xml_file(
      "<Root><Frames/><Layer/><Frames Width=\"4\" Height=\"2\" Bpp=\"8\"><Frame Name=\"a&amp;b\" Delay=\"x\">"
      "<Layers Bpp=\"1\"><RGB>0000FF00FF00FF0000</RGB><Layer Alpha=\"300\" Visible=\"false\" AlphaOn=\"0\"/>",
      blobs.bytes()));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->frames.size(), 1u);
  const auto& f = got->frames[0];
  EXPECT_EQ(f.name, "a&b");
  EXPECT_EQ(f.width, 4u);
  EXPECT_EQ(f.height, 2u);
  EXPECT_EQ(f.bpp, 1u);
  EXPECT_EQ(f.palette, (std::vector<VskPaletteEntry>{{255, 0, 0}, {0, 255, 0}}));
  ASSERT_EQ(f.layers.size(), 1u);
  EXPECT_EQ(f.layers[0].alpha, 255);
  EXPECT_TRUE(f.layers[0].visible);
  EXPECT_FALSE(f.layers[0].alpha_on);
  EXPECT_EQ(got->header.version, 200u);
  EXPECT_EQ(got->header.bg_color, -1);

  EXPECT_EQ(parse_vsk_xml_palette("0000FF00FF00FF0000", 1), (std::vector<VskPaletteEntry>{{255, 0, 0}, {0, 255, 0}}));
  EXPECT_TRUE(parse_vsk_xml_palette("0000FF00FF", 1).empty());
  // A stray character shifts the pairing of everything after it.
  EXPECT_EQ(parse_vsk_xml_palette("00 00FF00FF00FF0000", 1),
            (std::vector<VskPaletteEntry>{{0xF0, 0x0F, 0x00}, {0x0F, 0xF0, 0x0F}}));
  EXPECT_EQ(parse_hex_byte("+F"), std::optional<std::uint8_t>{15});
  EXPECT_EQ(parse_hex_byte("G0"), std::nullopt);

  // Missing blobs, malformed XML.
  EXPECT_EQ(read_vsk_xml_header(xml_file("<Frame><Layer/></Frame>", Bytes{0, 0, 0, 0})).error(),
            FormatError::unexpected_eof("VeskX200"));
  const auto bad = read_vsk_xml_header(xml_file("<Frame></Frames>", {}));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, FormatError::Kind::Xml);
  EXPECT_EQ(bad.error().label, "VeskX200");
  EXPECT_EQ(read_vsk_xml_header(Bytes{'V', 'e', 's', 'k', 'X', '2', '0', '0', 9, 0, 0, 0}).error(),
            FormatError::unexpected_eof("VeskX200"));
}

Bytes classic_prefix(std::string_view version, std::int32_t count) {
  tools::FormatsByteWriter w;
  w.raw("Vesk").raw(version).i32(count).u8(0);
  return w.take();
}

TEST(VskErrors, HeaderTexts) {
  struct Case {
    Bytes file;
    std::string message;
  };
  const std::string eof = "unexpected EOF while parsing VSK";
  tools::FormatsByteWriter ten;
  ten.raw("Vesk101").raw("abc");
  tools::FormatsByteWriter frames4097;
  frames4097.raw("Vesk107").i32(40).raw(std::string(16, '\0')).u32(4097).raw(std::string(20, '\0'));
  const Case cases[] = {
      {Bytes{'V', 'e', 's'}, "invalid VSK data: missing Vesk header magic"},
      {Bytes{'P', 'N', 'G', '!', '1', '0', '0'}, "invalid VSK data: missing Vesk header magic"},
      {Bytes{'V', 'e', 's', 'k'}, eof},
      {ten.take(), eof},
      {Bytes{'V', 'e', 's', 'k', '1', 'a', '2', 0, 0, 0, 0, 0}, "invalid VSK data: invalid Vesk version '1a2'"},
      {Bytes{'V', 'S', 'K', 'X', 0xFF, '0', '0', 0, 0, 0, 0, 0}, "invalid VSK data: non-ASCII Vesk version digits"},
      {Bytes{'V', 'e', 's', 'k', '1', '0', '1', 0, 0, 0, 0}, eof},
      {frames4097.take(), "invalid VSK data: frame_count 4097 exceeds limit"},
  };
  for (const auto& c : cases) {
    const auto got = decode_vsk_image(c.file, std::nullopt);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
  const auto empty = decode_vsk_image(classic_prefix("101", 0), std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->frames.empty());
  EXPECT_EQ(empty->bpp, 24u);
  EXPECT_TRUE(decode_vsk_image(classic_prefix("+99", -5), std::nullopt).has_value());

  // Counts and sizes of frame records: 512 layers pass, 513 fail; 16384 passes the header.
  const auto frame_head = [](std::int32_t layers, std::int32_t w, std::int32_t h) {
    tools::FormatsByteWriter b;
    b.raw(classic_prefix("101", 1)).str("f").i32(-1).i32(0).u8(0).u32(0).i32(layers).i32(w).i32(h).i32(24);
    return b.take();
  };
  EXPECT_EQ(decode_vsk_image(frame_head(513, 1, 1), std::nullopt).error().message(),
            "invalid VSK data: layer_count 513 exceeds limit");
  EXPECT_EQ(decode_vsk_image(frame_head(512, 1, 1), std::nullopt).error().message(), eof);
  EXPECT_EQ(decode_vsk_image(frame_head(1, 16385, 2), std::nullopt).error().message(),
            "invalid VSK data: frame dimensions 16385x2 exceed limit");
  tools::FormatsByteWriter huge;
  huge.raw(frame_head(1, 16384, 16384)).i32(0).i32(0).u8(1).i32(-1).i32(255).u8(0).str("l").u32(0).u32(0);
  EXPECT_EQ(decode_vsk_image(huge.bytes(), std::nullopt).error().message(),
            "invalid VSK data: pixel buffer size overflow for 16384x16384");
}

TEST(VskErrors, PayloadTexts) {
  std::mt19937 rng{11};
  // The seed: a scrambled image needs a present, non-zero seed; a plain one never asks.
  VskFixture fx;
  fx.version = 107;
  fx.randomized = true;
  fx.seed = kSeed;
  fx.frames.push_back(random_frame(rng, 5, 4, 24, 1, false));
  const Bytes scrambled = tools::write_vsk(fx);
  const std::string seed_text = "invalid VSK data: randomized VSK requires non-zero bren.qjn vsk_seed";
  EXPECT_EQ(decode_vsk_image(scrambled, std::nullopt).error().message(), seed_text);
  EXPECT_EQ(decode_vsk_image(scrambled, 0u).error().message(), seed_text);
  const auto right = decode_vsk_image(scrambled, kSeed);
  ASSERT_TRUE(right.has_value());
  const auto wrong = decode_vsk_image(scrambled, kSeed + 1);
  ASSERT_TRUE(wrong.has_value());
  EXPECT_NE(right->frames[0].image, wrong->frames[0].image);
  fx.randomized = false;
  EXPECT_TRUE(decode_vsk_image(tools::write_vsk(fx), std::nullopt).has_value());

  // Short rows, corrupt zlib, unsupported depth.
  const VeskHeader raw = [] {
    VeskHeader h = header_v(107);
    h.comp_type = 1;
    return h;
  }();
  EXPECT_EQ(decode_vsk_layer(raw, frame_of(3, 2, 24), Bytes(20), false, std::nullopt, {}, {}).error(),
            FormatError::unexpected_eof("VSK scanline row"));
  EXPECT_EQ(decode_vsk_layer(raw, frame_of(3, 2, 12), Bytes(20), false, std::nullopt, {}, {}).error(),
            FormatError::unsupported("VSK bpp=12"));
  EXPECT_EQ(decode_vsk_layer(raw, frame_of(3, 2, 0), Bytes(20), false, std::nullopt, {}, {}).error().message(),
            "unsupported format feature: VSK bpp=0");
  const auto corrupt = decode_vsk_layer(header_v(107), frame_of(3, 2, 24), Bytes{0x78, 0x9C, 0xFF, 0xFF}, false,
                                        std::nullopt, {}, {});
  ASSERT_FALSE(corrupt.has_value());
  EXPECT_TRUE(corrupt.error().message().starts_with("zlib decompression error in VSK-blob: ")) << corrupt.error().message();
}

TEST(VskInflate, SizeLimitIsExact) {
  const Bytes zeros(kVskMaxInflatedBytes, 0);
  const Bytes exact = tools::vsk_zlib(zeros, 1);
  Bytes more_plain(kVskMaxInflatedBytes + 1, 0);
  const Bytes more = tools::vsk_zlib(more_plain, 1);
  more_plain = {};
  // Kept or counted, the limit is the same.
  EXPECT_EQ(inflate_with_limit("VSK-blob", exact, 16).value(), Bytes(16, 0));
  EXPECT_EQ(inflate_with_limit("VSK-blob", exact).value().size(), kVskMaxInflatedBytes);
  EXPECT_EQ(inflate_with_limit("VSK-blob", more, 16).error().message(),
            "invalid VSK data: VSK-blob: decompressed payload exceeds size limit");
  EXPECT_EQ(inflate_with_limit("VeskX200-XML", more).error().message(),
            "invalid VSK data: VeskX200-XML: decompressed payload exceeds size limit");
  // A stream cut short, and trailing bytes after the stream.
  Bytes cut = tools::vsk_zlib(Bytes(1000, 7));
  Bytes trailing = cut;
  trailing.push_back(0xEE);
  EXPECT_EQ(inflate_with_limit("VSK-blob", trailing).value(), Bytes(1000, 7));
  cut.resize(cut.size() - 3);
  EXPECT_EQ(inflate_with_limit("VSK-blob", cut).error().kind, FormatError::Kind::Zlib);
}

TEST(VskMemoryBudget, HostileHeadersFailBeforeAnyPayload) {
  // 512 empty layers of a frame just under the plane limit, in many frames: far past the budget.
  tools::FormatsByteWriter classic;
  classic.raw(classic_prefix("101", 64));
  for (int f = 0; f < 64; ++f) {
    classic.str("").i32(-1).i32(0).u8(0).u32(0).i32(512).i32(16384).i32(2730).i32(24);
    for (int l = 0; l < 512; ++l) classic.i32(0).i32(0).u8(1).i32(-1).i32(255).u8(0).str("").u32(0).u32(0);
  }
  auto got = decode_vsk_image(classic.bytes(), std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, FormatError::Kind::InvalidData);
  EXPECT_TRUE(got.error().text.find("memory") != std::string::npos) << got.error().message();

  // The XML form: frames of unlimited size with thousands of empty layers.
  std::string doc = "<Frames Width=\"100000\" Height=\"100000\">";
  for (int f = 0; f < 4; ++f) {
    doc += "<Frame><Layers Width=\"8000\" Height=\"5000\">";
    for (int l = 0; l < 3000; ++l) doc += "<Layer/>";
    doc += "</Layers></Frame>";
  }
  got = decode_vsk_image(xml_file(doc, Bytes(8 * 12000, 0)), std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().text.find("memory") != std::string::npos) << got.error().message();
  // A frame without layers whose canvas alone is too large.
  got = decode_vsk_image(xml_file("<Frames Width=\"100000\" Height=\"100000\"><Frame/><Frame></Frame>", {}),
                         std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().text.find("memory") != std::string::npos) << got.error().message();
  // Blobs that cannot exist: a short read, found without storing the layers.
  std::string many = "<Frame>";
  for (int l = 0; l < 100000; ++l) many += "<Layer/>";
  EXPECT_EQ(decode_vsk_image(xml_file(many, Bytes(16, 0)), std::nullopt).error(),
            FormatError::unexpected_eof("VeskX200"));

  // A real-sized animation passes the budget: 30 full-HD frames of two alpha layers reach
  // their first payload (a corrupt stream here), while 40 such frames are refused up front.
  const auto animation = [](int frames) {
    tools::FormatsByteWriter w;
    w.raw("Vesk107").i32(40).u32(0).u32(0).u32(0).u32(0).u32(static_cast<std::uint32_t>(frames)).raw(std::string(20, '\0'));
    for (int f = 0; f < frames; ++f) {
      w.str("").i32(-1).i32(0).u8(0).u32(0).i32(2).i32(1920).i32(1080).i32(24);
      for (int l = 0; l < 2; ++l) {
        w.i32(0).i32(0).u8(1).i32(-1).i32(255).u8(1).str("").u8(0);
        w.u32(3).u8(0x78).u8(0x9C).u8(0xFF).u32(1).u8(0);
      }
      w.i32(0).i32(0);
    }
    return w.take();
  };
  got = decode_vsk_image(animation(30), std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, FormatError::Kind::Zlib) << got.error().message();
  got = decode_vsk_image(animation(40), std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().text.find("memory") != std::string::npos) << got.error().message();
}

}  // namespace
}  // namespace brv::formats
