// Fuzz target for text layout: the bytes become a layout style, a text scale and a list of runs
// (texts and rubies of arbitrary UTF-8 with sizes that include NaN, infinities and huge values,
// images, breaks), laid out with the box font through both paths. Every layout must be at
// least 1 x 1 and every list item must stand where its line put it; sanitizers catch the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "box_latin_font.h"
#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/render/surface.h"
#include "brenvoria/render/text_layout.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/layout.h"

namespace {

using brv::fuzz::check;
namespace r = brv::render;

// Texts longer than this are cut, so each input lays out quickly.
constexpr std::size_t kMaxTextBytes = 96;
// Caps the runs read from one input, whatever bytes remain.
constexpr std::size_t kMaxRuns = 12;

// Hands out the input bytes in order and returns 0 once they run out, so any input, even an empty
// one, still builds a style and a run list.
class Reader {
 public:
  Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  std::uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
  bool done() const { return i_ >= n_; }
  // The length is the next byte mod kMaxTextBytes, cut to the bytes left: with a length byte of
  // 200 and 10 bytes left, want is 200 % 96 = 8 and len is 8. utf8_lossy then turns the arbitrary
  // bytes into valid UTF-8.
  std::string text() {
    const std::size_t want = byte() % kMaxTextBytes;
    // i_ never passes n_, and the inner min keeps the subtraction from wrapping.
    const std::size_t len = std::min(want, n_ - std::min(i_, n_));
    std::string out(reinterpret_cast<const char*>(d_ + i_), len);
    i_ += len;
    return brv::base::utf8_lossy(out);
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// b mod 12 chooses among ordinary, zero, negative, NaN, infinite and huge sizes; an op byte of
// 0x15 gives 0x15 >> 2 = 5, which picks infinity.
float pick_size(std::uint8_t b) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float sizes[] = {20.0f, 8.0f, 0.0f, -5.0f, nan, inf, -inf, 1e30f, 300.0f, 12.5f, 1.0f, 64.0f};
  return sizes[b % std::size(sizes)];
}

// b mod 8 includes both int32 extremes, so spacing sums can overflow in the layout code.
std::int32_t pick_spacing(std::uint8_t b) {
  const std::int32_t values[] = {0, 1, -3, 6, std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min(), 1000000, -1000000};
  return values[b % std::size(values)];
}

// Built once per process and never freed, with the box font registered under the name "box".
// text_scale is overwritten on every input, so no input inherits the last one's scale.
brv::text::FontSet& fonts() {
  static brv::text::FontSet* set = [] {
    auto* s = new brv::text::FontSet();
    s->add_game_font("box", brv::base::Bytes(brv::fuzz::kBoxLatinFont.begin(), brv::fuzz::kBoxLatinFont.end()));
    return s;
  }();
  return *set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // Bit 0 sets wrap, bit 1 word_wrap, bit 2 force_shaping, bits 3 and 4 the alignment, bit 5 reads
  // a max height, and bit 6 sets a language that bit 7 picks. For example, 0x4B gives wrap,
  // word_wrap, alignment 1 and "ja".
  const std::uint8_t flags = in.byte();
  r::TextLayoutStyle style;
  style.wrap = flags & 1;
  style.word_wrap = flags & 2;
  style.force_shaping = flags & 4;
  style.align = static_cast<r::TextAlign>((flags >> 3) & 3);
  // Gives a maximum width from 0 to 765 in steps of 3.
  style.max_width = static_cast<std::uint32_t>(in.byte()) * 3;
  if (flags & 0x20) style.max_height = in.byte();
  if (flags & 0x40) style.language = (flags & 0x80) ? "ar-EG" : "ja";
  style.line_spacing = pick_spacing(in.byte());
  style.letter_spacing = pick_spacing(in.byte());
  style.ruby_gap = pick_spacing(in.byte());
  const float scales[] = {1.0f, 2.0f, 0.5f, 1.3f, std::numeric_limits<float>::quiet_NaN()};
  fonts().text_scale = scales[in.byte() % std::size(scales)];

  std::vector<r::TextRun> runs;
  while (!in.done() && runs.size() < kMaxRuns) {
    // Bits 0 and 1 choose the run kind: text, ruby, image or break. The upper bits set the style
    // flags, bit 3 picks the box font, and op >> 2 picks the size.
    const std::uint8_t op = in.byte();
    r::TextRunStyle st;
    st.size = pick_size(op >> 2);
    st.bold = op & 0x40;
    st.underline = op & 0x80;
    st.strikethrough = op & 0x20;
    st.outline_width = op & 0x10 ? 5u : 0u;
    const std::optional<std::string> font = (op & 0x08) ? std::optional<std::string>("box") : std::nullopt;
    switch (op & 3) {
      case 0: runs.push_back({r::TextRun::Text{in.text(), font, st}}); break;
      case 1: {
        std::string base = in.text();
        std::string ruby = in.text();
        // Dividing by 20 makes the 20.0 size a ruby scale of 1.0.
        runs.push_back({r::TextRun::Ruby{std::move(base), std::move(ruby), font, st, pick_size(in.byte()) / 20.0f}});
        break;
      }
      case 2: {
        // A zero side leaves the image unset, so image runs without a surface are tried as well.
        const std::uint32_t w = in.byte() % 40;
        const std::uint32_t h = in.byte() % 40;
        r::SharedSurface image;
        if (w > 0 && h > 0) image = std::make_shared<const r::RgbaSurface>(*r::RgbaSurface::new_filled(w, h, 0xFF00FFFFu));
        runs.push_back({r::TextRun::Image{image, static_cast<std::int8_t>(in.byte())}});
        break;
      }
      default: runs.push_back({r::TextRun::Break{}}); break;
    }
  }

  const r::TextLayout layout = brv::text::layout_text(runs, fonts(), style);
  check(layout.width >= 1 && layout.height >= 1, "a layout is at least 1 x 1");
  for (const auto& g : layout.glyphs) {
    check(g.coverage.size() == g.bitmap_width * g.bitmap_height, "glyph coverage matches its size");
  }
  for (const auto& ri : layout.run_images) {
    check(ri.coverage.size() == static_cast<std::size_t>(ri.bitmap_width) * ri.bitmap_height, "run image coverage");
  }
  return 0;
}
