// Every operation that adds or replaces a face of the font set: labelled, host, custom and
// game fonts (read and parsed at once), default faces, fallback and translation fonts (only
// recorded), the override face and the preferred language.
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/text/font_settings.h"
#include "font_internal.h"

namespace brv::text {
namespace fs = std::filesystem;

namespace {

// Probed in order by ensure_default_fallbacks, each rebased under the font root. Every existing
// file that parses is added, not just the first, except that further Noto CJK files are skipped
// once one is loaded.
constexpr std::array<const char*, 16> kDefaultCjkPaths = {
    "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf",
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/noto/NotoSansJP-Regular.otf",
    "/usr/share/fonts/truetype/takao-gothic/TakaoPGothic.ttf",
    "/usr/share/fonts/truetype/ipafont-mincho/ipamp.ttf",
    "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/Core/HiraginoSans-W3.ttc",
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "/System/Library/Fonts/Core/AppleSDGothicNeo.ttc",
    "/system/fonts/NotoSansCJK-Regular.ttc",
    "/system/fonts/NotoSerifCJK-Regular.ttc",
    "/system/fonts/DroidSansFallback.ttf",
    "C:\\Windows\\Fonts\\msgothic.ttc",
};

// Only the first existing file that loads is added: ensure_default_fallbacks stops at the first
// success.
constexpr std::array<const char*, 10> kDefaultLatinPaths = {
    "/System/Library/Fonts/Helvetica.ttc",
    "/System/Library/Fonts/Core/Helvetica.ttc",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/System/Library/Fonts/SFNS.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/system/fonts/RobotoStatic-Regular.ttf",
    "/system/fonts/Roboto-Regular.ttf",
    "/system/fonts/Roboto-VF.ttf",
    "/system/fonts/NotoSans-Regular.ttf",
};

// As with the Latin list, only the first bold file that loads is added.
constexpr std::array<const char*, 2> kDefaultBoldPaths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
};

// A path holding a NUL byte counts as absent before the filesystem is asked. A status error is
// caught in `ec` and reads as not existing, so the probe never throws.
bool exists_at(const fs::path& p) {
  if (base::path_has_nul(p)) return false;
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// Same rules as exists_at: a NUL byte or a status error gives false instead of an exception.
bool is_directory_at(const fs::path& p) {
  if (base::path_has_nul(p)) return false;
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}

// font_file_stem gives none for a root, "..", an empty path or a name that is not valid UTF-8.
// Example: "/x/DejaVuSans.ttf" gives "DejaVuSans", while "/" gives the fallback.
std::string stem_or(const std::string& path, std::string_view fallback) {
  auto stem = font_file_stem(path);
  return stem ? *stem : std::string(fallback);
}

// Parses bytes as every set-up face is parsed; the failure text is "{label}: {message}".
std::expected<FaceHandle, render::RenderError> parse_labelled(base::Bytes bytes, const std::string& label) {
  // Always face index 0 with the shared load settings. Example: label "cjk" and parser message
  // "bad table" fail as "cjk: bad table".
  auto face = load_font_face(std::move(bytes), face_load_settings(0));
  if (!face) return std::unexpected(render::RenderError::font_load(fmt::format("{}: {}", label, face.error())));
  return std::move(*face);
}

}  // namespace

// Appends a parsed face and returns its position. The revision is bumped before the read, so a
// failed read or parse still counts as a change. A label equal to an earlier one after ASCII
// lowering takes over that name.
std::expected<std::size_t, render::RenderError> FontSet::add_labelled_font(const std::string& label,
                                                                           const std::string& path) {
  ++revision_;
  BRV_TRY_ASSIGN(auto bytes, read_font_file(path));
  BRV_TRY_ASSIGN(auto face, parse_labelled(std::move(bytes), label));
  // The size before push_back is the position the new face will have.
  const std::size_t i = loaded_faces.size();
  face_names[base::to_ascii_lower(label)] = i;
  loaded_faces.push_back(LoadedFace{label, std::move(face)});
  // loaded_paths runs parallel to loaded_faces. It holds the canonical path, or the path as given
  // when it cannot be resolved.
  loaded_paths.push_back(canonical_path_or_self(path).string());
  ++faces_generation_;
  // Named keys hold face positions, so that cache is dropped. Choice keys are kept because
  // appending moves no existing position.
  named_glyph_cache.clear();
  return i;
}

// Puts the host face first, at position 0, ahead of every face already loaded.
std::expected<std::size_t, render::RenderError> FontSet::load_host_font(const std::string& path) {
  ++revision_;
  BRV_TRY_ASSIGN(auto bytes, read_font_file(path));
  const std::string label = stem_or(path, "host-font");
  BRV_TRY_ASSIGN(auto face, parse_labelled(std::move(bytes), label));
  // Each name index is shifted before the insert so it still names the same face. The new label is
  // then set to 0, replacing any earlier face of that name.
  for (auto& [name, index] : face_names) ++index;
  loaded_faces.insert(loaded_faces.begin(), LoadedFace{label, std::move(face)});
  loaded_paths.insert(loaded_paths.begin(), canonical_path_or_self(path).string());
  face_names[base::to_ascii_lower(label)] = 0;
  ++faces_generation_;
  named_glyph_cache.clear();
  // Every Loaded position moved up by one, and choice keys hold those positions.
  choice_glyph_cache.clear();
  return 0;
}

// The flag is stored and both caches are emptied before the read. A failed read or parse therefore
// keeps the old primary under the new flag. A null path drops the primary and publishes no custom
// font.
std::expected<void, render::RenderError> FontSet::load_custom_font(const std::optional<std::string>& path, bool force) {
  ++revision_;
  force_custom_font = force;
  named_glyph_cache.clear();
  choice_glyph_cache.clear();
  if (!path) {
    primary.reset();
    ++primary_generation_;
    FontSettings::set_custom_font(std::nullopt, 0, false);
    return {};
  }
  BRV_TRY_ASSIGN(auto bytes, read_font_file(*path));
  // Tested on the raw bytes before they are moved into the parser.
  const bool layout = has_layout_tables(bytes);
  std::string name = font_file_stem_lower(*path);
  // A path with no usable stem, such as "/", is named "custom-font".
  if (name.empty()) name = "custom-font";
  BRV_TRY_ASSIGN(auto face, parse_labelled(std::move(bytes), name));
  primary = PrimaryFace{std::move(name), *path, std::move(face), layout};
  ++primary_generation_;
  FontSettings::set_custom_font(*path, 0, layout);
  return {};
}

// Adds the CJK, Latin and bold defaults that exist under the font root, through add_labelled_font.
// Each added face goes to the end of the loaded list, and a failing file is passed over.
void FontSet::ensure_default_fallbacks() {
  bool noto = std::any_of(loaded_faces.begin(), loaded_faces.end(), [](const LoadedFace& f) {
    const std::string n = base::to_ascii_lower(f.name);
    return n.find("notosanscjk") != std::string::npos || n.find("notoserifcjk") != std::string::npos;
  });
  for (const char* fixed : kDefaultCjkPaths) {
    const fs::path path = rooted_font_path(fixed);
    if (!exists_at(path)) continue;
    // Only one Noto CJK file is kept. Example: once NotoSansCJK-Regular.ttc is loaded,
    // NotoSerifCJK-Regular.ttc is skipped.
    if (noto && is_noto_cjk_file(path)) continue;
    // The Noto flag is raised only when the file actually loaded.
    if (add_labelled_font(stem_or(path.string(), "cjk-default"), path.string())) noto = noto || is_noto_cjk_file(path);
  }
  for (const char* fixed : kDefaultLatinPaths) {
    const fs::path path = rooted_font_path(fixed);
    if (!exists_at(path)) continue;
    if (add_labelled_font(stem_or(path.string(), "latin-default"), path.string())) break;
  }
  for (const char* fixed : kDefaultBoldPaths) {
    const fs::path path = rooted_font_path(fixed);
    if (!exists_at(path)) continue;
    if (add_labelled_font(stem_or(path.string(), "latin-bold"), path.string())) break;
  }
}

// Only records a pending slot; nothing is read or parsed here. The revision is bumped even when
// the path is refused.
void FontSet::add_fallback_font(const std::string& path) {
  ++revision_;
  if (!is_regular_font_path(path)) return;
  const std::string name = font_file_name_lower(path);
  // A failed Latin slot is retried with any file whose name matches a Latin family.
  if (latin.failed() && is_latin_family_name(name)) latin = FallbackFont::pending(path);
  const fs::path canonical = canonical_path_or_self(path);
  // Only pending slots are compared. A path is a duplicate if it matches as written, by canonical
  // path, or by lowercase file name, so two copies of one file in different folders count once.
  for (const FallbackFont& slot : fallbacks) {
    const auto* p = slot.as_pending();
    if (p == nullptr) continue;
    if (fs::path(p->path) == fs::path(path) || canonical_path_or_self(p->path) == canonical ||
        font_file_name_lower(p->path) == name) {
      return;
    }
  }
  // Newest first: a later fallback is tried before earlier ones.
  fallbacks.insert(fallbacks.begin(), FallbackFont::pending(path));
  // Every Fallback position moved up by one, and choice keys hold those positions.
  choice_glyph_cache.clear();
}

// A directory is recorded once and published, then each font file in it is added as a fallback. A
// regular file becomes the override face at index 0. Anything else is a font-load error.
std::expected<void, render::RenderError> FontSet::add_translation_fonts(const std::string& path) {
  ++revision_;
  if (is_directory_at(path)) {
    const bool known = std::any_of(translation_font_dirs.begin(), translation_font_dirs.end(),
                                   [&](const std::string& d) { return fs::path(d) == fs::path(path); });
    if (!known) translation_font_dirs.push_back(path);
    // Published again for a known directory too: its files may have changed.
    FontSettings::set_translation_font_dirs(translation_font_dirs);
    auto files = base::list_font_files(path);
    base::sort_paths(files);
    // Files go in sorted order, and each insert goes to the front, so the last file in sort order
    // ends up first.
    for (const auto& f : files) add_fallback_font(f.string());
    choice_glyph_cache.clear();
    return {};
  }
  if (is_regular_font_path(path)) return set_translation_override_font(path, 0);
  return std::unexpected(render::RenderError::font_load(fmt::format("translation font path does not exist: {}", path)));
}

// The choice cache is emptied before the path is checked. A refused path therefore keeps the old
// override but loses the cached choices. Only a pending record is stored; no file is read.
std::expected<void, render::RenderError> FontSet::set_translation_override_font(const std::optional<std::string>& path,
                                                                                std::uint32_t face_index) {
  ++revision_;
  choice_glyph_cache.clear();
  if (!path) {
    override_face.reset();
    FontSettings::set_override_font(std::nullopt, 0);
    return {};
  }
  if (!is_regular_font_path(*path)) {
    return std::unexpected(
        render::RenderError::font_load(fmt::format("translation override font does not exist: {}", *path)));
  }
  override_face = FallbackFont::pending(*path, face_index);
  FontSettings::set_override_font(*path, face_index);
  return {};
}

// Surrounding white space is trimmed, and an empty or all-blank value means no preference. An
// unchanged value returns before anything is cleared or published. The revision is not bumped
// here.
void FontSet::set_preferred_language(const std::optional<std::string>& language) {
  std::optional<std::string> value;
  if (language) {
    std::string t(base::trim_white_space(*language));
    if (!t.empty()) value = std::move(t);
  }
  if (value == preferred_language) return;
  preferred_language = value;
  choice_glyph_cache.clear();
  FontSettings::set_preferred_language(std::move(value));
}

// Failures are silent: oversize or unparsable bytes add nothing, though the revision still moves.
// The path entry is none because no file backs the face.
void FontSet::add_game_font(std::string label, base::Bytes bytes) {
  ++revision_;
  // Bytes past the font-file cap are dropped like any unloadable font.
  if (bytes.size() > base::limits::kMaxFontFileBytes) return;
  auto face = load_font_face(std::move(bytes), face_load_settings(0));
  if (!face) return;
  const std::size_t i = loaded_faces.size();
  face_names[base::to_ascii_lower(label)] = i;
  loaded_faces.push_back(LoadedFace{std::move(label), std::move(*face)});
  loaded_paths.push_back(std::nullopt);
  ++faces_generation_;
  named_glyph_cache.clear();
}

// The label always takes the name, replacing an earlier font. The face name is added only if no
// font holds it yet. Example: label "Sys" with face name "System" gives keys "sys" and "system",
// unless "system" is already taken.
void FontSet::add_pixel_font(std::string label, formats::PixelFont font) {
  ++revision_;
  const std::size_t i = pixel_fonts.size();
  pixel_font_names[base::to_ascii_lower(label)] = i;
  pixel_font_names.try_emplace(base::to_ascii_lower(font.face_name), i);
  pixel_fonts.emplace_back(std::move(label), std::move(font));
}

}  // namespace brv::text
