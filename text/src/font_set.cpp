// The font set's face choice: the fixed system slots, lazy loading of slots, choose_face with
// its glyph cache, line metrics, the primary face's coverage test, the fallback order by
// language and the script classes of code points.
#include <algorithm>
#include <array>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/text/font.h"
#include "brenvoria/text/font_probe.h"
#include "font_internal.h"

namespace brv::text {

namespace {

// Candidate files for the single Latin slot, tried in this order; the constructor keeps only the
// first that exists as a regular font file, so an earlier entry wins on a host that has several.
constexpr std::array<const char*, 9> kLatinSlotPaths = {
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/System/Library/Fonts/SFNS.ttf",
    "/system/fonts/RobotoStatic-Regular.ttf",
    "/system/fonts/Roboto-Regular.ttf",
    "/system/fonts/Roboto-VF.ttf",
    "/system/fonts/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
};

// Candidate files for the fallback slots; each one that exists becomes a pending slot in this
// order, and this order also breaks ties when fallback_order ranks slots of the same category.
constexpr std::array<const char*, 21> kFallbackSlotPaths = {
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "/System/Library/Fonts/STHeiti Light.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/System/Library/Fonts/GeezaPro.ttc",
    "/System/Library/Fonts/ArialHB.ttc",
    "/System/Library/Fonts/ThonburiUI.ttc",
    "/System/Library/Fonts/Kohinoor.ttc",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/system/fonts/RobotoStatic-Regular.ttf",
    "/system/fonts/Roboto-Regular.ttf",
    "/system/fonts/NotoSans-Regular.ttf",
    "/system/fonts/NotoSansCJK-Regular.ttc",
    "/system/fonts/NotoSansArabic-Regular.ttf",
    "/system/fonts/NotoNaskhArabic-Regular.ttf",
    "/system/fonts/NotoSansHebrew-Regular.ttf",
    "/system/fonts/NotoSansThai-Regular.ttf",
    "/system/fonts/NotoSansDevanagari-Regular.ttf",
    "/system/fonts/DroidSansFallback.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

// Coverage samples of the primary face by language.
constexpr std::string_view kSampleLatin = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Each sample is decoded code point by code point in primary_covers_language, and every code point
// must have a glyph in the primary face, so one missing glyph fails the whole language.
constexpr std::string_view kSampleTraditional = "繁體中文國語電腦";
constexpr std::string_view kSampleKorean = "한국어한글가나다";
constexpr std::string_view kSampleSimplified = "汉语简体国龙风车";
constexpr std::string_view kSampleJapanese = "あいうえおアイウエオ日本語";
constexpr std::string_view kSampleCyrillic = "ЯзыкАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩ";
constexpr std::string_view kSampleArabic = "العربيةابتثجحخدذرزسشصضطظعغفقكلمنهوي";
constexpr std::string_view kSampleHebrew = "עבריתאבגדהוזחטיכלמנסעפצקרשת";
constexpr std::string_view kSampleThai = "ภาษาไทยกขคงจชซดตบปผพฟมยรลวสหอ";
constexpr std::string_view kSampleDevanagari = "हिन्दीनमस्तेकखगघचछजझटठडढतथदधनपफबभमयरलवशषसह";

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }
// True when at least one needle occurs in hay; an empty needle list gives false.
bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(hay, n); });
}

// Covers Latin-1 letters through Latin Extended-B, Greek and Cyrillic with its supplement, and
// Latin Extended Additional plus Greek Extended; plain ASCII below 0xC0 is outside every range.
bool in_latin_extended(std::uint32_t c) {
  return (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0370 && c <= 0x052F) || (c >= 0x1E00 && c <= 0x1FFF);
}

}  // namespace

float clamp_glyph_size(float size) noexcept { return base::clamp_float(size, kMinGlyphSize, kMaxGlyphSize); }

// Rounds the clamped size to tenths, saturating at the uint32 range; sizes of 12.31 and 12.34 both
// give 123 and so share glyph cache keys.
std::uint32_t size_tenths(float clamped_size) noexcept { return base::round_saturate<std::uint32_t>(clamped_size * 10.0f); }

