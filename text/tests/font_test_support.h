// Shared pieces of the font tests: the committed box-glyph fonts, the system fonts linked into
// a scratch font root under the names the engine looks for, and the advance of each box font
// (its advance width names it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "brenvoria/test_support/temp_dir.h"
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
