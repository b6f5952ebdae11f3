// The tick's arithmetic, and the start and tick slots on a session whose state the test sets:
// results, pacing, faults, the game's end and the host events of phase 2.
#include <cmath>
#include <limits>

#include "brenvoria/base/base64.h"
#include "brenvoria/capi/tick.h"
#include "engine_test_support.h"

namespace brv::capi {
namespace {

using testing::HostEvent;
using testing::HostRecorder;
using testing::TempDir;

TEST(TickArithmetic, ElapsedScaleBudgetSlices) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> elapsed[] = {
      {-0.5, 1.0 / 60}, {inf, 1.0 / 60}, {-inf, 1.0 / 60}, {std::nan(""), 1.0 / 60},
      {1.0, 0.25},      {0.25, 0.25},    {0.1, 0.1},       {-0.0, 0.0},
  };
  for (const auto& [dt, want] : elapsed) EXPECT_EQ(tick_elapsed_seconds(dt), want) << dt;
  EXPECT_FALSE(std::signbit(tick_elapsed_seconds(0.0)));

  struct Scale {
    std::int32_t base;
    bool hold, ff;
    std::int32_t want;
  };
  for (const Scale c : {Scale{16, true, false, 16}, Scale{3, false, true, 6}, Scale{3, true, true, 12},
                        Scale{0, false, false, 1}, Scale{5, true, false, 16}, Scale{9, false, true, 16},
                        Scale{1, false, false, 1}}) {
    EXPECT_EQ(tick_time_scale(c.base, c.hold, c.ff), c.want) << c.base << c.hold << c.ff;
  }

  // A fractional budget carries its half millisecond into the next tick.
  const TickBudget first = tick_budget(1, 0.0105, 0.0);
  EXPECT_EQ(first.ms, 10u);
  EXPECT_DOUBLE_EQ(first.carry, 0.5);
  EXPECT_EQ(tick_budget(1, 0.0105, first.carry).ms, 11u);
  EXPECT_EQ(tick_budget(16, 0.25, 0.0).ms, 4000u);
  EXPECT_EQ(tick_budget(1, 0.0, 0.0).ms, 0u);

  EXPECT_EQ(tick_slices(100), (std::vector<std::uint32_t>{33, 33, 33, 1}));
  EXPECT_EQ(tick_slices(66), (std::vector<std::uint32_t>{33, 33}));
  EXPECT_TRUE(tick_slices(0).empty());

  EXPECT_DOUBLE_EQ(frame_interval_seconds(0), 1.0 / 60);
  EXPECT_DOUBLE_EQ(frame_interval_seconds(-3), 1.0 / 60);
  EXPECT_DOUBLE_EQ(frame_interval_seconds(1000), 1.0 / 240);
  EXPECT_DOUBLE_EQ(frame_interval_seconds(30), 1.0 / 30);
}

// A monotonic clock the test moves by hand.
struct ManualClock final : base::Clock {
  std::uint64_t now = 1'000'000'000;
  std::int64_t wall_unix_nanos() const override { return 0; }
  std::uint64_t monotonic_nanos() const override { return now; }
};

// An engine whose session the test marks as booted (the game itself is not opened).
struct TickFixture {
  TempDir dir;
  HostRecorder host;
  ManualClock clock;
  std::unique_ptr<PluginHandle> h;
  explicit TickFixture(std::int32_t raw_fps = 60) {
    SessionParams p;
    p.game_dir = (dir / "game").string();
    p.game_root = p.game_dir;
    p.save_root = (dir / "save").string();
    p.cache_dir = (dir / "cache").string();
    p.fps_cap = std::clamp(raw_fps, 0, 240);
    h = build_handle(std::move(p), host.callbacks(), false, raw_fps, clock);
  }
  ~TickFixture() { descriptor().destroy(h.release()); }
  auto session() { return h->cell->engine.lock(); }
  // Stands for a successful boot, which also clears the fault of an earlier failed one.
  void boot() {
    auto s = session();
    s->booted = true;
    if (!s->halted) s->fault_message.reset();
  }
  std::int32_t tick(double dt) { return descriptor().tick(h.get(), dt); }
};

const HostEvent kExit{"request_exit", "{}"};

TEST(TickSlot, NotStartedEndsOnceAndStartRearms) {
  TickFixture f;
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});

  // There is no game here: start fails with its reason and changes nothing.
  EXPECT_EQ(descriptor().start(f.h.get()), -1);
  EXPECT_TRUE(std::string(descriptor().last_error(f.h.get())).starts_with("Brenvoria open failed: "));
  EXPECT_FALSE(f.h->started.load());

  // A booted session starts; the early exit event is forgotten, so the real end raises it.
  f.boot();
  f.h->fps_cap = 1000;
  f.h->muted.store(true);
  EXPECT_EQ(descriptor().start(f.h.get()), 0);
  EXPECT_TRUE(f.h->started.load());
  EXPECT_EQ(f.session()->fps_cap, 240);
  EXPECT_TRUE(f.h->cell->ring->muted());
  EXPECT_EQ(f.tick(0.016), 1);
  f.session()->halted = true;
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});
}