// Puts the code point in the high 32 bits, the tenths shifted by 8 and the source in the low bits.
// It then mixes in the index by a multiply, folds the high bits down and multiplies again, so
// nearby keys spread across buckets.
std::size_t ChoiceKeyHash::operator()(const ChoiceKey& k) const noexcept {
  std::uint64_t h = (static_cast<std::uint64_t>(k.code_point) << 32) ^ (static_cast<std::uint64_t>(k.tenths) << 8) ^
                    static_cast<std::uint64_t>(k.source);
  h ^= k.index * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
}

// Same mixing as ChoiceKeyHash, but the primary flag sits in bit 0 and the tenths are shifted by
// 1.
std::size_t NamedKeyHash::operator()(const NamedKey& k) const noexcept {
  std::uint64_t h = (static_cast<std::uint64_t>(k.code_point) << 32) ^ (static_cast<std::uint64_t>(k.tenths) << 1) ^
                    static_cast<std::uint64_t>(k.primary);
  h ^= k.index * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull);
}

// Scans fixed ranges, and the first range that contains c wins; a code point in no range gives
// Other. No two ranges overlap, so their order affects only speed. For example, U+0E01 lies in
// 0x0E00–0x0E7F and gives Thai, and Hangul U+AC00 lies in 0xAC00–0xD7FF and gives Cjk.
ScriptClass script_of_codepoint(std::uint32_t c) noexcept {
  struct Range {
    std::uint32_t lo, hi;
    ScriptClass cls;
  };
  static constexpr Range kRanges[] = {
      {0x0900, 0x097F, ScriptClass::Devanagari}, {0xA8E0, 0xA8FF, ScriptClass::Devanagari},
      {0x0980, 0x09FF, ScriptClass::Bengali},    {0x0A00, 0x0A7F, ScriptClass::Gurmukhi},
      {0x0A80, 0x0AFF, ScriptClass::Gujarati},   {0x0B00, 0x0B7F, ScriptClass::Oriya},
      {0x0B80, 0x0BFF, ScriptClass::Tamil},      {0x0C00, 0x0C7F, ScriptClass::Telugu},
      {0x0C80, 0x0CFF, ScriptClass::Kannada},    {0x0D00, 0x0D7F, ScriptClass::Malayalam},
      {0x0D80, 0x0DFF, ScriptClass::Sinhala},    {0x0E00, 0x0E7F, ScriptClass::Thai},
      {0x0E80, 0x0EFF, ScriptClass::Lao},        {0x0F00, 0x0FFF, ScriptClass::Tibetan},
      {0x1000, 0x109F, ScriptClass::Myanmar},    {0xA9E0, 0xA9FF, ScriptClass::Myanmar},
      {0xAA60, 0xAA7F, ScriptClass::Myanmar},    {0x1780, 0x17FF, ScriptClass::Khmer},
      {0x19E0, 0x19FF, ScriptClass::Khmer},      {0x0600, 0x06FF, ScriptClass::Arabic},
      {0x0750, 0x077F, ScriptClass::Arabic},     {0x08A0, 0x08FF, ScriptClass::Arabic},
      {0xFB50, 0xFDFF, ScriptClass::Arabic},     {0xFE70, 0xFEFF, ScriptClass::Arabic},
      {0x0590, 0x05FF, ScriptClass::Hebrew},     {0xFB1D, 0xFB4F, ScriptClass::Hebrew},
      {0x1100, 0x11FF, ScriptClass::Cjk},        {0x2E80, 0x33FF, ScriptClass::Cjk},
      {0x3400, 0x4DBF, ScriptClass::Cjk},        {0x4E00, 0x9FFF, ScriptClass::Cjk},
      {0xAC00, 0xD7FF, ScriptClass::Cjk},        {0xF900, 0xFAFF, ScriptClass::Cjk},
      {0xFE30, 0xFE4F, ScriptClass::Cjk},        {0xFF00, 0xFFEF, ScriptClass::Cjk},
      {0x20000, 0x2A6DF, ScriptClass::Cjk},
  };
  for (const Range& r : kRanges) {
    if (c >= r.lo && c <= r.hi) return r.cls;
  }
  return ScriptClass::Other;
}

