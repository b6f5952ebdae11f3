// The image cache and the asset helpers: one entry per normalised, lower-cased name, eviction
// in insertion order by count and by decoded bytes, captured images never evicted, layered
// images decoded with the project's seed, the decoder's format hint, asset paths, the custom
// font and the music track.
#include <gtest/gtest.h>

#include "brenvoria/base/file.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/tools/formats_vsk.h"
#include "runtime_test_support.h"

namespace brv::runtime {
namespace {

using testing::bytes_of;
using testing::Files;
using testing::RuntimeTest;

// Encodes a w by h surface of one colour as PNG bytes; both results are unwrapped with value()
// unchecked, so the helper suits only sizes the surface accepts.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, render::Packed colour) {
  return render::RgbaSurface::new_filled(w, h, colour).value().encode_png().value();
}

// The cache key ignores case and treats backslashes as slashes. As the cached_image call shows, it
// also ignores a leading "./" and doubled slashes, so all three spellings reach one entry.
TEST_F(RuntimeTest, ImageNamesDifferingInCaseOrSlashShareOneEntry) {
  auto rt = make_runtime({{"img/Pic.png", png(2, 3, 0xFF0000FF)}});
  auto first = rt->load_image("img\\PIC.PNG");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width(), 2u);
  EXPECT_EQ(first->height(), 3u);
  // The count is taken after the first load, which is a miss, so the second load can be compared
  // against it.
  const int reads = source_of(*rt).reads;
  auto second = rt->load_image("IMG/pic.png");
  EXPECT_EQ(second, first);
  EXPECT_EQ(source_of(*rt).reads, reads);  // a hit reads no file
  EXPECT_EQ(rt->cached_image("./img//pic.png"), first);
  // Decoded size counts four bytes a pixel: 2 x 3 x 4 = 24, with one queue entry for the one
  // image.
  EXPECT_EQ(rt->image_cache.total_bytes, 2u * 3 * 4);
  EXPECT_EQ(rt->image_cache.queue.size(), 1u);

  // An empty name and a name with no file both return null, and cached_image only looks up, so its
  // miss loads nothing.
  EXPECT_EQ(rt->load_image(""), nullptr);
  EXPECT_EQ(rt->load_image("missing.png"), nullptr);
  EXPECT_EQ(rt->cached_image("missing.png"), nullptr);
}

// The map has 128 places. The capture goes straight into the map, not the queue, so it takes a
// place but adds no bytes, while eviction pops only queued loads from the front.
TEST_F(RuntimeTest, LoadingPastTheEntryLimitEvictsTheOldestButNeverACapture) {
  Files files;
  for (int i = 0; i < 130; ++i) files.emplace_back("p" + std::to_string(i) + ".png", png(1, 1, 0xFF000000u + i));
  auto rt = make_runtime(files);
  auto capture = std::make_shared<const render::RgbaSurface>(render::RgbaSurface::new_filled(4, 4, 0u).value());
  rt->image_cache.map.emplace(image_cache_key("Shot"), capture);

  for (int i = 0; i < 128; ++i) ASSERT_NE(rt->load_image("p" + std::to_string(i) + ".png"), nullptr);
  // The capture fills one of the 128 places: the 128th load already evicted p0.
  EXPECT_EQ(rt->cached_image("p0.png"), nullptr);
  EXPECT_NE(rt->cached_image("p1.png"), nullptr);
  // With the map full, p128 pushes out p1 and p129 pushes out p2, the next two in insertion order.
  ASSERT_NE(rt->load_image("p128.png"), nullptr);
  ASSERT_NE(rt->load_image("p129.png"), nullptr);
  EXPECT_EQ(rt->cached_image("p2.png"), nullptr);
  EXPECT_NE(rt->cached_image("p3.png"), nullptr);
  EXPECT_EQ(rt->cached_image("shot"), capture);
  // 127 queued loads plus the capture make 128 entries. Bytes count only the queued 1 x 1 images,
  // 127 x 4 = 508, so the capture's 64 bytes are not included.
  EXPECT_EQ(rt->image_cache.map.size(), 128u);
  EXPECT_EQ(rt->image_cache.total_bytes, 127u * 4);

  // Clearing drops captures as well as loaded images, so "shot" is gone afterwards.
  rt->clear_image_cache();
  EXPECT_TRUE(rt->image_cache.map.empty());
  EXPECT_TRUE(rt->image_cache.queue.empty());
  EXPECT_EQ(rt->image_cache.total_bytes, 0u);
  EXPECT_EQ(rt->cached_image("shot"), nullptr);
}

