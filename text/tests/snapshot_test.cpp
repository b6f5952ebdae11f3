// The text-layout snapshot: block validation, the document byte for byte, the content hash
// behind the revision, copy_json's codes and cache, the poisoned lock, the size cap and the
// conversion of laid-out text into block bodies.
#include "brenvoria/text/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "brenvoria/base/hash.h"
#include "brenvoria/base/json.h"

namespace brv::text {

// Reaches the snapshot's state: a failure while the lock is held, the revision counter and
// the cache.
struct TextLayoutSnapshotProbe {
  // The guard is destroyed while the exception unwinds, which leaves the lock poisoned for every
  // later call. The exception is swallowed so the test can continue.
  static void fail_while_locked(TextLayoutSnapshot& s) {
    try {
      auto guard = s.state_.lock();
      throw std::runtime_error("failure while the snapshot is locked");
    } catch (const std::runtime_error&) {
    }
  }
  // Writing the revision directly lets the wrap test avoid publishing 2^64 times.
  static void set_sequence(TextLayoutSnapshot& s, std::uint64_t v) { s.state_.lock()->sequence = v; }
  static std::uint64_t content_hash(TextLayoutSnapshot& s) { return s.state_.lock()->content_hash; }
  static bool cached(TextLayoutSnapshot& s) { return s.state_.lock()->cached; }
};

namespace {

using Probe = TextLayoutSnapshotProbe;
constexpr float kInf = std::numeric_limits<float>::infinity();

// The defaults give a unit box at the origin, so most tests only state the byte range.
TextCluster cl(std::uint32_t s, std::uint32_t e, float x = 0, float y = 0, float w = 1, float h = 1) {
  return TextCluster{s, e, x, y, w, h};
}

TextBlockList one_block(std::string_view id, std::string_view text, std::vector<TextCluster> clusters) {
  TextBlockList list;
  list.upsert(id, TextRole::Dialogue, WritingMode::Ltr, text, std::move(clusters));
  return list;
}

// The whole document (or the code when copy_json gives no document).
struct Copy {
  std::int32_t code = 0;
  std::uint64_t sequence = 0;
  std::string json;
};
// This calls twice: first with no buffer to learn the length, then with room for the length plus
// the NUL. A result of zero or below is kept as the code, with an empty document.
Copy copy(TextLayoutSnapshot& s) {
  Copy c;
  const std::int32_t length = s.copy_json(&c.sequence, nullptr, 0);
  if (length <= 0) {
    c.code = length;
    return c;
  }
  // The buffer is filled with 'x', so a missing terminator would show up as trailing characters in
  // `assign`.
  std::vector<char> buf(static_cast<std::size_t>(length) + 1, 'x');
  c.code = s.copy_json(&c.sequence, buf.data(), buf.size());
  c.json.assign(buf.data());
  return c;
}

// ---- upsert ---------------------------------------------------------------------------------

TEST(TextBlockListUpsert, KeepsOnlyValidClustersAndRaisesSizes) {
  const std::string text = "a\xC3\xA9z";  // a, e-acute (2 bytes), z: boundaries 0, 1, 3, 4
  // Each case publishes one cluster alone, so dropping that cluster drops the whole block.
  struct Case {
    const char* name;
    TextCluster in;
    bool kept;
  } cases[] = {
      {"whole text", cl(0, 4), true},
      {"s equals e", cl(1, 1), false},
      {"s after e", cl(3, 1), false},
      {"e inside a character", cl(0, 2), false},
      {"s inside a character", cl(2, 3), false},
      {"e past the text", cl(3, 5), false},
      {"x infinite", cl(0, 1, kInf), false},
      {"y NaN", cl(0, 1, 0, std::nanf("")), false},
      {"w infinite", cl(0, 1, 0, 0, kInf), false},
      {"h minus infinity", cl(0, 1, 0, 0, 1, -kInf), false},
  };
  for (const Case& c : cases) {
    TextBlockList list;
    list.upsert("id", TextRole::Ui, WritingMode::Ltr, text, {c.in});
    EXPECT_EQ(list.blocks().size(), c.kept ? 1u : 0u) << c.name;
  }

  TextBlockList list;
  // The first cluster's width 0.2 and height -3 are raised to 1. The infinite cluster is dropped
  // while its neighbours stay.
  list.upsert("id", TextRole::Ui, WritingMode::Ltr, text, {cl(0, 1, 5, 6, 0.2f, -3), cl(0, 1, kInf), cl(3, 4, 1, 2, 7, 8)});
  ASSERT_EQ(list.blocks().size(), 1u);
  EXPECT_EQ(list.blocks()[0].clusters, (std::vector<TextCluster>{cl(0, 1, 5, 6, 1, 1), cl(3, 4, 1, 2, 7, 8)}));
}

TEST(TextBlockListUpsert, DropsEmptyAndInvalidInput) {
  // All five calls share one id, so any call that was accepted would show up as a block.
  TextBlockList list;
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "", {cl(0, 1)});
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "abc", {});
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "abc", {cl(0, 0), cl(2, 9)});
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "a\xFF", {cl(0, 1)});  // text not UTF-8
  list.upsert("\xC3", TextRole::Dialogue, WritingMode::Ltr, "abc", {cl(0, 1)});  // id not UTF-8
  EXPECT_TRUE(list.empty());
}