// Only paths that exist as regular font files become slots, and each starts pending, so
// construction reads no font bytes; loading happens on first use through ensure_loaded. If no
// Latin candidate exists, latin is left default-constructed.
FontSet::FontSet() {
  for (const char* p : kLatinSlotPaths) {
    const auto path = rooted_font_path(p);
    if (is_regular_font_path(path)) {
      latin = FallbackFont::pending(path.string());
      // There is one Latin slot, so the first existing file ends the search.
      break;
    }
  }
  for (const char* p : kFallbackSlotPaths) {
    const auto path = rooted_font_path(p);
    // Every existing fallback path gets its own slot, in table order.
    if (is_regular_font_path(path)) fallbacks.push_back(FallbackFont::pending(path.string()));
  }
}

// Loads a pending slot at most once. A loaded slot returns its face, a slot that is neither loaded
// nor pending returns null, and a pending slot is marked failed before any I/O, so a read or parse
// failure is never retried.
const FallbackFont::Loaded* FallbackFont::ensure_loaded() {
  if (const auto* loaded = as_loaded()) return loaded;
  const auto* pending = as_pending();
  if (pending == nullptr) return nullptr;
  // The pending data is copied out first, because assigning state destroys the variant alternative
  // that the pointer refers to.
  const Pending slot = *pending;
  state = Failed{};  // final whatever follows
  auto bytes = read_font_file(slot.path);
  if (!bytes) return nullptr;
  std::string name = font_file_stem_lower(slot.path);
  // An empty stem still yields a non-empty name, so the name that fallback ordering matches
  // against is never blank once the slot is loaded.
  if (name.empty()) name = "tx-font";
  // The pending slot's face index chooses the face inside a collection file through the load
  // settings.
  auto face = load_font_face(std::move(*bytes), face_load_settings(slot.face_index));
  if (!face) return nullptr;
  state = Loaded{std::move(name), std::move(*face)};
  return as_loaded();
}

// Finds the loaded face whose recorded path equals the canonical form of path, so a slot for the
// same file can reuse that face. Only face index 0 is ever matched; any other index returns none.
std::optional<std::size_t> FontSet::loaded_index_of_path(const std::string& path, std::uint32_t face_index) const {
  if (face_index != 0) return std::nullopt;
  // The memo is dropped whenever faces_generation_ has moved since it was filled, so answers,
  // including misses, are reused only while the loaded faces stay unchanged.
  if (loaded_index_memo_generation_ != faces_generation_) {
    loaded_index_memo_.clear();
    loaded_index_memo_generation_ = faces_generation_;
  }
  if (auto it = loaded_index_memo_.find(path); it != loaded_index_memo_.end()) return it->second;
  // Only the query is canonicalised; each stored entry in loaded_paths is compared as it is, the
  // first equal one wins, and empty entries are skipped.
  const std::filesystem::path canonical = canonical_path_or_self(path);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < loaded_paths.size(); ++i) {
    if (loaded_paths[i] && std::filesystem::path(*loaded_paths[i]) == canonical) {
      found = i;
      break;
    }
  }
  // Misses are memoised too, as nullopt.
  loaded_index_memo_.emplace(path, found);
  return found;
}

// Only a slot that is still pending is redirected to a loaded face, and the index must also fall
// inside loaded_faces; a loaded or failed slot answers for itself.
std::optional<std::size_t> FontSet::pending_loaded_index(const FallbackFont& slot) const {
  const auto* pending = slot.as_pending();
  if (pending == nullptr) return std::nullopt;
  auto j = loaded_index_of_path(pending->path, pending->face_index);
  if (j && *j < loaded_faces.size()) return j;
  return std::nullopt;
}

