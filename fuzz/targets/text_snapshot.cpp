// Fuzz target for the text-layout snapshot: the input is a program of operations on one
// snapshot (upsert of arbitrary ids, texts and cluster values into the frame's list, publish
// with a canvas size, copy_json with a capacity, and to_text_block of glyphs built from the
// input). Every document copied must parse as JSON and stay within the size cap, and the copy
// codes must agree with the document's length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/snapshot.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
  float f32() {
    const std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string_view bytes(std::size_t len) {
    len = len < n ? len : n;
    std::string_view s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

// The largest capacity a copy is asked for: the final copy's.
constexpr std::size_t kMaxCapacity = brv::text::kMaxSnapshotJsonBytes + 1;

// The last document found to parse and carry its revision: the same bytes with the same
// revision are not parsed again.
struct Checked {
  std::string doc;
  std::uint64_t sequence = 0;
};

void check_copy(brv::text::TextLayoutSnapshot& snap, std::size_t capacity, Checked& parsed) {
  std::uint64_t sequence = 0;
  const std::int32_t length = snap.copy_json(&sequence, nullptr, 0);
  check(length >= 0, "copy_json sizes the document");
  check(static_cast<std::size_t>(length) <= brv::text::kMaxSnapshotJsonBytes, "the document stays within the cap");
  // The last capacity + 1 bytes of one buffer for the process, so that a write past them runs
  // off the allocation's end, and not filled (making and filling up to 256 KiB per copy cost
  // more than the rest of an input): only the bytes the checks read are set beforehand.
  static const std::unique_ptr<char[]> whole(new char[kMaxCapacity + 1]);
  check(capacity <= kMaxCapacity, "the capacity fits the copy buffer");
  char* const buf = whole.get() + (kMaxCapacity - capacity);
  buf[0] = 'x';
  if (static_cast<std::size_t>(length) <= capacity) buf[static_cast<std::size_t>(length)] = 'x';
  const std::int32_t r = snap.copy_json(nullptr, buf, capacity);
  if (length == 0) {
    check(r == 0, "an empty screen copies nothing");
    return;
  }
  if (capacity <= static_cast<std::size_t>(length)) {
    check(r == -2, "a short buffer gives -2");
    check(capacity == 0 || buf[0] == '\0', "a short buffer holds an empty string");
    return;
  }
  check(r == length, "a large buffer takes the document");
  const std::string_view doc(buf, static_cast<std::size_t>(length));
  check(buf[static_cast<std::size_t>(length)] == '\0', "the document is NUL-terminated");
  if (doc == parsed.doc && sequence == parsed.sequence) return;
  auto json = brv::base::parse_json(doc);
  check(json.has_value(), "the document parses");
  const auto* seq = json->find("sequence");
  check(seq != nullptr && seq->as_unsigned() != nullptr && *seq->as_unsigned() == sequence,
        "the document carries the revision");
  parsed = {std::string(doc), sequence};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  brv::text::TextLayoutSnapshot snap;
  brv::text::TextBlockList list;
  int ops = 0;
  Checked parsed;
  while (!in.empty() && ops++ < 256) {
    switch (in.byte() % 4) {
      case 0: {
        const std::string id(in.bytes(in.byte()));
        const std::size_t text_len = in.byte() | (std::size_t{in.byte()} << 8);
        const std::string text(in.bytes(text_len));
        const auto role = static_cast<brv::text::TextRole>(in.byte() % 4);
        const auto mode = static_cast<brv::text::WritingMode>(in.byte() % 3);
        std::vector<brv::text::TextCluster> clusters(in.byte());
        for (auto& c : clusters) {
          // Byte offsets mostly near the text, sometimes anywhere.
          c.s = in.byte() % 2 ? in.u32() : in.byte();
          c.e = in.byte() % 2 ? in.u32() : in.byte();
          c.x = in.f32();
          c.y = in.f32();
          c.w = in.f32();
          c.h = in.f32();
        }
        list.upsert(id, role, mode, text, std::move(clusters));
        break;
      }
      case 1: {
        const std::uint32_t w = in.byte() % 3 == 0 ? 0 : in.u32();
        const std::uint32_t h = in.byte() % 3 == 0 ? 0 : in.u32();
        snap.publish(std::move(list), w, h);
        list = brv::text::TextBlockList{};
        break;
      }
      case 2:
        check_copy(snap, in.byte() % 2 ? in.byte() : std::size_t{in.byte()} * 1024 + in.byte(), parsed);
        break;
      default: {
        // Glyphs with arbitrary characters and sizes, turned into a block body and upserted.
        brv::render::TextLayout layout;
        const std::size_t glyphs = in.byte() % 16;
        for (std::size_t i = 0; i < glyphs; ++i) {
          brv::render::LayoutGlyph g;
          g.ch = in.u32();
          g.x = static_cast<std::int32_t>(in.u32());
          g.baseline_y = static_cast<std::int32_t>(in.u32());
          g.advance = static_cast<std::int32_t>(in.u32());
          g.size = in.f32();
          layout.glyphs.push_back(g);
        }
        brv::render::LayoutRunImage run;
        run.text = std::string(in.bytes(in.byte()));
        run.right_to_left = in.byte() % 2 == 1;
        run.advance = in.f32();
        run.size = in.f32();
        layout.run_images.push_back(run);
        auto body = brv::text::to_text_block(layout, in.f32(), in.f32(), in.f32(), in.f32());
        for (const auto& c : body.clusters) check(c.s < c.e && c.e <= body.text.size(), "body clusters lie in the text");
        list.upsert("body", brv::text::TextRole::Ui, brv::text::WritingMode::Ltr, body.text, std::move(body.clusters));
        break;
      }
    }
  }
  snap.publish(std::move(list), 640, 480);
  check_copy(snap, brv::text::kMaxSnapshotJsonBytes + 1, parsed);
  return 0;
}