TEST(TextBlockListUpsert, CutsIdsAndTextsOnCharacterBoundaries) {
  std::string two_byte_id;
  for (int i = 0; i < 35; ++i) two_byte_id += "\xC3\xA9";  // 70 bytes
  const std::string three_byte_end = std::string(62, 'a') + "\xE3\x81\x82";  // 65 bytes

  TextBlockList list;
  // The 70-byte id is cut to 64 bytes, a boundary of its two-byte characters.
  list.upsert(two_byte_id, TextRole::Dialogue, WritingMode::Ltr, "t", {cl(0, 1)});
  list.upsert(three_byte_end, TextRole::Dialogue, WritingMode::Ltr, "t", {cl(0, 1)});
  ASSERT_EQ(list.blocks().size(), 2u);
  EXPECT_EQ(list.blocks()[0].block_id, two_byte_id.substr(0, 64));
  // A 64-byte cut would split the three-byte character at bytes 62..64, so the whole character
  // goes and the id keeps 62 bytes.
  EXPECT_EQ(list.blocks()[1].block_id, std::string(62, 'a'));

  // 8191 bytes and a 2-byte character: the text keeps 8191 bytes, and a cluster over the cut
  // character no longer lies inside it.
  const std::string long_text = std::string(8191, 'b') + "\xC3\xA9" + "tail";
  TextBlockList cut;
  // The second cluster covered the two-byte character that was cut away.
  cut.upsert("t", TextRole::Dialogue, WritingMode::Ltr, long_text, {cl(0, 1), cl(8191, 8193)});
  ASSERT_EQ(cut.blocks().size(), 1u);
  EXPECT_EQ(cut.blocks()[0].utf8_text, std::string(8191, 'b'));
  EXPECT_EQ(cut.blocks()[0].clusters.size(), 1u);
}

TEST(TextBlockListUpsert, ExaminesOnlyTheFirstClusters) {
  // The invalid clusters fill the whole examined range, so the valid one after them is never seen.
  std::vector<TextCluster> clusters(kMaxBlockClusters, cl(0, 0));  // all invalid
  clusters.push_back(cl(0, 1));
  TextBlockList list;
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "a", clusters);
  EXPECT_TRUE(list.empty());
  // With every cluster valid, the five extra ones are cut off instead of the block being rejected.
  clusters.assign(kMaxBlockClusters + 5, cl(0, 1));
  list.upsert("id", TextRole::Dialogue, WritingMode::Ltr, "a", clusters);
  ASSERT_EQ(list.blocks().size(), 1u);
  EXPECT_EQ(list.blocks()[0].clusters.size(), kMaxBlockClusters);
}

