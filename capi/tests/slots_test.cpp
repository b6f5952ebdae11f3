// Slot conventions on a live engine cell: handles without a cell, the fault path, the
// last-error texts, the audio pull with the handle's flags, and the status and frame slots.
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "engine_test_support.h"

namespace brv::capi {
namespace {

using testing::HostRecorder;
using testing::make_engine;
using testing::TempDir;

TEST(SlotConventions, HandleWithoutCellTouchesNothing) {
  const auto& d = descriptor();
  PluginHandle empty;  // a handle whose engine cell is missing
  char buf[16] = "untouched";
  std::uint64_t id = 7;
  std::int32_t w = 5, h = 6;
  struct Case {
    const char* slot;
    std::int32_t got;
    std::int32_t want;
  };
  const Case cases[] = {
      {"start", d.start(&empty), -1},
      {"tick", d.tick(&empty, 0.016), -1},
      {"flush", d.flush(&empty), -1},
      {"acquire_frame", d.acquire_frame(&empty, nullptr) ? 1 : 0, 0},
      {"command", d.command(&empty, 1, 0), -1},
      {"set_view", d.set_view(&empty, 640, 480, 60, 1.0f), -1},
      {"translation_configure", d.translation_configure(&empty, 1, 1, 1), -1},
      {"get_translation_text", d.get_translation_text(&empty, buf, sizeof buf), -1},
      {"submit_translation", d.submit_translation(&empty, "{}"), -1},
      // Without a cell the request slot fails, unlike a NULL handle (0).
      {"get_translation_request", d.get_translation_request(&empty, &id, buf, sizeof buf, buf, sizeof buf), -1},
      {"engine_state_json", d.engine_state_json(&empty, buf, sizeof buf), -1},
      {"copy_frame", d.copy_frame(&empty, buf, sizeof buf, &w, &h), 0},
      {"set_option", d.set_option(&empty, "k", "v"), -1},
      {"copy_text_layout", copy_text_layout(&empty, &id, buf, sizeof buf), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.slot;
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);

  EngineStatus st{};
  st.size = 72;
  d.get_status(&empty, &st);
  EXPECT_EQ(st.reserved_one, 0u);

  std::array<std::int16_t, 4> out{1, 2, 3, 4};
  d.pull_audio(&empty, out.data(), 0, 2);
  EXPECT_EQ(out, (std::array<std::int16_t, 4>{}));

  // last_error falls back to the calling thread's text.
  set_thread_last_error("thread text");
  EXPECT_STREQ(d.last_error(&empty), "thread text");
  set_thread_last_error("");
}

TEST(FaultPath, FailureUnderTheEngineLockBecomesAnEngineFault) {
  TempDir dir;
  HostRecorder host;
  auto h = make_engine(dir.path(), host.callbacks());
  EngineCell& cell = *h->cell;
  cell.ring->set_stopped(false);

  auto r = cell.with_session([](Session&) -> int { throw std::runtime_error("boom"); });
  EXPECT_FALSE(r.has_value());

  const std::string text = "Brenvoria runtime fault: boom";
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].level, 3);  // logged at engine level 2
  EXPECT_EQ(host.lines[0].tag, "brenvoria");
  EXPECT_EQ(host.lines[0].message, text);
  EXPECT_TRUE(cell.ring->stopped());
  EXPECT_TRUE(cell.engine.poisoned());
  {
    // The lock is still usable and the session carries the fault.
    auto s = cell.engine.lock();
    EXPECT_EQ(s->fault_message, text);
    EXPECT_TRUE(s->halted);
    EXPECT_EQ(s->error_count(), 1u);
    // Errors logged after the fault don't hide it from last_error.
    s->log(kLogError, "a later error");
  }
  EXPECT_EQ(*cell.last_error.lock(), text);
  EXPECT_EQ(std::string(descriptor().last_error(h.get())), text);