// Picks the face that should draw c by trying ten rules in a fixed order and returning the first
// that applies. Rules 1–7 need the face to have a glyph for c, while rules 8–10 settle for a face
// without it so that something is still drawn. Slots may be loaded along the way, so a call can
// read files. It returns none only when no face exists at all.
std::optional<FaceChoice> FontSet::choose_face_source(std::uint32_t c) {
  auto loaded_has = [&](std::size_t j) { return loaded_faces[j].face->has_glyph(c); };
  // 1. The primary face when it covers the preferred language.
  if (primary && primary_coverage() && primary->face->has_glyph(c)) return FaceChoice{FaceSource::Primary, 0};
  // 2. The override face (answered by a loaded face of the same file when there is one).
  if (override_face) {
    // When the override's file is already loaded as a face, that face answers and the override
    // slot is never loaded; if that face lacks c, the override gets no second try before the Latin
    // step.
    if (auto j = pending_loaded_index(*override_face)) {
      if (loaded_has(*j)) return FaceChoice{FaceSource::Loaded, *j};
    } else if (const auto* o = override_face->ensure_loaded(); o != nullptr && o->face->has_glyph(c)) {
      return FaceChoice{FaceSource::Override, 0};
    }
  }
  // 3. The Latin face for extended Latin, Greek and Cyrillic.
  if (in_latin_extended(c)) {
    // For example, U+00E9 reaches the Latin slot here before any CJK fallback, while 'A' (U+0041)
    // skips this step.
    if (const auto* l = latin.ensure_loaded(); l != nullptr && l->face->has_glyph(c)) return FaceChoice{FaceSource::Latin, 0};
  }
  // 4. The fallbacks in language order.
  for (const std::size_t i : fallback_order()) {
    // A pending slot whose file is already loaded is answered by that loaded face and is never
    // loaded itself; if that face lacks c, the slot is skipped.
    if (auto j = pending_loaded_index(fallbacks[i])) {
      if (loaded_has(*j)) return FaceChoice{FaceSource::Loaded, *j};
      continue;
    }
    if (const auto* f = fallbacks[i].ensure_loaded(); f != nullptr && f->face->has_glyph(c)) {
      // The slot index travels in the choice so that resolve_choice can find the same slot again.
      return FaceChoice{FaceSource::Fallback, i};
    }
  }
  // 5. The primary face even when it does not cover the language.
  if (primary && primary->face->has_glyph(c)) return FaceChoice{FaceSource::Primary, 0};
  // 6. The Latin face for anything.
  if (const auto* l = latin.ensure_loaded(); l != nullptr && l->face->has_glyph(c)) return FaceChoice{FaceSource::Latin, 0};
  // 7. The first loaded face with the glyph.
  for (std::size_t i = 0; i < loaded_faces.size(); ++i) {
    if (loaded_has(i)) return FaceChoice{FaceSource::Loaded, i};
  }
  // 8-10. A face without the glyph: override, primary, first loaded face.
  if (override_face) {
    // The loaded face of the override's file is returned here even though it lacks c.
    if (auto j = pending_loaded_index(*override_face)) return FaceChoice{FaceSource::Loaded, *j};
    if (override_face->ensure_loaded() != nullptr) return FaceChoice{FaceSource::Override, 0};
  }
  if (primary) return FaceChoice{FaceSource::Primary, 0};
  if (!loaded_faces.empty()) return FaceChoice{FaceSource::Loaded, 0};
  return std::nullopt;
}

// Turns a choice back into a face pointer. Slot sources call ensure_loaded again, which hands back
// the face that was already loaded, and an index out of range gives null instead of failing.
FontFace* FontSet::resolve_choice(const FaceChoice& choice) {
  auto slot_face = [](FallbackFont& slot) -> FontFace* {
    const auto* l = slot.ensure_loaded();
    return l != nullptr ? l->face.get() : nullptr;
  };
  switch (choice.source) {
    case FaceSource::Primary:
      return primary ? primary->face.get() : nullptr;
    case FaceSource::Override:
      return override_face ? slot_face(*override_face) : nullptr;
    case FaceSource::Latin:
      return slot_face(latin);
    case FaceSource::Fallback:
      return choice.index < fallbacks.size() ? slot_face(fallbacks[choice.index]) : nullptr;
    case FaceSource::Loaded:
      return choice.index < loaded_faces.size() ? loaded_faces[choice.index].face.get() : nullptr;
  }
  return nullptr;
}