TEST(TextBlockListUpsert, ReplacesInPlaceAndStopsAtTheBlockLimit) {
  TextBlockList list;
  list.upsert("first", TextRole::Dialogue, WritingMode::Ltr, "one", {cl(0, 1)});
  list.upsert("second", TextRole::Dialogue, WritingMode::Ltr, "two", {cl(0, 1)});
  // The repeated id replaces role, mode, text and clusters, and the block keeps its position at
  // index 0.
  list.upsert("first", TextRole::Choice, WritingMode::Rtl, "uno", {cl(1, 3)});
  ASSERT_EQ(list.blocks().size(), 2u);
  EXPECT_EQ(list.blocks()[0], (TextBlock{"first", TextRole::Choice, WritingMode::Rtl, "uno", {cl(1, 3)}}));
  EXPECT_EQ(list.blocks()[1].block_id, "second");

  for (std::size_t i = list.blocks().size(); i < kMaxTextBlocks + 3; ++i)
    list.upsert("b" + std::to_string(i), TextRole::Ui, WritingMode::Ltr, "x", {cl(0, 1)});
  EXPECT_EQ(list.blocks().size(), kMaxTextBlocks);
  // Names start at b2 after the two existing blocks, so b63 is the 64th block; the three upserts
  // after it are refused.
  EXPECT_EQ(list.blocks().back().block_id, "b63");
  // A full list still takes a replacement.
  list.upsert("b63", TextRole::Ui, WritingMode::Ltr, "y", {cl(0, 1)});
  EXPECT_EQ(list.blocks().back().utf8_text, "y");
}

// ---- the document ---------------------------------------------------------------------------

TEST(TextLayoutSnapshotJson, WritesTheDocumentByteForByte) {
  TextBlockList list;
  // Quote, backslash, tab and 0x01 are escaped, while the two bytes of é pass through raw; the
  // cluster (5,7) spans exactly those two bytes.
  list.upsert("a\"b", TextRole::Dialogue, WritingMode::Ltr, "q\"\\\t\x01\xC3\xA9",
              {cl(0, 1, 12.25f, -0.04f, 0.2f, 20.0f), cl(5, 7, 10.04f, 10.06f, 3.0f, 1e38f)});
  list.upsert("\xE5\x90\x8D", TextRole::Speaker, WritingMode::VerticalRl, "\n\r\b\f\x1F\x7F/", {cl(0, 7, -3.5f, 2.0f, 1.0f, 1.0f)});
  list.upsert("c", TextRole::Choice, WritingMode::Rtl, "x", {cl(0, 1)});
  list.upsert("u", TextRole::Ui, WritingMode::Ltr, "y", {cl(0, 1, -0.05f, 0.05f)});
  TextLayoutSnapshot snap;
  snap.publish(std::move(list), 640, 480);

  const Copy c = copy(snap);
  // Positions print with one decimal, as traced here: 12.25 becomes 12.3, -0.04 becomes 0.0 with
  // no sign, 10.04 becomes 10.0, 10.06 becomes 10.1, -0.05 becomes -0.1 and 0.05 becomes 0.1. The
  // width 0.2 shows as 1.0 because upsert raised it.
  const std::string want =
      R"({"schema":1,"sequence":1,"canvas_width":640,"canvas_height":480,"blocks":[)"
      R"({"block_id":"a\"b","role":"dialogue","writing_mode":"ltr","utf8_text":"q\"\\\t\u0001)"
      "\xC3\xA9"
      R"(","clusters":[{"s":0,"e":1,"x":12.3,"y":0.0,"w":1.0,"h":20.0},{"s":5,"e":7,"x":10.0,"y":10.1,"w":3.0,"h":0.0}]},)"
      R"({"block_id":")"
      "\xE5\x90\x8D"
      R"(","role":"speaker","writing_mode":"vertical_rl","utf8_text":"\n\r\b\f\u001f)"
      "\x7F"
      R"(/","clusters":[{"s":0,"e":7,"x":-3.5,"y":2.0,"w":1.0,"h":1.0}]},)"
      R"({"block_id":"c","role":"choice","writing_mode":"rtl","utf8_text":"x","clusters":[{"s":0,"e":1,"x":0.0,"y":0.0,"w":1.0,"h":1.0}]},)"
      R"({"block_id":"u","role":"ui","writing_mode":"ltr","utf8_text":"y","clusters":[{"s":0,"e":1,"x":-0.1,"y":0.1,"w":1.0,"h":1.0}]}]})";
  EXPECT_EQ(c.json, want);
  EXPECT_EQ(c.code, static_cast<std::int32_t>(want.size()));
  EXPECT_EQ(c.sequence, 1u);
  EXPECT_TRUE(base::parse_json(c.json).has_value());
}

