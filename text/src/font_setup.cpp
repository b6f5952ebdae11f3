// Engine font set-up: gathering the candidate files at creation and loading them into the
// font set at boot, with the preference ranks that order a host font directory.
#include "brenvoria/text/font_setup.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/text/font_probe.h"

namespace brv::text {
namespace fs = std::filesystem;

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// A settings string, trimmed; none when absent, not a string or blank.
std::optional<std::string> setting_text(const base::JsonValue* v) {
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  std::string t(base::trim_white_space(*v->as_string()));
  if (t.empty()) return std::nullopt;
  return t;
}

// Joins with path semantics, so an absolute name replaces dir.
std::string joined(const std::string& dir, std::string_view name) { return (fs::path(dir) / fs::path(name)).string(); }

// The script group of a lower-cased file name; empty when it has none.
std::string_view script_group(std::string_view n) {
  // Noto Sans Latin files form their own group and are checked before the keyword list; otherwise
  // the first keyword found in the name wins, so 'notosansarabic-regular.ttf' is in 'arabic'.
  if (n == "notosans-vf.ttf" || (n.size() >= 16 && n.starts_with("notosans-regular"))) return "latin_noto";
  static constexpr std::string_view kGroups[] = {"arabic", "hebrew",   "thai",    "devanagari", "bengali",
                                                 "tamil",  "armenian", "georgian", "symbols",    "korean"};
  for (std::string_view g : kGroups) {
    if (contains(n, g)) return g;
  }
  return {};
}

}  // namespace

// Builds the ordered list of candidates: the settings' font, a CJK sans, the host's Japanese
// faces, other CJK faces, Roboto Latin, the old CJK fallback, and then one file per script group
// from system_fallback_fonts (L). Each offer returns whether push_font_candidate accepted the
// path, and those results steer the later steps. Settings that are not an object are ignored.
std::vector<std::string> gather_font_candidates(const base::JsonValue* settings, const std::optional<std::string>& host_dir) {
  const bool use_settings = settings != nullptr && settings->is_object();
  std::optional<std::string> font_path;
  std::optional<std::string> translation_dir;
  std::vector<std::string> list;  // L
  if (use_settings) {
    font_path = setting_text(settings->find("font_path"));
    translation_dir = setting_text(settings->find("translation_fonts_dir"));
    if (const auto* arr = settings->find("system_fallback_fonts"); arr != nullptr && arr->as_array() != nullptr) {
      for (const auto& e : *arr->as_array()) {
        if (auto t = setting_text(&e)) list.push_back(std::move(*t));
      }
    }
  }
  const std::optional<std::string>& dir = host_dir;
  FontCandidateSet set;
  auto offer = [&](const std::string& p) { return push_font_candidate(set, p); };
  auto offer_fixed = [&](std::string_view fixed) { return offer(rooted_font_path(fixed).string()); };
  // Offers the entries of L that pass `take`, stopping at the first accepted.
  auto offer_first_of_list = [&](auto&& take) {
    for (const auto& e : list) {
      // The entry must also be accepted, so a matching file that is rejected lets the next match
      // try.
      if (take(font_file_name_lower(e)) && offer(e)) return true;
    }
    return false;
  };
  // Builds a name filter for a Noto family prefix that rejects simplified-Chinese variants;
  // 'notosanscjksc-regular.otf' fails and 'notosanscjk-regular.ttc' passes.
  auto noto_family = [](std::string_view prefix) {
    return [prefix](const std::string& n) {
      return n.size() >= prefix.size() && n.starts_with(prefix) && !contains(n, "cjksc") && !contains(n, "cjk-sc");
    };
  };

  // 1. The settings' own font.
  if (font_path) offer(*font_path);
  // 2. Noto Sans CJK.
  bool sans_cjk = offer_fixed("/system/fonts/NotoSansCJK-Regular.ttc");
  if (!sans_cjk) sans_cjk = offer_first_of_list(noto_family("notosanscjk"));
  // 3. The host directory's Japanese faces.
  if (dir) {
    // Both are offered whether or not a CJK sans was accepted, and their results are not used.
    offer(joined(*dir, "Konatu.ttf"));
    offer(joined(*dir, "ume-pmo3.ttf"));
  }
  // 4. Other CJK faces when no Sans CJK face was accepted.
  bool cjk = true;
  // cjk stays true when a Sans or Serif CJK face was accepted. It becomes false only when every
  // simplified-Chinese attempt below fails, or when there is no host dir and no translation dir
  // accepts one.
  if (!sans_cjk) {
    if (!offer_fixed("/system/fonts/NotoSerifCJK-Regular.ttc") && !offer_first_of_list(noto_family("notoserifcjk"))) {
      if (dir) {
        cjk = offer(joined(*dir, "NotoSansCJKsc-Regular.otf"));
        if (!cjk) {
          // Tries a 'translation' directory beside the host dir, but not when the dir has no
          // parent or is its own parent, as a root is.
          const fs::path parent = fs::path(*dir).parent_path();
          if (!parent.empty() && parent != fs::path(*dir)) {
            cjk = offer((parent / "translation" / "NotoSansCJKsc-Regular.otf").string());
          }
        }
      } else {
        cjk = false;
      }
      if (translation_dir && !cjk) cjk = offer(joined(*translation_dir, "NotoSansCJKsc-Regular.otf"));
    }
  }
  // 5. Latin.
  bool latin = false;
  // Roboto names are searched in L first, in this order of preference, before the fixed system
  // paths are tried.
  for (std::string_view want : {"robotostatic-regular.ttf", "roboto-regular.ttf", "roboto-vf.ttf"}) {
    if (offer_first_of_list([&](const std::string& n) { return n == want; })) {
      latin = true;
      break;
    }
  }
  if (!latin) {
    for (std::string_view fixed : {"/system/fonts/RobotoStatic-Regular.ttf", "/system/fonts/Roboto-Regular.ttf",
                                   "/system/fonts/Roboto-VF.ttf"}) {
      if (offer_fixed(fixed)) break;
    }
  }
  // 6. The old CJK fallback.
  if (!cjk) offer_fixed("/system/fonts/DroidSansFallback.ttf");
  // 7. At most one file per script group.
  std::set<std::string_view> taken;
  for (const auto& e : list) {
    const std::string n = font_file_name_lower(e);
    const std::string_view group = script_group(n);
    if (group.empty()) continue;
    // Korean files are skipped while cjk is true.
    if (group == "korean" && cjk) continue;
    if (taken.contains(group)) continue;
    // A group is marked taken only when its offer is accepted, so a rejected file lets a later
    // file of the same group try.
    if (offer(e)) taken.insert(group);
  }
  return std::move(set.paths);
}

