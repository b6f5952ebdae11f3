// Small games written on disk for the session tests: a project file naming the entry script and
// the loose scripts beside it, and a session (or a whole engine handle) built over that
// directory with a scratch font root, so no test loads the machine's fonts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/qrx_writer.h"
#include "engine_test_support.h"

namespace brv::capi::testing {

namespace fs = std::filesystem;

inline void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void write_bytes(const fs::path& path, std::string_view text) {
  write_bytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A script that waits a long time, so the game stays running.
inline std::vector<std::uint8_t> waiting_script() {
  tools::ScriptBuilder b;
  b.wait(tools::qx::int_e(1'000'000));
  return b.bytes();
}
// A script that ends in its first step.
inline std::vector<std::uint8_t> ending_script() {
  tools::ScriptBuilder b;
  b.comment("the end");
  return b.bytes();
}

// Waits 50 ms of game time, then ends.
inline std::vector<std::uint8_t> ending_after_wait_script() {
  tools::ScriptBuilder b;
  b.wait(tools::qx::int_e(50));
  b.comment("the end");
  return b.bytes();
}

inline tools::QjnFixtureVar project_text_var(std::string name, std::string value) {
  tools::QjnFixtureVar v;
  v.type_code = 4;
  v.name = std::move(name);
  v.str_value = std::move(value);
  return v;
}

// The project file and the entry script "start.qrx" in dir.
inline void write_game(const fs::path& dir, std::span<const std::uint8_t> script,
                       std::vector<tools::QjnFixtureVar> vars = {}, std::uint32_t width = 64,
                       std::uint32_t height = 48) {
  tools::QjnFixture project;
  project.entry_script = "start.qrx";
  project.title = "Session test";
  project.screen_width = width;
  project.screen_height = height;
  project.sys_vars = std::move(vars);
  write_bytes(dir / "game.qjn", tools::write_qjn(project));
  write_bytes(dir / "start.qrx", script);
}

// A temporary root with "game" and "save" below it, a scratch font root, and a session over it.
class SessionGameTest : public ::testing::Test {
 protected:
  SessionGameTest() { text::set_font_root(fonts_.path()); }
  ~SessionGameTest() override { text::set_font_root("/"); }

  [[nodiscard]] fs::path game() const { return dir_.path() / "game"; }
  [[nodiscard]] fs::path save() const { return dir_.path() / "save"; }

  [[nodiscard]] std::unique_ptr<Session> make_session(std::uint32_t flags = 0) const {
    SessionParams p;
    p.game_dir = game().string();
    p.game_root = p.game_dir;
    p.save_root = save().string();
    p.setting_flags = flags;
    return std::make_unique<Session>(std::move(p), std::make_shared<audio::AudioRing>(44100), nullptr);
  }
  // A session over a written game, booted.
  [[nodiscard]] std::unique_ptr<Session> booted(std::span<const std::uint8_t> script, std::uint32_t flags = 0) {
    write_game(game(), script);
    auto s = make_session(flags);
    auto r = s->boot();
    EXPECT_TRUE(r.has_value()) << r.error();
    return s;
  }

  test_support::TempDir dir_;
  test_support::TempDir fonts_;
};

}  // namespace brv::capi::testing
