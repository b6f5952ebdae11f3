// The geometric transition renderers: wipe, blinds and grid (a test per column and/or per
// row), slide, iris, clock hand and fan, random blocks; the ripple has its own file
// (transition_ripple.cpp).
//
// Most of them show, pixel by pixel, either the new frame or the old one. They work in spans:
// the decision is made per column, per row or per block, or found per row by a search where
// it is monotonic along the row, and whole spans are then copied. The per-pixel tests stay
// the defining ones (same float operations), so the spans give the same pixels as testing
// every pixel would.
//
// Where the C library's transcendental functions decide a pixel. sinf, cosf and atan2f are not
// correctly rounded, and C libraries differ by an ulp (glibc here, bionic on the phone), so
// these few places can move a pixel by one between platforms; everything else in render/ is
// exact integer or exactly specified float arithmetic:
//   - clock hand and fan: atan2 of each pixel's offset (the kAngleSlack search below keeps the
//     span search honest, but the per-pixel test itself still rounds with atan2f);
//   - ripple (transition_ripple.cpp): sinf of the distance (ripple's displacement is rounded
//     to whole pixels);
//   - rotated drawing (blend.cpp, draw_general): sinf and cosf of the angle place the box and
//     the inverse mapping of every pixel.
// Their tests pin only pixels well away from an edge an ulp could move, and compare the span
// renderers with the per-pixel test built from the same calls, so they hold on any C library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brenvoria/base/num.h"
#include "brenvoria/render/transition.h"
#include "transition_pixels.h"

namespace brv::render::detail {

namespace {

constexpr float kHalfPi = 1.5707964f;  // f32 π / 2
constexpr float kPi = 3.1415927f;      // f32 π
constexpr float kTwoPi = 6.2831855f;   // f32 2π

// How far (in units of a full turn) a computed clock-hand or fan value may be from progress
// before its side is certain. The library's atan2f and the float steps after it are off by a
// few units in the last place (below 1e-6); any pixel whose value lies within this slack of p
// is tested on its own, so the search along a row never has to trust the last bits.
constexpr float kAngleSlack = 1.0e-4f;

float frac(float v) noexcept { return v - std::trunc(v); }

void paint(const Frames& f, std::uint8_t* out_row, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
           bool show_to) noexcept {
  copy_span(out_row, show_to ? f.to : f.from, y, x0, x1);
}

// A run of columns that all show the same frame.
struct Run {
  std::uint32_t x0;
  std::uint32_t x1;
  bool show_to;
};

// The runs of a per-column decision (two allocations whatever the number of runs).
template <typename ColFn>
std::vector<Run> column_runs(std::uint32_t width, ColFn shows_to) {
  std::vector<std::uint8_t> decision(width);
  std::size_t count = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    decision[x] = shows_to(x) ? 1 : 0;
    if (x == 0 || decision[x] != decision[x - 1]) ++count;
  }
  std::vector<Run> runs;
  runs.reserve(count);
  for (std::uint32_t x = 0; x < width; ++x) {
    const bool v = decision[x] != 0;
    if (runs.empty() || runs.back().show_to != v) {
      runs.push_back({x, x + 1, v});
    } else {
      runs.back().x1 = x + 1;
    }
  }
  return runs;
}

// Paints the output from per-column runs and a per-row decision: a pixel shows `to` when both
// its column run and its row say so.
template <typename RowFn>
void paint_runs(const Frames& f, const std::vector<Run>& runs, RowFn row_shows_to) {
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    if (!row_shows_to(y)) {
      paint(f, out, y, 0, f.width, false);
      continue;
    }
    for (const Run& r : runs) paint(f, out, y, r.x0, r.x1, r.show_to);
  }
}

std::vector<Run> all_columns(std::uint32_t width) { return {Run{0, width, true}}; }

}  // namespace