TEST(TextLayoutSnapshotJson, WritesLargeFinitePositionsWithoutExponent) {
  TextLayoutSnapshot snap;
  // The magnitudes 3e37 and -1e30 would normally print in exponent form.
  snap.publish(one_block("id", "a", {cl(0, 1, 3e37f, -1e30f, 123456.78f, 1.0f)}), 1, 1);
  const Copy c = copy(snap);
  EXPECT_EQ(c.json.find("e+"), std::string::npos) << c.json;
  EXPECT_EQ(c.json.find("e-"), std::string::npos) << c.json;
  // Only the leading digits are checked, since the trailing digits of a float this large are not
  // exactly 10^30; 123456.78 rounds to one decimal as 123456.8.
  EXPECT_NE(c.json.find("\"y\":-1000000"), std::string::npos) << c.json;
  EXPECT_NE(c.json.find("\"w\":123456.8"), std::string::npos) << c.json;
  auto parsed = base::parse_json(c.json);
  ASSERT_TRUE(parsed.has_value());
}

TEST(TextLayoutSnapshotJson, KeepsWithinTheSizeCap) {
  // 64 blocks of 8192 bytes of text cannot all fit: the array ends at the first block that
  // does not, and the rest are not tried.
  TextBlockList list;
  // Each block adds somewhat over 8192 bytes to the document, which is where the 8400 margin below
  // comes from.
  for (int i = 0; i < 64; ++i)
    list.upsert("b" + std::to_string(i), TextRole::Dialogue, WritingMode::Ltr, std::string(8192, 'a' + i % 26),
                {cl(0, 1)});
  TextLayoutSnapshot snap;
  snap.publish(std::move(list), 800, 600);
  const Copy c = copy(snap);
  ASSERT_GT(c.code, 0);
  EXPECT_LE(c.json.size(), kMaxSnapshotJsonBytes);
  EXPECT_GT(c.json.size(), kMaxSnapshotJsonBytes - 8400);  // one more block would have passed it
  auto parsed = base::parse_json(c.json);
  ASSERT_TRUE(parsed.has_value());
  // Blocks b0..b30 fit and b31 is the first that does not, so nothing after it appears.
  EXPECT_NE(c.json.find("\"block_id\":\"b30\""), std::string::npos);
  EXPECT_EQ(c.json.find("\"block_id\":\"b31\""), std::string::npos);

  // A block that alone passes the cap (2048 clusters with 39-digit positions) leaves the array
  // empty, though the content is not empty.
  std::vector<TextCluster> wide(kMaxBlockClusters, cl(0, 1, 3e37f, 3e37f, 3e37f, 3e37f));
  TextLayoutSnapshot big;
  big.publish(one_block("big", "a", wide), 800, 600);
  const Copy b = copy(big);
  // The revision is still 1 because the content is not empty; only the array is left empty.
  EXPECT_EQ(b.json, R"({"schema":1,"sequence":1,"canvas_width":800,"canvas_height":600,"blocks":[]})");
}

// ---- revision -------------------------------------------------------------------------------