TEST(TickSlot, StartKeepsAFaultFromBeforeStart) {
  TickFixture f;
  f.boot();
  f.session()->fault_message = "Brenvoria runtime fault: early";
  EXPECT_EQ(descriptor().start(f.h.get()), -1);
  EXPECT_EQ(std::string(descriptor().last_error(f.h.get())), "Brenvoria runtime fault: early");
  EXPECT_FALSE(f.h->started.load());
}

TEST(TickSlot, BudgetCarryAndPendingInput) {
  TickFixture f;
  f.boot();
  EXPECT_EQ(f.tick(0.0105), 1);
  EXPECT_DOUBLE_EQ(f.session()->ms_carry, 0.5);
  EXPECT_EQ(f.tick(0.0105), 1);
  EXPECT_DOUBLE_EQ(f.session()->ms_carry, 0.0);
  EXPECT_EQ(f.session()->frame_count, 2u);

  // An elapsed time of 0 with input pending runs a slice, which takes the input.
  {
    auto s = f.session();
    s->advance_requested = true;
    s->pending_wheel_steps = -2;
  }
  EXPECT_EQ(f.tick(0.0), 1);
  {
    auto s = f.session();
    EXPECT_FALSE(s->advance_requested);
    EXPECT_EQ(s->pending_wheel_steps, 0);
  }
  // Without input a zero budget steps nothing.
  EXPECT_EQ(f.tick(0.0), 1);
  EXPECT_FALSE(f.h->cell->ring->stopped());
}

TEST(TickSlot, FramePacingByCap) {
  struct Case {
    std::int32_t cap;
    std::vector<double> pacing_after;  // after each tick of 10 ms
  };
  const Case cases[] = {
      {0, {0.01, 0.0, 0.01}},   // 1/60 s
      {1000, {0.0, 0.0, 0.0}},  // 1/240 s
      {50, {0.01, 0.0, 0.01}},  // 1/50 s: 0.02 reached on the second tick
  };
  for (const Case& c : cases) {
    TickFixture f;
    f.boot();
    {
      auto s = f.session();
      s->fps_cap = std::min(c.cap, 240);
      s->frame_generation = 1;  // a frame is out, so the cap decides
    }
    for (double want : c.pacing_after) {
      EXPECT_EQ(f.tick(0.01), 1);
      EXPECT_NEAR(f.session()->pacing_seconds, want, 1e-12) << c.cap;
    }
  }
  // Before the first published frame every tick renders.
  TickFixture f;
  f.boot();
  EXPECT_EQ(f.tick(0.001), 1);
  EXPECT_EQ(f.session()->pacing_seconds, 0.0);
}

TEST(TickSlot, FaultsPausesAndTheGamesEnd) {
  TickFixture f;
  f.boot();
  f.session()->fault_message = "Brenvoria VM fault at start:4: boom (ctx)";
  f.h->cell->set_last_error("something else");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f.tick(0.016), -1);
  EXPECT_EQ(std::string(descriptor().last_error(f.h.get())), "Brenvoria VM fault at start:4: boom (ctx)");
  EXPECT_EQ(f.session()->frame_count, 0u);
  EXPECT_TRUE(f.host.take_events().empty());  // a fault never raises "request_exit"

  f.session()->fault_message.reset();
  f.session()->paused = true;
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_TRUE(f.h->cell->ring->stopped());
  EXPECT_EQ(f.session()->frame_count, 0u);

  f.session()->paused = false;
  f.session()->halted = true;
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});

  // A revived game (restart, or a load into the ended game) reports its next end again.
  {
    auto s = f.session();
    s->halted = false;
    ++s->revival_count;
  }
  EXPECT_EQ(f.tick(0.016), 1);
  f.session()->halted = true;
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.tick(0.016), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});
}