// Lower ranks sort first, from 0 for Hiragino and Noto Sans/Serif CJK down to 4 for unknown names.
// For example, 'Konatu.ttf' lower-cases to 'konatu.ttf' and ranks 1, while 'konatu-bold.ttf' ranks
// 2.
std::uint8_t font_preference_rank(const std::string& path) {
  const std::string n = font_file_name_lower(path);
  const std::string_view v = n;
  if (contains(v, "hiragino") || v.starts_with("notosanscjk-regular") || v.starts_with("notoserifcjk")) return 0;
  if (v == "ume-pmo3.ttf" || v == "konatu.ttf" || contains(v, "gothic") || contains(v, "mincho")) return 1;
  if (v.starts_with("konatu") || v.starts_with("ume-")) return 2;
  if (contains(v, "cjk") || contains(v, "noto")) return 3;
  return 4;
}

// Sorts by rank and then by path_order_less; the strings are moved out and back, so paths keeps
// every entry and its size.
void sort_font_candidates(std::vector<std::string>& paths) {
  std::vector<std::pair<std::uint8_t, std::string>> ranked;
  ranked.reserve(paths.size());
  for (auto& p : paths) ranked.emplace_back(font_preference_rank(p), std::move(p));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return base::path_order_less(a.second, b.second);
  });
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = std::move(ranked[i].second);
}