TEST_F(RuntimeTest, AnImageOverTheByteBudgetIsReturnedUncachedAfterEmptyingTheQueue) {
  // 5200 x 5000 x 4 = 104,000,000 bytes, over the 96 MiB budget.
  auto rt = make_runtime({{"small.png", png(1, 1, 0xFFFFFFFF)}, {"huge.png", png(5200, 5000, 0xFF00FF00)}});
  ASSERT_NE(rt->load_image("small.png"), nullptr);
  // Loading huge.png evicts every queued entry, here small.png, still finds no room and returns
  // the image without storing it, leaving both counts at zero.
  auto huge = rt->load_image("huge.png");
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->width(), 5200u);
  EXPECT_EQ(rt->cached_image("huge.png"), nullptr);
  EXPECT_EQ(rt->cached_image("small.png"), nullptr);
  EXPECT_TRUE(rt->image_cache.queue.empty());
  EXPECT_EQ(rt->image_cache.total_bytes, 0u);
}

// A decode failure is remembered under the normalised key, so the upper-case retry reads no file.
// Clearing the cache forgets the failure, and the next load reads the file again.
TEST_F(RuntimeTest, AFileThatDoesNotDecodeIsReadAgainOnlyOnceItChanged) {
  auto rt = make_runtime({{"bad.png", bytes_of("not a picture")}});
  EXPECT_EQ(rt->load_image("bad.png"), nullptr);
  EXPECT_EQ(rt->load_image("BAD.PNG"), nullptr);
  EXPECT_EQ(source_of(*rt).reads, 1);
  rt->clear_image_cache();
  EXPECT_EQ(rt->load_image("bad.png"), nullptr);
  EXPECT_EQ(source_of(*rt).reads, 2);

  // A loose file is read again once it changed on disk.
  test_support::TempDir dir;
  // Undecodable bytes are written first so the first load fails and is recorded.
  ASSERT_TRUE(base::write_file_atomic(dir / "pic.png", bytes_of("broken")));
  archive::LooseDirectory::FileMap found;
  ASSERT_TRUE(archive::LooseDirectory::scan(dir.path(), dir.path(), "loose", found));
  archive::Vfs vfs;
  vfs.sources.push_back(std::make_unique<archive::LooseDirectory>("loose", std::move(found)));
  Runtime loose(std::move(vfs), 8, 8, std::make_shared<text::TextLayoutSnapshot>());
  EXPECT_EQ(loose.load_image("pic.png"), nullptr);
  EXPECT_EQ(loose.image_cache.failed.size(), 1u);
  // Rewriting the file with a valid PNG changes it on disk, so the next load reads it again
  // instead of returning the remembered failure, and success removes the failure entry.
  ASSERT_TRUE(base::write_file_atomic(dir / "pic.png", png(3, 2, 0xFF00FF00)));
  auto fixed = loose.load_image("pic.png");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->width(), 3u);
  EXPECT_TRUE(loose.image_cache.failed.empty());
}

// Signature bytes decide first: the full eight-byte png_head gives "png" even for a .bmp name,
// while its four-byte prefix is not enough and the extension is returned with its case kept. The
// extension comes only from the last path component, after either kind of slash, so "dir.v2/pic"
// has none.
TEST_F(RuntimeTest, FormatHintFromBytesElseTheNamesExtension) {
  const std::vector<std::uint8_t> png_head{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string name;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {png_head, "a.bmp", "png"},
      {{0x89, 0x50, 0x4E, 0x47}, "a.Bmp", "Bmp"},  // a short signature is no PNG
      {{0xFF, 0xD8, 0xFF}, "x.png", "jpg"},
      {bytes_of("BMxx"), "x", "bmp"},
      {bytes_of("GIF89a"), "x", "gif"},
      {{0x00}, "dir.v2\\Pic.TGA", "TGA"},
      {{0x00}, "dir.v2/pic", std::nullopt},
      {{}, "noext", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto hint = image_format_hint(c.bytes, c.name);
    // The hint is turned into an optional string so it compares with the expected value; the name
    // labels a failing case.
    EXPECT_EQ(hint ? std::optional<std::string>(*hint) : std::nullopt, c.hint) << c.name;
  }
}

// Builds a one-frame, one-layer 2 x 2 fixture with four pixel values, marked randomized with the
// given seed, so decoding depends on that seed.
tools::VskFixture seeded_vsk(std::uint32_t seed) {
  tools::VskFixture f;
  f.version = 107;
  f.width = 2;
  f.height = 2;
  f.bpp = 24;
  f.comp_type = 1;
  f.block_width = 1;
  f.block_height = 1;
  f.randomized = true;
  f.seed = seed;
  tools::VskFixtureFrame frame;
  frame.width = 2;
  frame.height = 2;
  frame.bpp = 24;
  tools::VskFixtureLayer layer;
  layer.pixels = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  frame.layers.push_back(layer);
  f.frames.push_back(frame);
  return f;
}

TEST_F(RuntimeTest, LayeredImagesTakeTheProjectSeed) {
  const auto bytes = tools::write_vsk(seeded_vsk(4242));
  // The expected bytes come from calling the decoder with seed 4242 directly, so the runtime
  // matches only if it passes the project's vsk_seed through.
  const auto expected = formats::decode_vsk_image(bytes, 4242u).value().frames.at(0).image.data;

  auto rt = make_runtime({{"layer.vsk", bytes}});
  rt->project = formats::ProjectSettings{};
  rt->project->vsk_seed = 4242;
  auto image = rt->load_image("layer.vsk");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(image->data().begin(), image->data().end()), expected);

  // Without a project the decoder gets no seed, so the scrambled picture does not come out.
  auto bare = make_runtime({{"layer.vsk", bytes}});
  auto unseeded = bare->load_image("layer.vsk");
  // A null image is accepted here; only a decoded one must differ from the seeded result.
  if (unseeded) {
    EXPECT_NE(std::vector<std::uint8_t>(unseeded->data().begin(), unseeded->data().end()), expected);
  }

  // A fixture with no frames and a file whose bytes do not decode both give null and leave no
  // entry in the map.
  tools::VskFixture empty = seeded_vsk(0);
  empty.randomized = false;
  empty.frames.clear();
  auto no_frames = make_runtime({{"empty.vsk", tools::write_vsk(empty)}, {"bad.png", bytes_of("Vesk")}});
  EXPECT_EQ(no_frames->load_image("empty.vsk"), nullptr);
  EXPECT_EQ(no_frames->load_image("bad.png"), nullptr);
  EXPECT_TRUE(no_frames->image_cache.map.empty());
}