  // A payload that is not a std::exception.
  auto r2 = cell.with_session([](Session&) { throw 42; });
  EXPECT_FALSE(r2.has_value());
  EXPECT_EQ(host.lines.back().message, "Brenvoria runtime fault: unknown panic");
}

TEST(LastError, PrefersTheFaultThenTheLastLoggedError) {
  // The per-thread text belongs to the thread, not the test: start from none.
  set_thread_last_error("");
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  EXPECT_STREQ(d.last_error(h.get()), "");
  h->cell->with_session([](Session& s) { s.log(kLogWarning, "just a warning"); });
  EXPECT_STREQ(d.last_error(h.get()), "");
  h->cell->with_session([](Session& s) { s.log(kLogError, std::string("bad\0thing", 9)); });
  EXPECT_STREQ(d.last_error(h.get()), "bad thing");
  // An option error replaces the engine text; the next read prefers the logged error again.
  h->cell->set_last_error("option error");
  EXPECT_STREQ(d.last_error(h.get()), "bad thing");
  // The per-thread text is unaffected by engine errors.
  EXPECT_STREQ(d.last_error(nullptr), "");
}

TEST(PullAudio, HandleFlagsSilenceTheOutputButStillConsume) {
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  audio::AudioRing& ring = *h->cell->ring;
  ring.set_stopped(false);
  const std::array<float, 8> block{0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f};

  ring.push(block);
  std::array<std::int16_t, 4> out{};
  d.pull_audio(h.get(), out.data(), 0, 2);
  EXPECT_EQ(out, (std::array<std::int16_t, 4>{16384, -16384, 16384, -16384}));

  for (std::atomic<bool>* flag : {&h->muted, &h->output_silenced, &h->host_paused}) {
    ring.push(block);
    const std::uint64_t before = ring.fill();
    flag->store(true);
    out.fill(99);
    d.pull_audio(h.get(), out.data(), 0, 2);
    EXPECT_EQ(out, (std::array<std::int16_t, 4>{}));
    EXPECT_EQ(ring.fill(), before - 4);  // consumed all the same
    flag->store(false);
    std::array<std::int16_t, 8> drain{};
    d.pull_audio(h.get(), drain.data(), 0, 4);
  }
}

TEST(StatusSlot, FormIsChosenByTheSizeWord) {
  TempDir dir;
  auto h = make_engine(dir.path());
  h->view.lock()->max_frame_interval_ns = 1234;
  h->view.lock()->frames_timed = 3;
  struct Case {
    std::uint32_t size_in;
    std::uint32_t size_out;
  };
  for (const Case c : {Case{40, 40}, Case{71, 40}, Case{0, 72}, Case{72, 72}, Case{100, 72}}) {
    EngineStatus st;
    std::memset(&st, 0xAB, sizeof st);
    st.size = c.size_in;
    descriptor().get_status(h.get(), &st);
    EXPECT_EQ(st.size, c.size_out) << c.size_in;
    EXPECT_EQ(st.running, 0u);
    EXPECT_EQ(st.frame_count, 0u);
    if (c.size_out == 40) {
      EXPECT_EQ(st.reserved_one, 0xABABABABABABABABull) << "the 40-byte form writes nothing past byte 40";
    } else {
      EXPECT_EQ(st.reserved_one, 1u);
      EXPECT_EQ(st.frames_timed, 3u);
    }
  }
  // The first 72-byte read took the longest interval and reset it.
  EXPECT_EQ(h->view.lock()->max_frame_interval_ns, 0u);
}

TEST(StatusSlot, SizeBelowTheShortFormWritesNothing) {
  TempDir dir;
  auto h = make_engine(dir.path());
  h->view.lock()->max_frame_interval_ns = 1234;
  // A host record of `size` bytes followed by bytes it does not own.
  for (const std::uint32_t size : {1u, 4u, 39u}) {
    std::array<unsigned char, sizeof(EngineStatus)> record;
    record.fill(0xAB);
    std::memcpy(record.data(), &size, sizeof size);
    const auto before = record;
    EngineStatus st;
    std::memcpy(&st, record.data(), sizeof st);
    descriptor().get_status(h.get(), &st);
    std::memcpy(record.data(), &st, sizeof st);
    EXPECT_EQ(record, before) << size;
  }
  EXPECT_EQ(h->view.lock()->max_frame_interval_ns, 1234u) << "no read took place";
}

// A host whose log callback calls back into the engine on the same thread: the engine lock
// is held by that thread while the callback runs.
struct ReentrantHost {
  struct Answer {
    std::string slot;
    std::int32_t got;
    std::int32_t want;
  };
  PluginHandle* handle = nullptr;
  std::vector<std::string> seen_errors;
  std::vector<Answer> answers;

