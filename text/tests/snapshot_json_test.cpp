// Snapshot documents of random content read by an outside JSON reader (Python's json module)
// and by the engine's own parser: both must accept every document and agree on what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/snapshot.h"

namespace brv::text {
namespace {

// Random text: quotation marks, backslashes, controls, DEL, line separators, astral and
// combining characters among plain letters.
std::string random_text(std::mt19937& rng) {
  // The pool mixes characters JSON output must escape (quote, backslash, controls, DEL) with
  // characters of two to four UTF-8 bytes, so both the escaping and the byte counts get exercised.
  static constexpr char32_t kPool[] = {'"', '\\', '/', 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1F, 0x7F,
                                       0x2028, 0x2029, 0xFEFF, 0x0301, 0x05D0, 0x3042, 0x1F600, 0x10FFFF, 0};
  std::string s;
  // The count may be 0, so the result can be empty; the caller replaces an empty text but passes
  // an empty id on as it is.
  const std::uint32_t n = rng() % 40;
  for (std::uint32_t i = 0; i < n; ++i) {
    // About one character in three comes from the pool; the rest are lowercase ASCII letters.
    if (rng() % 3 == 0) {
      base::utf8_append(s, kPool[rng() % std::size(kPool)]);
    } else {
      s.push_back(static_cast<char>('a' + rng() % 26));
    }
  }
  return s;
}

// Case 1 scales values of -500 to 499 by up to 2^119, reaching magnitudes near the float maximum
// that the writer must print as long digit strings. Cases 2 and 3 are values whose one-decimal
// output is a rounding edge: -0.04 prints as 0.0 and 12.25 as 12.3.
float random_position(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0: return static_cast<float>(static_cast<int>(rng() % 4000) - 2000) / 7.0f;
    case 1: return std::ldexp(static_cast<float>(rng() % 1000) - 500.0f, static_cast<int>(rng() % 120));
    case 2: return -0.04f;
    case 3: return 12.25f;
    default: return static_cast<float>(rng() % 2000);
  }
}

// The counts both readers must agree on for one document: its revision, its block count, the total
// UTF-8 bytes of its texts and its total clusters.
struct Shown {
  std::uint64_t sequence = 0;
  std::size_t blocks = 0;
  std::size_t text_bytes = 0;
  std::size_t clusters = 0;
};

// A failed parse records a failure and returns all-zero counts, which then cannot match Python's
// line. On success the document is assumed to have these keys with these types.
Shown shown_by_engine_parser(const std::string& json) {
  auto v = base::parse_json(json);
  EXPECT_TRUE(v.has_value()) << json;
  Shown s;
  if (!v) return s;
  s.sequence = *v->find("sequence")->as_unsigned();
  for (const base::JsonValue& b : *v->find("blocks")->as_array()) {
    ++s.blocks;
    s.text_bytes += b.find("utf8_text")->as_string()->size();
    s.clusters += b.find("clusters")->as_array()->size();
  }
  return s;
}

TEST(SnapshotJsonOutside, PythonReadsRandomDocuments) {
  test_support::TempDir dir;
  std::mt19937 rng(20261216);
  std::vector<Shown> expected;
  std::string files;
  for (int d = 0; d < 60; ++d) {
    TextBlockList list;
    const std::uint32_t blocks = 1 + rng() % 6;
    for (std::uint32_t b = 0; b < blocks; ++b) {
      std::string text = random_text(rng);
      // An empty text would make `rng() % text.size()` below divide by zero.
      if (text.empty()) text = "x";
      std::vector<TextCluster> clusters;
      const std::uint32_t n = 1 + rng() % 8;
      for (std::uint32_t k = 0; k < n; ++k) {
        // Every cluster starts at 0 and ends in 1..size. An end inside a multi-byte character
        // makes upsert drop that cluster, and a block left with no clusters is dropped.
        const auto e = static_cast<std::uint32_t>(1 + rng() % text.size());
        clusters.push_back(TextCluster{0, e, random_position(rng), random_position(rng), random_position(rng),
                                       random_position(rng)});
      }
      // The id is random text too, so escaping is tested in ids as well as texts.
      list.upsert(random_text(rng), static_cast<TextRole>(rng() % 4), static_cast<WritingMode>(rng() % 3), text,
                  std::move(clusters));
    }
    TextLayoutSnapshot snap;
    // Both canvas sides are at least 1, because a zero side yields no document.
    snap.publish(std::move(list), 1 + rng() % 2000, 1 + rng() % 2000);
    const std::int32_t length = snap.copy_json(nullptr, nullptr, 0);
    if (length <= 0) continue;  // every block was dropped
    // One extra byte holds the terminating NUL; a buffer of exactly `length` bytes would be
    // refused.
    std::string json(static_cast<std::size_t>(length) + 1, '\0');
    ASSERT_EQ(snap.copy_json(nullptr, json.data(), json.size()), length);
    json.resize(static_cast<std::size_t>(length));
    expected.push_back(shown_by_engine_parser(json));
    const auto path = dir / ("doc" + std::to_string(d) + ".json");
    test_support::write_text(path, json);
    // Paths join the command in single quotes, in the same order as `expected`, so Python's output
    // lines match it line for line.
    files += " '" + path.string() + "'";
  }
  // At most 20 of the 60 documents may be skipped, so the comparison covers a real sample.
  ASSERT_GT(expected.size(), 40u);

  const auto out_path = dir / "shown.txt";
  // Each file is decoded strictly as UTF-8. The texts are then re-encoded with surrogatepass, so a
  // lone surrogate escape would be counted rather than raising an error.
  const std::string script =
      "import json,sys\n"
      "out=open(sys.argv[1],'w')\n"
      "for p in sys.argv[2:]:\n"
      "  d=json.loads(open(p,'rb').read().decode('utf-8'))\n"
      "  bs=d['blocks']\n"
      "  out.write('%d %d %d %d\\n'%(d['sequence'],len(bs),sum(len(b['utf8_text'].encode('utf-8','surrogatepass')) for b in bs),"
      "sum(len(b['clusters']) for b in bs)))\n";
  test_support::write_text(dir / "read.py", script);
  const std::string cmd = "python3 '" + (dir / "read.py").string() + "' '" + out_path.string() + "'" + files;
  // A missing python3 or any document that Python rejects gives a nonzero status here.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::string want;
  for (const Shown& s : expected)
    want += std::to_string(s.sequence) + " " + std::to_string(s.blocks) + " " + std::to_string(s.text_bytes) + " " +
            std::to_string(s.clusters) + "\n";
  EXPECT_EQ(test_support::read_text(out_path), want);
}

}  // namespace
}  // namespace brv::text