void render_wipe(const Frames& f, Direction direction, float p) {
  const auto fw = static_cast<float>(f.width);
  const auto fh = static_cast<float>(f.height);
  switch (direction) {
    case Direction::Left:  // enters at the right edge
      paint_runs(f, column_runs(f.width, [&](std::uint32_t x) { return p >= 1.0f - static_cast<float>(x) / fw; }),
                 [](std::uint32_t) { return true; });
      return;
    case Direction::Right:  // enters at the left edge
      paint_runs(f, column_runs(f.width, [&](std::uint32_t x) { return p >= static_cast<float>(x) / fw; }),
                 [](std::uint32_t) { return true; });
      return;
    case Direction::Up:  // enters at the bottom
      paint_runs(f, all_columns(f.width), [&](std::uint32_t y) { return p >= 1.0f - static_cast<float>(y) / fh; });
      return;
    case Direction::Down:  // enters at the top
      break;
  }
  paint_runs(f, all_columns(f.width), [&](std::uint32_t y) { return p >= static_cast<float>(y) / fh; });
}

void render_blinds(const Frames& f, Orientation orientation, std::uint32_t bands, float p) {
  const auto n = static_cast<float>(bands);
  if (orientation == Orientation::Vertical) {
    const auto fw = static_cast<float>(f.width);
    paint_runs(f, column_runs(f.width, [&](std::uint32_t x) { return p >= frac(static_cast<float>(x) / fw * n); }),
               [](std::uint32_t) { return true; });
    return;
  }
  const auto fh = static_cast<float>(f.height);
  paint_runs(f, all_columns(f.width), [&](std::uint32_t y) { return p >= frac(static_cast<float>(y) / fh * n); });
}

void render_grid(const Frames& f, std::uint32_t cell, std::optional<Orientation> orientation, float p) {
  const auto c = static_cast<float>(cell);
  // Sawtooth across each cell for the oriented grids.
  const auto open_line = [&](std::uint32_t v) { return p >= static_cast<float>(v % cell) / c; };
  // Without orientation a pixel shows `to` when p ≥ 2 × max(gx, gy); doubling is exact, so that
  // is p ≥ 2gx and p ≥ 2gy, one test per column and one per row.
  const auto open_square = [&](std::uint32_t v) {
    return p >= 2.0f * std::fabs((static_cast<float>(v % cell) + 0.5f) / c - 0.5f);
  };
  if (!orientation) {
    paint_runs(f, column_runs(f.width, open_square), open_square);
  } else if (*orientation == Orientation::Horizontal) {
    paint_runs(f, column_runs(f.width, open_line), [](std::uint32_t) { return true; });
  } else {
    paint_runs(f, all_columns(f.width), open_line);
  }
}

void render_slide(const Frames& f, Direction direction, float p) noexcept {
  // The new frame pushes the old one out. The two offsets are rounded separately, so a
  // one-pixel seam of black (or an overlap, which `to` wins) can appear.
  const auto fw = static_cast<float>(f.width);
  const auto fh = static_cast<float>(f.height);
  const auto cw = base::round_saturate<std::int64_t>((1.0f - p) * fw);
  const auto pw = base::round_saturate<std::int64_t>(p * fw);
  const auto ch = base::round_saturate<std::int64_t>((1.0f - p) * fh);
  const auto ph = base::round_saturate<std::int64_t>(p * fh);
  // `to` is read at (x + tdx, y + tdy), `from` at (x + fdx, y + fdy).
  std::int64_t tdx = 0, tdy = 0, fdx = 0, fdy = 0;
  switch (direction) {
    case Direction::Left:
      tdx = -cw;
      fdx = pw;
      break;
    case Direction::Right:
      tdx = cw;
      fdx = -pw;
      break;
    case Direction::Up:
      tdy = -ch;
      fdy = ph;
      break;
    case Direction::Down:
      tdy = ch;
      fdy = -ph;
      break;
  }
  const std::int64_t width = f.width;
  struct Span {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    const std::uint8_t* row = nullptr;  // source row; read at (x + dx) × 4
    std::int64_t dx = 0;
    [[nodiscard]] bool holds(std::int64_t x) const { return x >= lo && x < hi; }
  };
  // The output columns of row y whose read position lies inside the frame.
  const auto span_of = [&](const FrameView& v, std::int64_t dx, std::int64_t dy, std::int64_t y) {
    Span s;
    const std::int64_t sy = y + dy;
    if (sy < 0 || sy >= std::int64_t{v.height}) return s;
    s.lo = std::max<std::int64_t>(0, -dx);
    s.hi = std::min<std::int64_t>(width, std::int64_t{v.width} - dx);
    if (s.hi < s.lo) s.hi = s.lo;
    s.row = v.row(static_cast<std::uint32_t>(sy));
    s.dx = dx;
    return s;
  };
  for (std::uint32_t y = 0; y < f.height; ++y) {
    std::uint8_t* out = f.out_row(y);
    const Span t = span_of(f.to, tdx, tdy, y);
    const Span s = span_of(f.from, fdx, fdy, y);
    std::int64_t cuts[6] = {0, t.lo, t.hi, s.lo, s.hi, width};
    std::sort(std::begin(cuts), std::end(cuts));
    for (int i = 0; i + 1 < 6; ++i) {
      const std::int64_t a = cuts[i];
      const std::int64_t b = cuts[i + 1];
      if (b <= a) continue;
      const auto n = static_cast<std::size_t>(b - a) * 4;
      std::uint8_t* dst = out + static_cast<std::size_t>(a) * 4;
      if (t.holds(a)) {
        std::memcpy(dst, t.row + static_cast<std::size_t>(a + t.dx) * 4, n);
      } else if (s.holds(a)) {
        std::memcpy(dst, s.row + static_cast<std::size_t>(a + s.dx) * 4, n);
      } else {
        std::memcpy(dst, kBlackRow.data(), n);
      }
    }
  }
}