// Loads the candidates and the host fonts into the set, skipping families already present. E holds
// the lower-cased names of the loaded faces, and C and N remove duplicate canonical paths and
// lower-cased file names. If the first loaded face's name equals the first selected candidate's
// stem, everything is appended in order with add_labelled_font; otherwise the lists are loaded in
// reverse with load_host_font.
void setup_engine_fonts(FontSet& set, const std::optional<std::string>& host_font_path,
                        const std::vector<std::string>& candidates) {
  std::set<std::string, std::less<>> loaded_names;  // E
  for (const auto& f : set.loaded_faces) loaded_names.insert(base::to_ascii_lower(f.name));
  std::optional<std::string> first;
  if (!set.loaded_faces.empty()) first = base::to_ascii_lower(set.loaded_faces.front().name);

  std::set<fs::path> canonicals;                // C
  std::set<std::string, std::less<>> names;     // N
  auto seen = [&](const std::string& p) {
    return canonicals.contains(canonical_path_or_self(p)) ||
           (!font_file_name_lower(p).empty() && names.contains(font_file_name_lower(p)));
  };

  std::vector<std::string> selected;
  for (const auto& p : candidates) {
    if (!is_regular_font_path(p)) continue;
    // A repeated canonical path is dropped, and a repeated lower-cased file name also drops the
    // later file, so the first one is kept.
    if (!canonicals.insert(canonical_path_or_self(p)).second) continue;
    const std::string name = font_file_name_lower(p);
    if (!name.empty() && !names.insert(name).second) continue;
    selected.push_back(p);
  }

  std::vector<std::string> host;
  // A host path with an embedded NUL is ignored before any filesystem call, and a status error
  // leaves host empty.
  if (host_font_path && !base::path_has_nul(*host_font_path)) {
    std::error_code ec;
    const auto st = fs::status(*host_font_path, ec);
    if (!ec && fs::is_regular_file(st)) {
      // A single host file is kept unless it was already seen, and it is not added to C or N.
      if (!seen(*host_font_path)) host.push_back(*host_font_path);
    } else if (!ec && fs::is_directory(st)) {
      std::vector<std::string> listed;
      for (const auto& f : base::list_font_files(*host_font_path)) listed.push_back(f.string());
      // Directory entries are ordered by font_preference_rank, and each new file is recorded in C
      // and N so that duplicates inside the directory are dropped.
      sort_font_candidates(listed);
      for (auto& p : listed) {
        if (seen(p)) continue;
        canonicals.insert(canonical_path_or_self(p));
        if (auto n = font_file_name_lower(p); !n.empty()) names.insert(std::move(n));
        host.push_back(std::move(p));
      }
    }
  }

  auto any_name = [&](std::initializer_list<std::string_view> needles) {
    return std::any_of(loaded_names.begin(), loaded_names.end(), [&](const std::string& n) {
      return std::any_of(needles.begin(), needles.end(), [&](std::string_view x) { return contains(n, x); });
    });
  };
  // These flags let skip pass over a second Noto CJK, Konatu or ume file once one of them is
  // loaded.
  bool has_cjk = any_name({"notosanscjk", "notoserifcjk"});
  bool has_konatu = any_name({"konatu"});
  bool has_ume = any_name({"ume-"});

  auto skip = [&](const std::string& p) {
    const std::string stem = font_file_stem_lower(p);
    return (!stem.empty() && loaded_names.contains(stem)) || (has_cjk && is_noto_cjk_file(p)) ||
           (has_konatu && contains(stem, "konatu")) || (has_ume && contains(stem, "ume-"));
  };
  // Runs only after a successful load, so later candidates of the same family are skipped.
  auto added = [&](const std::string& p) {
    const std::string stem = font_file_stem_lower(p);
    has_cjk = has_cjk || is_noto_cjk_file(p);
    has_konatu = has_konatu || contains(stem, "konatu");
    has_ume = has_ume || contains(stem, "ume-");
    if (!stem.empty()) loaded_names.insert(stem);
  };

  // An empty stem never matches, and the loaded name is lower-cased before it is compared with the
  // lower-cased stem.
  const bool append = !selected.empty() && first && !font_file_stem_lower(selected.front()).empty() &&
                      *first == font_file_stem_lower(selected.front());
  if (append) {
    auto add = [&](const std::string& p) {
      if (skip(p)) return;
      auto stem = font_file_stem(p);
      // Labels the font with the stem as written, or 'host-font' when there is none; the flags
      // update only when the add succeeds.
      if (set.add_labelled_font(stem ? *stem : std::string("host-font"), p)) added(p);
    };
    for (const auto& p : selected) add(p);
    for (const auto& p : host) add(p);
    return;
  }
  // Both lists are loaded from last to first, host fonts before the selected candidates.
  for (auto it = host.rbegin(); it != host.rend(); ++it) {
    if (!skip(*it) && set.load_host_font(*it)) added(*it);
  }
  for (std::size_t k = selected.size(); k-- > 0;) {
    const std::string& p = selected[k];
    // The first selected candidate is skipped only as a Noto CJK file when one is already present;
    // a name already in E does not stop it.
    const bool skipped = k == 0 ? (has_cjk && is_noto_cjk_file(p)) : skip(p);
    if (!skipped && set.load_host_font(p)) added(p);
  }
}

}  // namespace brv::text