TEST(TextLayoutSnapshotRevision, HashesTheContentAsLaidOut) {
  TextBlockList list;
  // The hash input holds positions in tenths, rounded and saturated to int32. For example, 3e8 in
  // tenths is 3e9, past the int32 maximum, so it saturates just as 1e38 does.
  list.upsert("id", TextRole::Ui, WritingMode::Rtl, "ab", {cl(0, 1, 1.25f, -2.5f, 3.0f, 4.04f), cl(1, 2, 1e38f, 3e8f, 1, 1)});
  TextLayoutSnapshot snap;
  snap.publish(std::move(list), 2, 3);
  const std::vector<std::uint8_t> bytes = {
      2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,                                // canvas, block count
      'i', 'd', 0xFF, 'u', 'i', 'r', 't', 'l', 'a', 'b', 2, 0, 0, 0,    // id, 0xFF, role, mode, text, clusters
      0, 0, 0, 0, 1, 0, 0, 0,                                            // s, e
      13, 0, 0, 0, 0xE7, 0xFF, 0xFF, 0xFF, 30, 0, 0, 0, 40, 0, 0, 0,     // 12.5 -> 13, -25, 30, 40.4 -> 40
      1, 0, 0, 0, 2, 0, 0, 0,                                            // s, e
      0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 10, 0, 0, 0, 10, 0, 0, 0,  // saturated tenths
  };
  EXPECT_EQ(Probe::content_hash(snap), base::fnv1a64(bytes));
}

TEST(TextLayoutSnapshotRevision, MovesOnlyWhenTheShownContentChanges) {
  TextLayoutSnapshot snap;
  const auto publish_x = [&](float x) { snap.publish(one_block("id", "a", {cl(0, 1, x)}), 100, 100); };
  const auto sequence = [&] {
    // The value 99 shows that copy_json writes the sequence even when it gives no document.
    std::uint64_t s = 99;
    EXPECT_GE(snap.copy_json(&s, nullptr, 0), 0);
    return s;
  };

  // Nothing published, and canvas 0 × 0 with blocks: 0 and an empty string, sequence 0.
  char buf[8] = "xxxxxxx";
  std::uint64_t s = 99;
  EXPECT_EQ(snap.copy_json(&s, buf, sizeof buf), 0);
  EXPECT_EQ(s, 0u);
  EXPECT_STREQ(buf, "");
  // A zero canvas gives no document even with blocks, and the revision stays 0.
  snap.publish(one_block("id", "a", {cl(0, 1)}), 0, 0);
  EXPECT_EQ(snap.copy_json(&s, buf, sizeof buf), 0);
  EXPECT_EQ(s, 0u);

  publish_x(10.0f);
  EXPECT_EQ(sequence(), 1u);
  publish_x(10.0f);
  EXPECT_EQ(sequence(), 1u);
  // 10.04 rounds to the same tenth as 10.0, so the hash and revision do not move. 10.06 rounds to
  // 101 tenths and advances the revision to 2.
  publish_x(10.04f);
  EXPECT_EQ(sequence(), 1u);
  publish_x(10.06f);
  EXPECT_EQ(sequence(), 2u);

  // Content turning empty advances once; staying empty does not; content again advances.
  snap.publish(TextBlockList{}, 100, 100);
  EXPECT_EQ(sequence(), 3u);
  // A zero-width canvas counts as empty content, the same as the empty list just published.
  snap.publish(one_block("id", "a", {cl(0, 1)}), 0, 100);
  EXPECT_EQ(sequence(), 3u);
  EXPECT_EQ(snap.copy_json(&s, buf, sizeof buf), 0);
  // This equals the last non-empty content, yet the revision advances because the comparison is
  // against the empty content before it.
  publish_x(10.06f);
  EXPECT_EQ(sequence(), 4u);

  // The revision skips 0 when it wraps.
  Probe::set_sequence(snap, std::numeric_limits<std::uint64_t>::max());
  publish_x(50.0f);
  EXPECT_EQ(sequence(), 1u);
}

// ---- copy_json ------------------------------------------------------------------------------