// The face is chosen before the cache lookup because the key holds the chosen source and slot
// index. Primary, Override and Latin keys always use index 0.
SharedRaster FontSet::choose_face_shared(std::uint32_t c, float size) {
  const auto choice = choose_face_source(c);
  if (!choice) return nullptr;
  // The raster is made at the clamped size, not at the size passed in.
  const float s = clamp_glyph_size(size);
  const bool indexed = choice->source == FaceSource::Fallback || choice->source == FaceSource::Loaded;
  const ChoiceKey key{choice->source, indexed ? choice->index : 0, c, size_tenths(s)};
  // A cache hit returns before resolve_choice, so no face is touched.
  if (auto it = choice_glyph_cache.map.find(key); it != choice_glyph_cache.map.end()) return it->second;
  FontFace* face = resolve_choice(*choice);
  // A slot that cannot be loaded gives null, and nothing is cached.
  if (face == nullptr) return nullptr;
  // cached_glyph stores the raster under key, so later calls for the same source, code point and
  // tenths share it.
  return cached_glyph(choice_glyph_cache, key, [&] { return face->rasterize(face->glyph_index(c), s); });
}

// Copies the shared raster out, or gives none when no raster came back.
std::optional<RasterGlyph> FontSet::choose_face(std::uint32_t c, float size) {
  if (SharedRaster g = choose_face_shared(c, size)) return *g;
  return std::nullopt;
}

// True when a primary face exists and covers the preferred language; with no preferred language,
// any primary counts as covering. The answer is memoised per primary generation and language, so
// the sample scan reruns only when either of them changes.
bool FontSet::primary_coverage() const {
  if (!primary) return false;
  if (!preferred_language) return true;
  if (coverage_memo_ && coverage_memo_->primary_generation == primary_generation_ &&
      coverage_memo_->language == preferred_language) {
    return coverage_memo_->value;
  }
  const bool value = primary_covers_language();
  coverage_memo_ = CoverageMemo{primary_generation_, preferred_language, value};
  return value;
}

// Needs primary and preferred_language to be set, which primary_coverage checks first. It
// normalises the tag by trimming, lower-casing, turning '_' into '-' and dropping a leading 'pv-',
// then picks one sample. For example, 'zh_TW' becomes 'zh-tw', which ends in '-tw', so it is
// tested with the traditional sample before the 'zh' rule could pick the simplified one.
bool FontSet::primary_covers_language() const {
  std::string t(base::trim_white_space(*preferred_language));
  // A blank tag counts as covered, the same as having no preference.
  if (t.empty()) return true;
  base::ascii_lower_in_place(t);
  std::replace(t.begin(), t.end(), '_', '-');
  if (t.size() >= 3 && t.starts_with("pv-")) t.erase(0, 3);

  const std::string_view v = t;
  const bool tw_like = v.size() >= 3 && (v.ends_with("-tw") || v.ends_with("-hk") || v.ends_with("-mo"));
  std::string_view sample;
  bool complex = false;
  // Korean is tested first, so 'ko-tw' uses the Korean sample and not the traditional one.
  if (v.size() >= 2 && v.starts_with("ko")) {
    sample = kSampleKorean;
  } else if (contains(v, "hant") || tw_like) {
    sample = kSampleTraditional;
  } else if (v.size() < 2) {
    sample = kSampleLatin;
  } else {
    const std::string_view two = v.substr(0, 2);
    if (two == "zh") {
      sample = kSampleSimplified;
    } else if (two == "ja") {
      sample = kSampleJapanese;
    } else if (two == "ru" || two == "uk" || two == "bg" || two == "be") {
      sample = kSampleCyrillic;
    } else if (two == "ar" || two == "fa" || two == "ur") {
      sample = kSampleArabic, complex = true;
    } else if (two == "he" || two == "iw") {
      sample = kSampleHebrew, complex = true;
    } else if (two == "th") {
      sample = kSampleThai, complex = true;
    } else if (two == "hi" || two == "mr" || two == "ne") {
      sample = kSampleDevanagari, complex = true;
    } else {
      sample = kSampleLatin;
    }
  }
  // For Arabic, Hebrew, Thai and Devanagari languages, a primary without layout tables fails
  // whatever glyphs it has.
  if (complex && !primary->has_layout_tables) return false;
  while (!sample.empty()) {
    // Decodes one code point from the front and drops its bytes; the first code point without a
    // glyph fails the language.
    const auto step = base::utf8_decode_one(sample);
    if (!primary->face->has_glyph(static_cast<std::uint32_t>(step.cp))) return false;
    sample.remove_prefix(step.len);
  }
  return true;
}