TEST(TickSlot, ScreenshotRequestsGiveOneEvent) {
  TickFixture f;
  f.boot();
  f.session()->screenshot_requests += 2;
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_EQ(f.host.take_events(), (std::vector<HostEvent>{{"screenshot_request", "{}"}}));
}

formats::CursorFrame cursor_frame(std::uint32_t w, std::uint32_t h, std::uint32_t hx, std::uint32_t hy) {
  formats::CursorFrame frame;
  frame.width = w;
  frame.height = h;
  frame.hotspot_x = hx;
  frame.hotspot_y = hy;
  frame.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return frame;
}

TEST(TickSlot, CursorReports) {
  TickFixture f;
  f.boot();
  auto set_cursor = [&](bool visible, std::optional<formats::CursorFrame> frame, std::uint64_t generation) {
    auto s = f.session();
    s->cursor_visible = visible;
    s->default_cursor = visible ? "" : "none";  // the tick re-evaluates the cursor by name
    if (frame) {
      s->cursor_frames = std::vector<formats::CursorFrame>{*frame};
    } else {
      s->cursor_frames.reset();
    }
    s->cursor_generation = generation;
  };
  // The first report waits for a hidden cursor or an image.
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_TRUE(f.host.take_events().empty());

  const formats::CursorFrame small = cursor_frame(2, 2, 1, 0);
  const std::string rgba = base::base64_encode(small.pixels);
  struct Step {
    bool visible;
    std::optional<formats::CursorFrame> frame;
    std::uint64_t generation;
    std::vector<HostEvent> events;
  };
  const Step steps[] = {
      {false, std::nullopt, 0, {{"cursor_appearance", R"({"visible":false})"}}},
      {false, std::nullopt, 0, {}},
      {true, std::nullopt, 0, {{"cursor_appearance", R"({"visible":true})"}}},
      {true, small, 1,
       {{"cursor_appearance",
         R"({"height":2,"hotspot_x":1,"hotspot_y":0,"rgba_base64":")" + rgba + R"(","visible":true,"width":2})"}}},
      {true, small, 1, {}},
      {true, cursor_frame(300, 20, 0, 0), 2, {{"cursor_appearance", R"({"visible":true,"clearImage":true})"}}},
      {true, std::nullopt, 3, {{"cursor_appearance", R"({"visible":true,"clearImage":true})"}}},
  };
  for (const Step& s : steps) {
    set_cursor(s.visible, s.frame, s.generation);
    EXPECT_EQ(f.tick(0.016), 1);
    EXPECT_EQ(f.host.take_events(), s.events) << s.generation << " visible " << s.visible;
  }
}

TEST(TickSlot, PacingStatisticsAndFrameSize) {
  TickFixture f;
  f.boot();
  EXPECT_EQ(f.h->clock, &f.clock);  // the handle and its session share the injected clock
  EXPECT_EQ(f.session()->clock, &f.clock);
  {
    auto s = f.session();
    s->frame_width = 640;
    s->frame_height = 480;
  }
  // 10 ms, 20 ms, then a gap of 600 ms that is not counted, then 5 ms.
  for (std::uint64_t step : {0ull, 10'000'000ull, 20'000'000ull, 600'000'000ull, 5'000'000ull}) {
    f.clock.now += step;
    EXPECT_EQ(f.tick(0.016), 1);
  }
  {
    auto v = f.h->view.lock();
    EXPECT_EQ(v->frame_width, 640);
    EXPECT_EQ(v->frame_height, 480);
    EXPECT_TRUE(v->pointer_valid);
    EXPECT_EQ(v->pointer_x, 320.0);
    EXPECT_EQ(v->pointer_y, 240.0);
    EXPECT_EQ(v->frames_timed, 3u);
    EXPECT_EQ(v->frame_time_ns, 35'000'000u);
    EXPECT_EQ(v->max_frame_interval_ns, 20'000'000u);
  }
  // While the host has paused the engine the last timed frame is forgotten.
  f.h->host_paused.store(true);
  f.clock.now += 1'000'000;
  EXPECT_EQ(f.tick(0.016), 1);
  f.h->host_paused.store(false);
  f.clock.now += 1'000'000;
  EXPECT_EQ(f.tick(0.016), 1);
  f.clock.now += 2'000'000;
  EXPECT_EQ(f.tick(0.016), 1);
  auto v = f.h->view.lock();
  EXPECT_EQ(v->frames_timed, 4u);
  EXPECT_EQ(v->frame_time_ns, 37'000'000u);
}

}  // namespace
}  // namespace brv::capi