// The name is first looked for under dir in the virtual file system. If it is found, the joined
// path is returned in the caller's spelling; otherwise the bare name is returned. "MENU/ITEM.PNG"
// shows that the existence check ignores case. An empty dir or an empty name gives the name
// unchanged.
TEST_F(RuntimeTest, ResolveAssetPath) {
  auto rt = make_runtime({{"menu/item.png", bytes_of("x")}, {"top.png", bytes_of("x")}});
  struct Case {
    std::string dir, name, expected;
  };
  const Case cases[] = {
      {"menu", "item.png", "menu/item.png"}, {"menu", "top.png", "top.png"},   {"menu", "none.png", "none.png"},
      {"", "item.png", "item.png"},          {"menu", "", ""},                 {"MENU", "ITEM.PNG", "MENU/ITEM.PNG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Runtime::resolve_asset_path(rt->vfs, c.dir, c.name), c.expected) << c.dir << " " << c.name;
  }
}

// A missing font file fails with an error prefixed "set custom font: " and leaves change_counter
// alone. A successful load raises it by exactly one, which needs that font file to be present on
// the machine running the test.
TEST_F(RuntimeTest, CustomFontFailureIsWordedAndSuccessRaisesTheCounter) {
  auto rt = make_runtime();
  const std::uint64_t counter = rt->change_counter;
  auto failed = rt->set_custom_font(std::string("/nonexistent/font.ttf"), false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("set custom font: ")) << failed.error();
  EXPECT_EQ(rt->change_counter, counter);
  ASSERT_TRUE(rt->set_custom_font(std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), false).has_value());
  EXPECT_EQ(rt->change_counter, counter + 1);
}

TEST_F(RuntimeTest, CurrentMusicTrack) {
  auto rt = make_runtime();
  // With no sound components, the answer equals what the audio side reports as its current track.
  EXPECT_EQ(rt->current_music_track(), rt->audio->current_bgm());
  auto sound = [&](const char* name, const char* path, bool playing, bool paused, bool looped) {
    rt->create_object("TSound", name);
    ComponentState* s = rt->components.get_mut(name);
    s->source_path = path;
    s->playing = playing;
    s->paused = paused;
    s->looped = looped;
  };
  sound("a_paused", "paused.ogg", true, true, true);
  sound("b_se", "se.ogg", true, false, false);
  sound("c_empty", "", true, false, true);
  // A paused sound, an unlooped "b_se" and a looped one with an empty path are all passed over, so
  // no track is reported.
  EXPECT_EQ(rt->current_music_track(), std::nullopt);
  sound("d_loop", "loop.ogg", true, false, true);
  EXPECT_EQ(rt->current_music_track(), "loop.ogg");
  // This sound answers although it is not looped, and it wins over "d_loop" by coming earlier.
  sound("B_BGM", "theme.ogg", true, false, false);
  EXPECT_EQ(rt->current_music_track(), "theme.ogg");  // "b_bgm" comes first in registry order
}

}  // namespace
}  // namespace brv::runtime