// Ranks fallback slot i for tag p and returns (category, i), where 0 is the best match. The name
// is the loaded face name, or the file's lower-cased stem while the slot is pending, and empty for
// a failed slot. For example, for 'ko' an AppleSDGothicNeo slot gets 0, a NotoSansCJK slot gets 1
// and any other slot gets 2.
std::pair<std::uint8_t, std::size_t> font_script_category(const FontSet& set, std::string_view p, std::size_t i) {
  std::string name;
  const FallbackFont& slot = set.fallbacks[i];
  if (const auto* l = slot.as_loaded()) {
    name = l->name;
  } else if (const auto* pending = slot.as_pending()) {
    name = font_file_stem_lower(pending->path);
  }
  // Gives category 0 when zero is true and the given category otherwise, paired with the slot
  // index for the stable sort.
  auto pick = [&](bool zero, std::uint8_t otherwise) { return std::pair<std::uint8_t, std::size_t>(zero ? 0 : otherwise, i); };
  if (p.size() >= 2 && p.starts_with("ko")) {
    if (contains_any(name, {"applesdgothic", "cjkkr", "notosanskr", "korean"})) return pick(true, 0);
    return pick(false, contains_any(name, {"cjk", "unicode"}) ? 1 : 2);
  }
  // Here p is only lower-cased, so a tag such as 'zh_tw' does not end in '-tw', misses this branch
  // and is ranked by the 'zh' rule.
  if (contains(p, "hant") || (p.size() >= 3 && (p.ends_with("-tw") || p.ends_with("-hk") || p.ends_with("-mo")))) {
    return pick(contains_any(name, {"cjktc", "notosanstc", "stheiti", "pingfang", "cjk"}), 2);
  }
  // An empty or one-letter tag puts Latin family names first and ties every other slot at 1.
  if (p.size() < 2) return pick(is_latin_family_name(name), 1);
  const std::string_view two = p.substr(0, 2);
  if (two == "zh") return pick(contains_any(name, {"cjksc", "hiragino sans gb", "stheiti", "pingfang", "cjk"}), 2);
  if (two == "ar" || two == "fa") return pick(contains_any(name, {"geeza", "arabic", "naskh"}), 2);
  if (two == "he" || two == "iw") return pick(contains_any(name, {"arialhb", "hebrew"}), 2);
  if (two == "th") return pick(contains_any(name, {"thonburi", "thai"}), 2);
  if (two == "hi" || two == "mr" || two == "ne") return pick(contains_any(name, {"kohinoor", "devanagari"}), 2);
  // Any unlisted language does the same, so Latin families lead and the other slots keep table
  // order.
  return pick(is_latin_family_name(name), 1);
}

