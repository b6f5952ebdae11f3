// Shared fixtures for the engine-cell tests: a temporary directory and an engine handle built
// the way creation builds it, with a host log recorder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/engine.h"
#include "brenvoria/test_support/temp_dir.h"

namespace brv::capi::testing {

using test_support::read_text;
using test_support::TempDir;

struct HostLogLine {
  std::int32_t level;
  std::string tag;
  std::string message;
};

struct HostEvent {
  std::string name;
  std::string json;
  bool operator==(const HostEvent&) const = default;
};

struct HostRecorder {
  std::vector<HostLogLine> lines;
  std::vector<HostEvent> events;
  static void log(void* user, std::int32_t level, const char* tag, const char* message) {
    static_cast<HostRecorder*>(user)->lines.push_back({level, tag, message});
  }
  static void event(void* user, const char* name, const char* json) {
    static_cast<HostRecorder*>(user)->events.push_back({name, json});
  }
  [[nodiscard]] std::shared_ptr<const HostCallbacks> callbacks() {
    auto cb = std::make_shared<HostCallbacks>();
    cb->user_data = this;
    cb->log = &HostRecorder::log;
    cb->event = &HostRecorder::event;
    return cb;
  }
  // The events recorded since the last call.
  std::vector<HostEvent> take_events() { return std::exchange(events, {}); }
};

struct HandleDeleter {
  void operator()(PluginHandle* h) const { descriptor().destroy(h); }
};
using HandlePtr = std::unique_ptr<PluginHandle, HandleDeleter>;

// A JSON value as compact text, for comparing reports against their exact form.
inline std::string json_text(const base::JsonValue& v) {
  std::string out;
  base::append_json(out, v);
  return out;
}

inline HandlePtr make_engine(const std::filesystem::path& root, std::shared_ptr<const HostCallbacks> cb = nullptr,
                             bool with_cache = true, std::int32_t rate = 44100) {
  SessionParams p;
  p.game_dir = (root / "game").string();
  p.game_root = p.game_dir;
  p.save_root = (root / "save").string();
  if (with_cache) p.cache_dir = (root / "cache").string();
  p.sample_rate = resolve_sample_rate(rate);
  return HandlePtr(build_handle(std::move(p), std::move(cb), false, 60).release());
}

}  // namespace brv::capi::testing