void render_iris(const Frames& f, bool open, float p) noexcept {
  // Distance from the pixel centre to the output centre against r; open shows `to` for d ≤ r,
  // closing shows `to` for d ≥ r.
  const float cx = static_cast<float>(f.width) / 2.0f;
  const float cy = static_cast<float>(f.height) / 2.0f;
  const float big_r = std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
  const float r = open ? p * big_r : (1.0f - p) * big_r;
  // Within a row the distance grows with |dx|, and column W − 1 − x mirrors column x exactly,
  // so the pixels inside are one centred interval: count them on the right half.
  const std::uint32_t mid = f.width / 2;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const float dy = (static_cast<float>(y) + 0.5f) - cy;
    const float dy2 = dy * dy;
    const auto inside = [&](std::uint32_t x) {
      const float dx = (static_cast<float>(x) + 0.5f) - cx;
      const float d = std::sqrt(dx * dx + dy2);
      return open ? d <= r : d < r;
    };
    std::uint32_t lo = mid;      // inside(lo - 1) holds (or lo == mid)
    std::uint32_t hi = f.width;  // inside(hi) fails (or hi == width)
    while (lo < hi) {
      const std::uint32_t m = lo + (hi - lo) / 2;
      if (inside(m)) {
        lo = m + 1;
      } else {
        hi = m;
      }
    }
    const std::uint32_t n = lo - mid;
    std::uint8_t* out = f.out_row(y);
    // Inside shows `to` when opening and `from` when closing.
    if (n == 0) {
      paint(f, out, y, 0, f.width, !open);
      continue;
    }
    const std::uint32_t x0 = f.width - mid - n;
    const std::uint32_t x1 = mid + n;
    paint(f, out, y, 0, x0, !open);
    paint(f, out, y, x0, x1, open);
    paint(f, out, y, x1, f.width, !open);
  }
}