TEST(TextLayoutSnapshotCopy, AnswersTheBufferCodes) {
  TextLayoutSnapshot snap;
  snap.publish(one_block("id", "a", {cl(0, 1)}), 10, 10);
  const std::int32_t length = snap.copy_json(nullptr, nullptr, 0);
  ASSERT_GT(length, 0);
  const auto len = static_cast<std::size_t>(length);
  std::vector<char> buf(len + 4, 'x');

  // A capacity equal to the length leaves no room for the NUL. The call gives -2 and writes a NUL
  // at buf[0], so a reader sees an empty string.
  EXPECT_EQ(snap.copy_json(nullptr, buf.data(), len), -2);
  EXPECT_EQ(buf[0], '\0');
  buf[0] = 'x';
  EXPECT_EQ(snap.copy_json(nullptr, buf.data(), 0), -2);
  EXPECT_EQ(buf[0], 'x');  // a zero capacity is never written
  // Here the document and its NUL fill buf[0..len]; the untouched buf[len + 1] shows nothing is
  // written past them.
  EXPECT_EQ(snap.copy_json(nullptr, buf.data(), len + 1), length);
  EXPECT_EQ(std::string(buf.data()).size(), len);
  EXPECT_EQ(buf[len + 1], 'x');
}

TEST(TextLayoutSnapshotCopy, BuildsTheDocumentOncePerSequence) {
  TextLayoutSnapshot snap;
  snap.publish(one_block("id", "a", {cl(0, 1, 1.0f)}), 10, 10);
  // Publishing alone builds nothing; the first copy_json builds the document.
  EXPECT_FALSE(Probe::cached(snap));
  ASSERT_GT(snap.copy_json(nullptr, nullptr, 0), 0);
  EXPECT_TRUE(Probe::cached(snap));
  // Publishing the same content every frame keeps the document.
  snap.publish(one_block("id", "a", {cl(0, 1, 1.01f)}), 10, 10);
  EXPECT_TRUE(Probe::cached(snap));
  snap.publish(one_block("id", "b", {cl(0, 1, 1.0f)}), 10, 10);
  EXPECT_FALSE(Probe::cached(snap));
  const Copy c = copy(snap);
  EXPECT_NE(c.json.find("\"utf8_text\":\"b\""), std::string::npos);
  EXPECT_EQ(c.sequence, 2u);
}

TEST(TextLayoutSnapshotCopy, PoisonedLockRefusesBothWays) {
  TextLayoutSnapshot snap;
  snap.publish(one_block("id", "a", {cl(0, 1)}), 10, 10);
  // After this, copy_json gives -1 and writes neither the sequence nor the buffer, and publish is
  // ignored, so the content hash stays non-zero as set by the first publish.
  Probe::fail_while_locked(snap);
  std::uint64_t s = 77;
  char buf[4] = "abc";
  EXPECT_EQ(snap.copy_json(&s, buf, sizeof buf), -1);
  EXPECT_EQ(s, 77u);
  EXPECT_STREQ(buf, "abc");
  snap.publish(TextBlockList{}, 10, 10);  // dropped
  EXPECT_EQ(Probe::content_hash(snap) != 0, true);
}

// ---- to_text_block --------------------------------------------------------------------------

render::LayoutGlyph glyph(char32_t ch, std::int32_t x, std::int32_t baseline, std::int32_t advance, float size = 20.0f) {
  render::LayoutGlyph g;
  g.ch = ch;
  g.x = x;
  g.baseline_y = baseline;
  g.advance = advance;
  g.size = size;
  return g;
}

