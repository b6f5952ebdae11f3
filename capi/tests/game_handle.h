// A plug-in handle over a small game written by the test, driven through the descriptor's
// slots the way a host drives it, with a host recorder for its log lines and events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_test_support.h"
#include "session_game.h"

namespace brv::capi::testing {

// A handle over "game" below a scratch root, with a scratch font root so no machine font loads.
struct GameFixture {
  TempDir dir;
  TempDir fonts;
  HostRecorder host;
  std::unique_ptr<PluginHandle> h;
  GameFixture() {
    text::set_font_root(fonts.path());
    SessionParams p;
    p.game_dir = game().string();
    p.game_root = p.game_dir;
    p.save_root = save().string();
    p.cache_dir = (dir / "cache").string();
    p.fps_cap = 60;
    h = build_handle(std::move(p), host.callbacks(), false, 60, base::system_clock());
  }
  ~GameFixture() {
    descriptor().destroy(h.release());
    text::set_font_root("/");
  }
  GameFixture(const GameFixture&) = delete;
  GameFixture& operator=(const GameFixture&) = delete;
  [[nodiscard]] std::filesystem::path game() const { return dir.path() / "game"; }
  [[nodiscard]] std::filesystem::path save() const { return dir.path() / "save"; }
  auto session() { return h->cell->engine.lock(); }
  std::int32_t start() { return descriptor().start(h.get()); }
  std::int32_t tick(double dt) { return descriptor().tick(h.get(), dt); }
  std::int32_t command(std::int32_t id, std::int32_t value) { return descriptor().command(h.get(), id, value); }
  void lifecycle(std::uint32_t event) { descriptor().lifecycle(h.get(), event); }
  std::string last_error() { return descriptor().last_error(h.get()); }
};

}  // namespace brv::capi::testing
