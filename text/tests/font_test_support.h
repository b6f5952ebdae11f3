// Shared pieces of the font tests: the committed box-glyph fonts, the system fonts linked into
// a scratch font root under the names the engine looks for, and the advance of each box font
// (its advance width names it).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "brenvoria/base/clock.h"
#include "brenvoria/base/file.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/font_settings.h"

namespace brv::text::testing {

namespace fs = std::filesystem;

inline fs::path box_font(const std::string& name) { return fs::path(BRV_TEXT_TEST_DATA) / "fonts" / name; }

inline const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const fs::path kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const fs::path kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Advance widths at 10 px (1000-unit em) of the box fonts.
inline constexpr float kLatinAdvance = 5.0f;     // box_latin.ttf
inline constexpr float kAllAdvance = 5.6f;       // box_all.ttf
inline constexpr float kAllGsubAdvance = 5.5f;   // box_all_gsub.ttf
inline constexpr float kCjkAdvance = 6.0f;       // box_cjk.ttf
inline constexpr float kAccentAdvance = 6.5f;    // box_accent.ttf
inline constexpr float kCffAdvance = 7.0f;       // box_cff.otf

// Waits until the file system's clock has passed the folder's last change, so that the change
// a test makes next gets a time of its own where timestamps are coarse (a tick of some
// milliseconds): a call made between two changes within one tick stamps the folder as a call
// after both would, and a test about stamps that move must not depend on the tick. Giving up
// (after about two seconds of tries, longer than any file system's tick) fails the test that
// waited, since what it checks next could then pass without the change being seen.
inline void wait_past_last_change(const fs::path& folder) {
  const auto changed = [](const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::pair<std::int64_t, std::int64_t>{0, 0};
    return std::pair<std::int64_t, std::int64_t>{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  };
  const auto last = changed(folder);
  test_support::TempDir probe;
  for (int i = 0; i < 20000; ++i) {
    test_support::write_text(probe / "tick", "x");
    if (changed(probe / "tick") > last) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ADD_FAILURE() << "the file system's clock did not pass the last change of " << folder;
}

inline constexpr std::int64_t kSecond = 1'000'000'000;

// The wall clock the script-font search judges folder stamps by, for the object's lifetime:
// the real time moved on by an offset, by default past the settle margin, so that what a test
// changed before a call counts as settled there, as it would a few seconds later, and kept
// answers are kept. A test that must see a state unsettled holds the clock at a time measured
// from the stamps themselves (newest_stamp_time), so the answer depends neither on the file
// system's clock tick nor on how long the test took. Safe to read from several threads.
class SearchClock final : public base::Clock {
 public:
  explicit SearchClock(std::int64_t ahead = base::kPathStampSettleNanos + kSecond) : ahead_(ahead) {
    set_script_font_clock(this);
  }
  ~SearchClock() override { set_script_font_clock(nullptr); }
  SearchClock(const SearchClock&) = delete;
  SearchClock& operator=(const SearchClock&) = delete;

  // From now on the clock reads the real time moved on by `ahead` (negative: held back).
  void set_ahead(std::int64_t ahead) {
    held_.store(false, std::memory_order_relaxed);
    ahead_.store(ahead, std::memory_order_relaxed);
  }
  // From now on the clock reads `unix_nanos` and stands still.
  void hold_at(std::int64_t unix_nanos) {
    ahead_.store(unix_nanos, std::memory_order_relaxed);
    held_.store(true, std::memory_order_relaxed);
  }

  [[nodiscard]] std::int64_t wall_unix_nanos() const override {
    const std::int64_t value = ahead_.load(std::memory_order_relaxed);
    return held_.load(std::memory_order_relaxed) ? value : base::system_clock().wall_unix_nanos() + value;
  }
  [[nodiscard]] std::uint64_t monotonic_nanos() const override { return base::system_clock().monotonic_nanos(); }

 private:
  std::atomic<bool> held_{false};
  std::atomic<std::int64_t> ahead_;
};

// The newest modification or change time among the stamps of a search state, in Unix
// nanoseconds: the state is settled for a look at least the settle margin after it, and not
// for one before. The times are compared as seconds and nanoseconds, as the engine compares
// them, and only the newest is scaled, saturating where it lies past what a clock of signed
// 64-bit nanoseconds can read (a file may be dated centuries ahead).
inline std::int64_t newest_stamp_time(const ScriptFontFolders& state) {
  using Time = std::pair<std::int64_t, std::int64_t>;
  std::optional<Time> newest;
  for (const base::PathStamp& st : state.stamps) {
    if (st.error != 0) continue;
    for (const Time& t : {Time{st.modified_s, st.modified_ns}, Time{st.changed_s, st.changed_ns}}) {
      if (!newest || t > *newest) newest = t;
    }
  }
  if (!newest) return INT64_MIN;
  const auto [s, ns] = *newest;
  if (s > INT64_MAX / kSecond) return INT64_MAX;
  if (s < INT64_MIN / kSecond) return INT64_MIN;
  const std::int64_t whole = s * kSecond;
  return ns > 0 && whole > INT64_MAX - ns ? INT64_MAX : whole + ns;
}

// `time` moved on by `offset` nanoseconds, held within the clock's range.
inline std::int64_t nanos_after(std::int64_t time, std::int64_t offset) {
  if (offset > 0 && time > INT64_MAX - offset) return INT64_MAX;
  if (offset < 0 && time < INT64_MIN - offset) return INT64_MIN;
  return time + offset;
}

// Puts back the process's font settings as they were at construction, for a test that sets
// them, directly or through a font set's loading operations, so that the next test finds them
// as this one did whatever the order.
class KeepFontSettings {
 public:
  KeepFontSettings() = default;
  ~KeepFontSettings() {
    FontSettings::set_custom_font(saved_.custom_font_path, saved_.custom_font_face_index,
                                  saved_.custom_font_has_layout_tables);
    FontSettings::set_translation_font_dirs(saved_.translation_font_dirs);
    FontSettings::set_override_font(saved_.override_font_path, saved_.override_font_face_index);
    FontSettings::set_preferred_language(saved_.preferred_language);
  }
  KeepFontSettings(const KeepFontSettings&) = delete;
  KeepFontSettings& operator=(const KeepFontSettings&) = delete;

 private:
  FontSettings saved_ = FontSettings::snapshot();
};

// A scratch directory made the font root for the test's lifetime.
class FontRoot {
 public:
  FontRoot() { set_font_root(dir_.path()); }
  ~FontRoot() { set_font_root("/"); }
  FontRoot(const FontRoot&) = delete;
  FontRoot& operator=(const FontRoot&) = delete;

  [[nodiscard]] const fs::path& path() const { return dir_.path(); }
  // The path an absolute fixed location takes under this root.
  [[nodiscard]] fs::path at(const std::string& fixed) const { return dir_.path() / fs::path(fixed).relative_path(); }
  // Links `source` at the fixed location (parents made); returns the rooted path.
  fs::path link(const std::string& fixed, const fs::path& source) const {
    const fs::path dst = at(fixed);
    fs::create_directories(dst.parent_path());
    fs::create_symlink(source, dst);
    return dst;
  }
  // Copies `source` there instead (a file of its own, for canonical-path tests).
  fs::path copy(const std::string& fixed, const fs::path& source) const {
    const fs::path dst = at(fixed);
    fs::create_directories(dst.parent_path());
    fs::copy_file(source, dst, fs::copy_options::overwrite_existing);
    return dst;
  }

 private:
  test_support::TempDir dir_;
};

}  // namespace brv::text::testing
