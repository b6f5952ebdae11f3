// Drives the loaded library through its C ABI only: the missing-handle results of every slot
// and the per-thread last-error text of a failed creation. The headless host on top has its
// own tests (e2e_host_test.cpp).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "brenvoria/capi/plugin.h"
#include "brenvoria/test_support/temp_dir.h"

namespace {

// Loads the real library once: the function-local static runs its lambda on the first call, and if
// that throws, the next call tries again. The library is never closed, so the descriptor stays
// valid for every test.
const EnginePluginDescriptor& plugin() {
  static const EnginePluginDescriptor* d = [] {
    void* lib = dlopen(BRV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) throw std::runtime_error(dlerror());
    auto getter = reinterpret_cast<pv_android_engine_plugin_v1_fn>(dlsym(lib, "pv_android_engine_plugin_v1"));
    if (getter == nullptr) throw std::runtime_error("no getter");
    return getter();
  }();
  return *d;
}

// The text-layout export is a separate symbol, not a descriptor slot; RTLD_NOLOAD returns the
// already loaded library, and the second dlopen loads it when no test has done so yet.
pv_android_copy_text_layout_v1_fn copy_layout() {
  void* lib = dlopen(BRV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (lib == nullptr) lib = dlopen(BRV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  return reinterpret_cast<pv_android_copy_text_layout_v1_fn>(dlsym(lib, "pv_android_copy_text_layout_v1"));
}

// The sentinels in buf, id, w and h show whether any slot wrote through its outputs; each slot is
// called with a NULL handle while the array is initialized.
TEST(PluginAbi, EverySlotAcceptsANullHandle) {
  const auto& d = plugin();
  char buf[16] = "untouched";
  std::uint64_t id = 7;
  std::int32_t w = 5, h = 6;
  struct Case {
    const char* slot;
    std::int32_t got;
    std::int32_t want;
  };
  // Most slots answer -1; acquire_frame gives false, and get_translation_request and copy_frame
  // give 0.
  const Case cases[] = {
      {"start", d.start(nullptr), -1},
      {"tick", d.tick(nullptr, 0.016), -1},
      {"flush", d.flush(nullptr), -1},
      {"acquire_frame", d.acquire_frame(nullptr, nullptr) ? 1 : 0, 0},
      {"command", d.command(nullptr, 1, 0), -1},
      {"set_view", d.set_view(nullptr, 640, 480, 60, 1.0f), -1},
      {"translation_configure", d.translation_configure(nullptr, 1, 1, 1), -1},
      {"get_translation_text", d.get_translation_text(nullptr, buf, sizeof buf), -1},
      {"submit_translation", d.submit_translation(nullptr, "{}"), -1},
      {"get_translation_request", d.get_translation_request(nullptr, &id, buf, sizeof buf, buf, sizeof buf), 0},
      {"engine_state_json", d.engine_state_json(nullptr, buf, sizeof buf), -1},
      {"copy_frame", d.copy_frame(nullptr, buf, sizeof buf, &w, &h), 0},
      {"set_option", d.set_option(nullptr, "auto_speed", "100"), -1},
      {"copy_text_layout", copy_layout()(nullptr, &id, buf, sizeof buf), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.slot;
  // Nothing was written through any output.
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);

  // The void slots return without touching anything.
  d.lifecycle(nullptr, 2);
  d.persist(nullptr);
  d.destroy(nullptr);
  d.input(nullptr, nullptr);
  d.send_keys(nullptr, "a");
  d.reset_input(nullptr);
  // size is set to 72 and reserved_one stays 0 from the zeroing, so both being unchanged shows
  // that get_status wrote nothing.
  EngineStatus st{};
  st.size = 72;
  d.get_status(nullptr, &st);
  EXPECT_EQ(st.size, 72u);
  EXPECT_EQ(st.reserved_one, 0u);
}

TEST(PluginAbi, PullAudioWithoutHandle) {
  const auto& d = plugin();
  std::array<std::int16_t, 8> out;
  out.fill(123);
  // 4 stereo frames are 8 samples, the whole array.
  d.pull_audio(nullptr, out.data(), 0, 4);  // a NULL handle gives silence
  for (std::int16_t s : out) EXPECT_EQ(s, 0);

  for (std::int32_t frames : {0, -1}) {  // no frames wanted: nothing written
    out.fill(123);
    d.pull_audio(nullptr, out.data(), 0, frames);
    for (std::int16_t s : out) EXPECT_EQ(s, 123);
  }
  d.pull_audio(nullptr, nullptr, 0, 4);  // a NULL buffer is accepted
}

// The last-error text is kept per thread: a fresh thread reads empty text, and a failure in one
// thread does not show in a thread it starts afterwards.
TEST(PluginAbi, FailedCreateSetsOnlyThisThreadsLastError) {
  const auto& d = plugin();
  std::string fresh_thread_text = "unset";
  std::thread([&] { fresh_thread_text = d.last_error(nullptr); }).join();
  EXPECT_EQ(fresh_thread_text, "");

  std::string after_failure, other_thread_text = "unset";
  // The inner thread is joined inside the outer one, and the outer is joined before the checks, so
  // both strings are written by then.
  std::thread([&] {
    EXPECT_EQ(d.create(nullptr, nullptr), nullptr);  // NULL params: no message
    EXPECT_STREQ(d.last_error(nullptr), "");
    CreateParams params{};
    params.game_root = "/nonexistent";
    params.save_root = "/nonexistent-save";
    EXPECT_EQ(d.create(&params, nullptr), nullptr);
    after_failure = d.last_error(nullptr);
    std::thread([&] { other_thread_text = d.last_error(nullptr); }).join();
  }).join();
  EXPECT_FALSE(after_failure.empty());
  EXPECT_EQ(other_thread_text, "");
}

// An empty start.qrx is enough of a game for create to succeed; each failing case replaces the
// last-error text with its own message.
TEST(PluginAbi, CreateAndDestroy) {
  const auto& d = plugin();
  brv::test_support::TempDir dir;
  std::filesystem::create_directories(dir / "game");
  brv::test_support::write_text(dir / "game" / "start.qrx", "");
  const std::string game = (dir / "game").string();
  const std::string save = (dir / "save").string();
  const std::string cache = (dir / "cache").string();

  struct Case {
    const char* game;
    const char* save;
    std::string error;
  };
  const Case failures[] = {
      {"game", nullptr, "The game_root path must be absolute."},
      {game.c_str(), nullptr, "Missing save_root path."},
      {game.c_str(), "", "Missing save_root path."},
      {save.c_str(), save.c_str(),
       "No Brenvoria vf archives, .qjn project, or .qrx scripts found under " + save},
  };
  for (const Case& c : failures) {
    CreateParams params{};
    params.game_root = c.game;
    params.save_root = c.save;
    EXPECT_EQ(d.create(&params, nullptr), nullptr);
    EXPECT_EQ(std::string(d.last_error(nullptr)), c.error);
  }

  CreateParams params{};
  params.game_root = game.c_str();
  params.save_root = save.c_str();
  params.cache_dir = cache.c_str();
  // Odd values: settings that are not a JSON object, a cap of 1000 and a NaN text scale still let
  // create succeed.
  params.settings_json = "[\"not an object\"]";
  params.fps_cap = 1000;
  params.text_scale = std::numeric_limits<float>::quiet_NaN();
  PluginHandle* h = d.create(&params, nullptr);
  ASSERT_NE(h, nullptr);
  // An unknown option name is not an error, unlike a bad value for a known option.
  EXPECT_EQ(d.set_option(h, "bgm_volume", "50"), 0);
  EXPECT_EQ(d.set_option(h, "text_scale", "0"), -1);
  EXPECT_EQ(d.set_option(h, "no_such_option", "x"), 0);
  d.destroy(h);  // persists: the log file is written into the cache directory
  EXPECT_TRUE(std::filesystem::exists(dir / "cache" / "brenvoria_log.log"));
}

}  // namespace