  static void log(void* user, std::int32_t, const char*, const char*) {
    auto& host = *static_cast<ReentrantHost*>(user);
    const auto& d = descriptor();
    PluginHandle* h = host.handle;
    host.seen_errors.emplace_back(d.last_error(h));

    EngineStatus st;
    std::memset(&st, 0xAB, sizeof st);
    st.size = BRV_STATUS_SIZE_LONG;
    const EngineStatus before = st;
    d.get_status(h, &st);
    char buf[8] = "x";
    std::uint64_t id = 0;
    std::int32_t w = 0, hh = 0;
    std::array<std::int16_t, 4> audio{1, 1, 1, 1};
    d.pull_audio(h, audio.data(), 0, 2);
    host.answers = {
        {"get_status writes nothing", std::memcmp(&st, &before, sizeof st) == 0, 1},
        {"pull_audio gives silence", audio == std::array<std::int16_t, 4>{}, 1},
        {"start", d.start(h), BRV_RESULT_FAIL},
        {"tick", d.tick(h, 0.016), BRV_RESULT_FAIL},
        {"flush", d.flush(h), BRV_RESULT_FAIL},
        {"acquire_frame", d.acquire_frame(h, nullptr), 0},
        {"copy_frame", d.copy_frame(h, buf, sizeof buf, &w, &hh), BRV_RESULT_FAIL},
        {"get_translation_request", d.get_translation_request(h, &id, buf, sizeof buf, buf, sizeof buf),
         BRV_RESULT_FAIL},
        {"engine_state_json", d.engine_state_json(h, buf, sizeof buf), BRV_RESULT_FAIL},
        {"set_option", d.set_option(h, "auto_speed", "100"), BRV_RESULT_FAIL},
        {"copy_text_layout", copy_text_layout(h, &id, buf, sizeof buf), BRV_RESULT_FAIL},
    };
    d.destroy(h);  // must not free the engine that is logging
  }
};

TEST(CallbackReentry, SlotsCalledFromTheLogCallbackDoNotWaitForTheEngineLock) {
  TempDir dir;
  ReentrantHost host;
  auto cb = std::make_shared<HostCallbacks>();
  cb->user_data = &host;
  cb->log = &ReentrantHost::log;
  auto h = make_engine(dir.path(), cb);
  host.handle = h.get();
  h->cell->set_last_error("stored earlier");

  // Log an error and then fault the engine, the way a failing tick does, on a second thread,
  // so that a slot that waits for the lock shows up as a timeout instead of a hung test.
  std::promise<void> finished;
  auto done = finished.get_future();
  std::thread([&] {
    h->cell->with_session([](Session& s) { s.log(kLogError, "first error"); });
    (void)h->cell->with_session([](Session&) -> int { throw std::runtime_error("boom"); });
    finished.set_value();
  }).detach();
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    (void)h.release();  // its lock is held forever by the stuck thread
    FAIL() << "a slot called from inside the log callback waited for the engine lock";
  }

  // last_error answered with the text stored before each line (the fault's text is stored
  // after its line was logged).
  EXPECT_EQ(host.seen_errors, (std::vector<std::string>{"stored earlier", "stored earlier"}));
  ASSERT_FALSE(host.answers.empty());
  for (const auto& a : host.answers) EXPECT_EQ(a.got, a.want) << a.slot;
  // Outside the callback the slots work again and the engine survived the destroy attempt.
  EXPECT_STREQ(descriptor().last_error(h.get()), "Brenvoria runtime fault: boom");
  EngineStatus st{};
  descriptor().get_status(h.get(), &st);
  EXPECT_EQ(st.size, BRV_STATUS_SIZE_LONG);
}

TEST(FrameSlots, CopyFrameReportsSizeAndNeedsRoom) {
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  std::int32_t w = -1, hh = -1;
  std::array<std::uint8_t, 16> buf{};
  EXPECT_EQ(d.copy_frame(h.get(), buf.data(), buf.size(), &w, &hh), 0);  // nothing published yet
  EXPECT_EQ(w, 0);
  EXPECT_EQ(hh, 0);

  h->cell->with_session([](Session& s) {
    s.current_frame =
        std::make_shared<const FramePixels>(FramePixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    s.frame_width = 2;
    s.frame_height = 2;
    s.frame_generation = 1;
  });
  EXPECT_EQ(d.copy_frame(h.get(), buf.data(), 15, &w, &hh), -2);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(hh, 2);
  EXPECT_EQ(d.copy_frame(h.get(), nullptr, 64, nullptr, nullptr), -2);
  EXPECT_EQ(d.copy_frame(h.get(), buf.data(), buf.size(), nullptr, nullptr), 1);
  EXPECT_EQ(buf[15], 16);
}

TEST(TranslationRequestSlot, CopiesTheDialogueLine) {
  TempDir dir;
  auto h = make_engine(dir.path());
  const auto& d = descriptor();
  std::uint64_t id = 0;
  char speaker[8] = "", text[16] = "";
  EXPECT_EQ(d.get_translation_request(h.get(), &id, speaker, sizeof speaker, text, sizeof text), 0);
  h->cell->with_session([](Session& s) {
    s.request_id = 4;
    s.request_speaker = "Aoi";
    s.request_text = "Hello";
  });
  EXPECT_EQ(d.get_translation_request(h.get(), &id, speaker, sizeof speaker, text, sizeof text), 1);
  EXPECT_EQ(id, 4u);
  EXPECT_STREQ(speaker, "Aoi");
  EXPECT_STREQ(text, "Hello");
  id = 0;
  EXPECT_EQ(d.get_translation_request(h.get(), &id, speaker, 1, text, sizeof text), -2);
  EXPECT_EQ(id, 4u);  // stored before the speaker copy failed
  EXPECT_EQ(d.get_translation_request(h.get(), &id, nullptr, 0, text, 5), -2);  // "Hello" needs 6
  EXPECT_EQ(d.get_translation_request(h.get(), &id, nullptr, 0, nullptr, 0), -2);
}

TEST(TextLayoutEntryPoint, WithoutRuntimeGivesAnEmptySnapshot) {
  TempDir dir;
  auto h = make_engine(dir.path());
  std::uint64_t revision = 9;
  char out[4] = "xyz";
  EXPECT_EQ(copy_text_layout(h.get(), &revision, out, sizeof out), 0);
  EXPECT_EQ(revision, 0u);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace brv::capi