// Returns the fallback slot indices sorted by category, with ties kept in table order by the
// stable sort. The result is memoised against the lower-cased language and each slot's state, and
// it is rebuilt when any of these differs, for instance after a slot goes from pending to loaded.
const std::vector<std::size_t>& FontSet::fallback_order() const {
  const std::string p = base::to_ascii_lower(preferred_language.value_or(std::string()));
  // The memo holds while the language and every slot's state and name are as they were.
  auto slot_key = [](const FallbackFont& f) -> std::pair<std::size_t, std::string_view> {
    // The variant index tells states apart, and the name or path tells slots apart within a state;
    // failed slots compare by state alone.
    if (const auto* l = f.as_loaded()) return {f.state.index(), l->name};
    if (const auto* q = f.as_pending()) return {f.state.index(), q->path};
    return {f.state.index(), {}};
  };
  // A different slot count forces a rebuild before any slot-by-slot comparison.
  if (order_memo_ && order_memo_->language == p && order_memo_->slots.size() == fallbacks.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < fallbacks.size(); ++i) {
      const auto [state, text] = slot_key(fallbacks[i]);
      same = order_memo_->slots[i].first == state && order_memo_->slots[i].second == text;
    }
    if (same) return order_memo_->order;
  }
  OrderMemo memo;
  memo.language = p;
  std::vector<std::pair<std::uint8_t, std::size_t>> ranked;
  ranked.reserve(fallbacks.size());
  for (std::size_t i = 0; i < fallbacks.size(); ++i) {
    ranked.push_back(font_script_category(*this, p, i));
    const auto [state, text] = slot_key(fallbacks[i]);
    // The memo keeps copies of names and paths, because the views point into slot state that
    // loading replaces.
    memo.slots.emplace_back(state, std::string(text));
  }
  // For example, for 'th' with slots [AppleSDGothicNeo, ThonburiUI, DejaVuSans] the categories are
  // [2, 0, 2], so the order is [1, 0, 2].
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  memo.order.reserve(ranked.size());
  for (const auto& r : ranked) memo.order.push_back(r.second);
  order_memo_ = std::move(memo);
  // The returned reference stays valid until a later call replaces the memo.
  return order_memo_->order;
}

// Takes metrics at the clamped size from the first face that gives them, in this order: the
// primary if it covers the language, the override or the loaded face of its file, the Latin slot
// unless the language is Japanese, Chinese or Korean, and then the fallbacks in language order. No
// glyphs are checked, and with no face at all the metrics come from face_line_metrics with no
// face.
std::optional<LineMetrics> FontSet::line_metrics(float size) {
  const float s = clamp_glyph_size(size);
  auto metrics_of = [&](const FontFace* f) -> std::optional<LineMetrics> {
    return f != nullptr ? f->line_metrics(s) : std::nullopt;
  };
  if (primary && primary_coverage()) {
    if (auto m = metrics_of(primary->face.get())) return m;
  }
  if (override_face) {
    if (auto j = pending_loaded_index(*override_face)) {
      // If the loaded face of the override's file gives no metrics, the override slot itself is
      // not loaded.
      if (auto m = metrics_of(loaded_faces[*j].face.get())) return m;
    } else if (const auto* o = override_face->ensure_loaded()) {
      if (auto m = metrics_of(o->face.get())) return m;
    }
  }
  const std::string lang = base::to_ascii_lower(preferred_language.value_or(std::string()));
  // For example, 'ja-JP' lower-cases to 'ja-jp' and skips the Latin slot, so its metrics come from
  // the fallbacks.
  const bool cjk_language = lang.size() >= 2 && (lang.starts_with("ja") || lang.starts_with("zh") || lang.starts_with("ko"));
  if (!cjk_language) {
    if (const auto* l = latin.ensure_loaded()) {
      if (auto m = metrics_of(l->face.get())) return m;
    }
  }
  for (const std::size_t i : fallback_order()) {
    if (auto j = pending_loaded_index(fallbacks[i])) {
      if (auto m = metrics_of(loaded_faces[*j].face.get())) return m;
      continue;
    }
    if (const auto* f = fallbacks[i].ensure_loaded()) {
      if (auto m = metrics_of(f->face.get())) return m;
    }
  }
  return face_line_metrics(std::nullopt, s);
}

}  // namespace brv::text