TEST(ToTextBlock, PlacesGlyphBoxesAndBreaksLinesOnBaselines) {
  render::TextLayout layout;
  layout.glyphs = {glyph('A', 0, 20, 10), glyph('B', 10, 22, 10), glyph(0x200B, 20, 22, 0), glyph('C', 0, 48, 0),
                   glyph(0x0301, 0, 48, 0), glyph(0x0301, 5, 48, 3)};
  // Origin (100, 50), x scale 2 and y scale -0.5. The expected tops and heights below use 0.5, so
  // the sign of the y scale does not count.
  const TextBlockBody body = to_text_block(layout, 100.0f, 50.0f, 2.0f, -0.5f);
  // B's baseline 22 keeps it on A's line, while C's 48 starts a new line. The zero-width space is
  // not in the text.
  EXPECT_EQ(body.text, "AB\nC\xCC\x81\xCC\x81");
  EXPECT_FALSE(body.right_to_left);
  // The top is (baseline + size * -0.82) * y scale + origin y, and the height is size * 1.15 * y
  // scale; for baseline 20 the top is (20 - 16.4) * 0.5 + 50 = 51.8.
  const float top20 = (20.0f + 20.0f * -0.82f) * 0.5f + 50.0f;
  const float h = 20.0f * 1.15f * 0.5f;
  ASSERT_EQ(body.clusters.size(), 4u);
  // A covers byte 0..1 at x 100, with width 10 * 2 = 20.
  EXPECT_EQ(body.clusters[0], (TextCluster{0, 1, 100.0f, top20, 20.0f, h}));
  EXPECT_EQ(body.clusters[1].s, 1u);
  EXPECT_EQ(body.clusters[1].x, 120.0f);
  // C has no advance: half its size; the first mark (no advance) joins it; the second, which
  // advances, is a cluster of its own.
  EXPECT_EQ(body.clusters[2], (TextCluster{3, 6, 100.0f, (48.0f + 20.0f * -0.82f) * 0.5f + 50.0f, 20.0f, h}));
  EXPECT_EQ(body.clusters[3].s, 6u);
  EXPECT_EQ(body.clusters[3].e, 8u);
  // The second mark's advance is 3 * 2 = 6.
  EXPECT_EQ(body.clusters[3].w, 6.0f);
}

TEST(ToTextBlock, SpreadsRunClustersAndReversesRightToLeftRuns) {
  render::LayoutRunImage rtl;
  rtl.text = "\xD7\x90\xD7\x91\xD6\xB7\xE2\x80\x8F\xD7\x92";  // alef, bet + patah, RLM, gimel
  rtl.advance = 30.0f;
  rtl.bitmap_width = 12;
  rtl.size = 10.0f;
  rtl.x = 5;
  rtl.baseline_y = 40;
  rtl.right_to_left = true;
  render::LayoutRunImage ltr;
  ltr.text = "xy";
  ltr.advance = 0.5f;  // narrower than one pixel per cluster
  ltr.size = 10.0f;
  render::TextLayout layout;
  layout.run_images = {rtl, ltr};
  layout.glyphs = {glyph('z', 0, 0, 4)};

  // An x scale of 0 and a y scale of NaN both count as 1.
  const TextBlockBody body = to_text_block(layout, 1.0f, 2.0f, 0.0f, std::nanf(""));  // both scales count as 1
  EXPECT_TRUE(body.right_to_left);
  // A line feed before each run; none between the last run and the first glyph.
  EXPECT_EQ(body.text, "\xD7\x90\xD7\x91\xD6\xB7\xD7\x92\nxyz");
  ASSERT_EQ(body.clusters.size(), 6u);
  // Tops of run clusters use -0.84 of the size, where glyph tops use -0.82.
  const float top = 40.0f + 10.0f * -0.84f + 2.0f;
  const float h = 10.0f * 1.15f;
  // The advance of 30 is shared by three clusters (alef, bet with patah, gimel), 10 each. Right to
  // left, the first cluster ends at the run's right edge: 1 + 5 + 30 - 10 = 26, then 16 and 6.
  EXPECT_EQ(body.clusters[0], (TextCluster{0, 2, 26.0f, top, 10.0f, h}));
  EXPECT_EQ(body.clusters[1], (TextCluster{2, 6, 16.0f, top, 10.0f, h}));
  EXPECT_EQ(body.clusters[2], (TextCluster{6, 8, 6.0f, top, 10.0f, h}));
  // The left-to-right run starts at byte 9, after the 8 run bytes and the line feed at byte 8.
  EXPECT_EQ(body.clusters[3].s, 9u);
  EXPECT_EQ(body.clusters[3].x, 1.0f);
  EXPECT_EQ(body.clusters[3].w, 1.0f);  // max(1.0 / 2, 1)
  // The second cluster starts one pixel after the first, because each cluster takes at least one
  // pixel.
  EXPECT_EQ(body.clusters[4].x, 2.0f);
  // z follows "xy" directly at byte 11, with no line feed between them.
  EXPECT_EQ(body.clusters[5].s, 11u);
}

}  // namespace
}  // namespace brv::text