void render_fan(const Frames& f, bool is_double, float p) noexcept {
  // a runs clockwise from 0 at twelve o'clock to 2π. The clock hand shows `to` for
  // p ≥ a / 2π; the double fan for p ≥ frac(a / π), two opposite blades.
  const float cx = static_cast<float>(f.width) / 2.0f;
  const float cy = static_cast<float>(f.height) / 2.0f;
  const auto value = [&](std::uint32_t x, float dy) {
    const float dx = (static_cast<float>(x) + 0.5f) - cx;
    float a = std::atan2(dy, dx) + kHalfPi;
    if (a < 0.0f) a += kTwoPi;
    return is_double ? frac(a / kPi) : a / kTwoPi;
  };
  // Along a row the value is monotonic on each side of the centre column (left of it, right
  // of it; a pixel exactly on it stands alone). On such a segment the side changes once: find
  // the change by bisection, then test on its own every pixel near the change, and near the
  // segment's ends, whose value is within kAngleSlack of p.
  const auto segment = [&](std::uint8_t* out, std::uint32_t y, float dy, std::uint32_t s, std::uint32_t e) {
    if (s >= e) return;
    const auto shows_to = [&](std::uint32_t x) { return p >= value(x, dy); };
    const bool head = shows_to(s);
    std::uint32_t lo = s;  // shows_to(lo) == head
    std::uint32_t hi = e;  // first column found on the other side, or e
    while (hi - lo > 1) {
      const std::uint32_t m = lo + (hi - lo) / 2;
      if (shows_to(m) == head) {
        lo = m;
      } else {
        hi = m;
      }
    }
    paint(f, out, y, s, hi, head);
    paint(f, out, y, hi, e, !head);
    // Re-tests pixels from `x` in steps of `step` while their value is within the slack.
    const auto settle = [&](std::int64_t x, std::int64_t step) {
      for (; x >= s && x < e; x += step) {
        const auto xi = static_cast<std::uint32_t>(x);
        const float v = value(xi, dy);
        if (std::fabs(v - p) > kAngleSlack) break;
        paint(f, out, y, xi, xi + 1, p >= v);
      }
    };
    settle(std::int64_t{hi} - 1, -1);
    settle(hi, 1);
    settle(s, 1);
    settle(std::int64_t{e} - 1, -1);
  };
  const std::uint32_t left_end = f.width / 2;           // columns with dx < 0
  const std::uint32_t right_start = (f.width + 1) / 2;  // columns with dx > 0
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const float dy = (static_cast<float>(y) + 0.5f) - cy;
    std::uint8_t* out = f.out_row(y);
    segment(out, y, dy, 0, left_end);
    if (right_start != left_end) paint(f, out, y, left_end, right_start, p >= value(left_end, dy));
    segment(out, y, dy, right_start, f.width);
  }
}

void render_random_blocks(const Frames& f, std::uint32_t block, bool coil, float p) {
  // Blocks of block × block pixels switch together, in a fixed pseudo-random order or (coil)
  // from the centre outwards.
  const auto columns =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{f.width} + block - 1) / block));
  const auto rows =
      static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (std::uint64_t{f.height} + block - 1) / block));
  const std::uint64_t count = std::uint64_t{columns} * rows;
  const float half_c = static_cast<float>(columns) / 2.0f;
  const float half_r = static_cast<float>(rows) / 2.0f;
  const float reach = std::max(std::sqrt(half_c * half_c + half_r * half_r), 1.0f);
  const auto switched = [&](std::uint32_t bx, std::uint32_t by) {
    if (coil) {
      const float ox = (static_cast<float>(bx) + 0.5f) - half_c;
      const float oy = (static_cast<float>(by) + 0.5f) - half_r;
      return p >= std::min(std::sqrt(ox * ox + oy * oy) / reach, 1.0f);
    }
    // The hash wraps at 32 bits; k < count, at most 2048 × 2048 blocks, so floats hold both exactly.
    const std::uint64_t k = ((by * 19349663u) ^ (bx * 73856093u)) % count;
    return p >= static_cast<float>(k) / static_cast<float>(count);
  };
  std::vector<std::uint8_t> row_state(columns);
  std::uint32_t cached_by = UINT32_MAX;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::uint32_t by = y / block;
    if (by != cached_by) {
      cached_by = by;
      for (std::uint32_t bx = 0; bx < columns; ++bx) row_state[bx] = switched(bx, by) ? 1 : 0;
    }
    std::uint8_t* out = f.out_row(y);
    for (std::uint32_t bx = 0; bx < columns; ++bx) {
      const std::uint64_t x0 = std::uint64_t{bx} * block;
      const std::uint64_t x1 = std::min<std::uint64_t>(x0 + block, f.width);
      paint(f, out, y, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(x1), row_state[bx] != 0);
    }
  }
}

}  // namespace brv::render::detail
