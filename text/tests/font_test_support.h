// Shared pieces of the font tests: the committed box-glyph fonts, the system fonts linked into
// a scratch font root under the names the engine looks for, and the advance of each box font
// (its advance width names it).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "brenvoria/base/clock.h"
#include "brenvoria/base/file.h"
#include "brenvoria/test_support/temp_dir.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/font_probe.h"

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
// after both would, and a test about stamps that move must not depend on the tick.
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
}

inline constexpr std::int64_t kSecond = 1'000'000'000;

// The wall clock the script-font search judges folder stamps by, for the object's lifetime:
// the real time moved on by an offset, by default past the settle margin, so that what a test
// changed before a call counts as settled there, as it would a few seconds later, and kept
// answers are kept. Safe to read from several threads.
class SearchClock final : public base::Clock {
 public:
  explicit SearchClock(std::int64_t ahead = base::kPathStampSettleNanos + kSecond) : ahead_(ahead) {
    set_script_font_clock(this);
  }
  ~SearchClock() override { set_script_font_clock(nullptr); }
  SearchClock(const SearchClock&) = delete;
  SearchClock& operator=(const SearchClock&) = delete;

  // From now on the clock reads the real time moved on by `ahead` (negative: held back).
  void set_ahead(std::int64_t ahead) { ahead_.store(ahead, std::memory_order_relaxed); }

  [[nodiscard]] std::int64_t wall_unix_nanos() const override {
    return base::system_clock().wall_unix_nanos() + ahead_.load(std::memory_order_relaxed);
  }
  [[nodiscard]] std::uint64_t monotonic_nanos() const override { return base::system_clock().monotonic_nanos(); }

 private:
  std::atomic<std::int64_t> ahead_;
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
