// Direction runs and visual order: clustering by combining marks, the run rules of left-to-
// right and right-to-left paragraphs, bracket mirroring and Arabic contextual joining.
#include "brenvoria/text/shaping.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "brenvoria/base/utf8.h"
#include "brenvoria/text/char_class.h"
#include "utf32.h"

namespace brv::text {
namespace {

// Letter, isolated, final, initial, medial (0: no such form).
constexpr std::array<ArabicForms, 75> kArabicForms{{
    {0x0621, 0xFE80, 0, 0, 0},
    {0x0622, 0xFE81, 0xFE82, 0, 0},
    {0x0623, 0xFE83, 0xFE84, 0, 0},
    {0x0624, 0xFE85, 0xFE86, 0, 0},
    {0x0625, 0xFE87, 0xFE88, 0, 0},
    {0x0626, 0xFE89, 0xFE8A, 0xFE8B, 0xFE8C},
    {0x0627, 0xFE8D, 0xFE8E, 0, 0},
    {0x0628, 0xFE8F, 0xFE90, 0xFE91, 0xFE92},
    {0x0629, 0xFE93, 0xFE94, 0, 0},
    {0x062A, 0xFE95, 0xFE96, 0xFE97, 0xFE98},
    {0x062B, 0xFE99, 0xFE9A, 0xFE9B, 0xFE9C},
    {0x062C, 0xFE9D, 0xFE9E, 0xFE9F, 0xFEA0},
    {0x062D, 0xFEA1, 0xFEA2, 0xFEA3, 0xFEA4},
    {0x062E, 0xFEA5, 0xFEA6, 0xFEA7, 0xFEA8},
    {0x062F, 0xFEA9, 0xFEAA, 0, 0},
    {0x0630, 0xFEAB, 0xFEAC, 0, 0},
    {0x0631, 0xFEAD, 0xFEAE, 0, 0},
    {0x0632, 0xFEAF, 0xFEB0, 0, 0},
    {0x0633, 0xFEB1, 0xFEB2, 0xFEB3, 0xFEB4},
    {0x0634, 0xFEB5, 0xFEB6, 0xFEB7, 0xFEB8},
    {0x0635, 0xFEB9, 0xFEBA, 0xFEBB, 0xFEBC},
    {0x0636, 0xFEBD, 0xFEBE, 0xFEBF, 0xFEC0},
    {0x0637, 0xFEC1, 0xFEC2, 0xFEC3, 0xFEC4},
    {0x0638, 0xFEC5, 0xFEC6, 0xFEC7, 0xFEC8},
    {0x0639, 0xFEC9, 0xFECA, 0xFECB, 0xFECC},
    {0x063A, 0xFECD, 0xFECE, 0xFECF, 0xFED0},
    {0x0641, 0xFED1, 0xFED2, 0xFED3, 0xFED4},
    {0x0642, 0xFED5, 0xFED6, 0xFED7, 0xFED8},
    {0x0643, 0xFED9, 0xFEDA, 0xFEDB, 0xFEDC},
    {0x0644, 0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0},
    {0x0645, 0xFEE1, 0xFEE2, 0xFEE3, 0xFEE4},
    {0x0646, 0xFEE5, 0xFEE6, 0xFEE7, 0xFEE8},
    {0x0647, 0xFEE9, 0xFEEA, 0xFEEB, 0xFEEC},
    {0x0648, 0xFEED, 0xFEEE, 0, 0},
    {0x0649, 0xFEEF, 0xFEF0, 0xFBE8, 0xFBE9},
    {0x064A, 0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4},
    {0x0671, 0xFB50, 0xFB51, 0, 0},
    {0x0679, 0xFB66, 0xFB67, 0xFB68, 0xFB69},
    {0x067A, 0xFB5E, 0xFB5F, 0xFB60, 0xFB61},
    {0x067B, 0xFB52, 0xFB53, 0xFB54, 0xFB55},
    {0x067E, 0xFB56, 0xFB57, 0xFB58, 0xFB59},
    {0x067F, 0xFB62, 0xFB63, 0xFB64, 0xFB65},
    {0x0680, 0xFB5A, 0xFB5B, 0xFB5C, 0xFB5D},
    {0x0683, 0xFB76, 0xFB77, 0xFB78, 0xFB79},
    {0x0684, 0xFB72, 0xFB73, 0xFB74, 0xFB75},
    {0x0686, 0xFB7A, 0xFB7B, 0xFB7C, 0xFB7D},
    {0x0687, 0xFB7E, 0xFB7F, 0xFB80, 0xFB81},
    {0x0688, 0xFB88, 0xFB89, 0, 0},
    {0x068C, 0xFB84, 0xFB85, 0, 0},
    {0x068D, 0xFB82, 0xFB83, 0, 0},
    {0x068E, 0xFB86, 0xFB87, 0, 0},
    {0x0691, 0xFB8C, 0xFB8D, 0, 0},
    {0x0698, 0xFB8A, 0xFB8B, 0, 0},
    {0x06A4, 0xFB6A, 0xFB6B, 0xFB6C, 0xFB6D},
    {0x06A6, 0xFB6E, 0xFB6F, 0xFB70, 0xFB71},
    {0x06A9, 0xFB8E, 0xFB8F, 0xFB90, 0xFB91},
    {0x06AD, 0xFBD3, 0xFBD4, 0xFBD5, 0xFBD6},
    {0x06AF, 0xFB92, 0xFB93, 0xFB94, 0xFB95},
    {0x06B1, 0xFB9A, 0xFB9B, 0xFB9C, 0xFB9D},
    {0x06B3, 0xFB96, 0xFB97, 0xFB98, 0xFB99},
    {0x06BA, 0xFB9E, 0xFB9F, 0, 0},
    {0x06BB, 0xFBA0, 0xFBA1, 0xFBA2, 0xFBA3},
    {0x06BE, 0xFBAA, 0xFBAB, 0xFBAC, 0xFBAD},
    {0x06C0, 0xFBA4, 0xFBA5, 0, 0},
    {0x06C1, 0xFBA6, 0xFBA7, 0xFBA8, 0xFBA9},
    {0x06C5, 0xFBE0, 0xFBE1, 0, 0},
    {0x06C6, 0xFBD9, 0xFBDA, 0, 0},
    {0x06C7, 0xFBD7, 0xFBD8, 0, 0},
    {0x06C8, 0xFBDB, 0xFBDC, 0, 0},
    {0x06C9, 0xFBE2, 0xFBE3, 0, 0},
    {0x06CB, 0xFBDE, 0xFBDF, 0, 0},
    {0x06CC, 0xFBFC, 0xFBFD, 0xFBFE, 0xFBFF},
    {0x06D0, 0xFBE4, 0xFBE5, 0xFBE6, 0xFBE7},
    {0x06D2, 0xFBAE, 0xFBAF, 0, 0},
    {0x06D3, 0xFBB0, 0xFBB1, 0, 0},
}};

// Runs at compile time because arabic_forms searches with lower_bound, which needs letters in
// strictly increasing order; a duplicate or out-of-order row then fails the build instead of
// making lookups silently miss.
constexpr bool letters_sorted() {
  for (std::size_t i = 1; i < kArabicForms.size(); ++i) {
    if (kArabicForms[i - 1].letter >= kArabicForms[i].letter) return false;
  }
  return true;
}
static_assert(letters_sorted());

constexpr char32_t kLam = 0x0644;
constexpr char32_t kTatweel = 0x0640;
constexpr char32_t kZwnj = 0x200C;
constexpr char32_t kZwj = 0x200D;
// Corner brackets that end any run extended over neutral characters.
constexpr bool is_run_stop(char32_t c) noexcept { return c == 0x3010 || c == 0x3011; }

// Used by several callers to take a fast path: text with no strong right-to-left character skips
// clustering, joining and run splitting.
bool any_strong_rtl(const std::u32string& cps) {
  return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return is_strong_rtl(c); });
}

// A cluster: a key character and the marks (and, for direction runs, joiner controls) after it.
using Cluster = std::u32string;

// Cuts characters into clusters; invisible format characters are dropped except the joiner
// controls when `keep_joiners` is set, and those then attach like marks.
std::vector<Cluster> clusters_of(const std::u32string& cps, bool keep_joiners) {
  std::vector<Cluster> out;
  for (char32_t c : cps) {
    const bool joiner = keep_joiners && is_joiner_control(c);
    if (is_invisible_format(c) && !joiner) continue;
    // A mark or kept joiner at the very start has no cluster to join, so it opens its own; every
    // cluster is therefore non-empty, and callers may read cl[j][0] without checking.
    if ((joiner || is_combining_mark(c)) && !out.empty()) {
      out.back().push_back(c);
    } else {
      out.emplace_back(1, c);
    }
  }
  return out;
}

// Only the key character is mirrored, and the marks after it stay in place; this needs a non-empty
// cluster, which clusters_of guarantees.
Cluster mirrored(Cluster c) {
  c[0] = mirror_bracket(c[0]);
  return c;
}

// End (exclusive) of a right-to-left run opened at `i` in a left-to-right paragraph: neutrals
// are passed over, a strong right-to-left key extends it, a corner bracket or a letter or
// digit stops the search.
std::size_t rtl_run_end(const std::vector<Cluster>& cl, std::size_t i) {
  // The run always holds its opening cluster, and end moves only to just past the last strong
  // right-to-left key. For keys [R, space, R, space, x], where R is strong right-to-left and x
  // stops the search, end is i+3, so the second space falls to the following run.
  std::size_t end = i + 1;
  for (std::size_t j = i + 1; j < cl.size(); ++j) {
    const char32_t k = cl[j][0];
    if (is_run_stop(k) || is_alnum(k)) break;
    if (is_strong_rtl(k)) end = j + 1;
  }
  return end;
}

// The same with the roles swapped, for a left-to-right run in a right-to-left paragraph.
std::size_t ltr_run_end(const std::vector<Cluster>& cl, std::size_t i) {
  // Neutrals between letters or digits are covered only when another letter or digit follows them;
  // trailing neutrals are left out of the run and become right-to-left clusters of their own.
  std::size_t end = i + 1;
  for (std::size_t j = i + 1; j < cl.size(); ++j) {
    const char32_t k = cl[j][0];
    if (is_run_stop(k) || is_strong_rtl(k)) break;
    if (is_alnum(k)) end = j + 1;
  }
  return end;
}

void append_utf8(std::string& out, const Cluster& c) {
  for (char32_t ch : c) base::utf8_append(out, ch);
}

// Arabic joining in place: letters become their contextual forms, an alef after lam is
// consumed by the ligature.
void join_arabic(std::u32string& cps, std::vector<bool>& consumed) {
  // Starts false, so the first letter in the text never takes a final or medial form.
  bool joins = false;  // the previous letter joins towards this one
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // Alefs already merged into a lam-alef are skipped, and marks are passed over without touching
    // joins, so a mark between two letters does not break their connection.
    if (consumed[i]) continue;
    const char32_t c = cps[i];
    if (is_combining_mark(c)) continue;
    if (c == kZwnj) {
      joins = false;
      continue;
    }
    const ArabicForms* forms = arabic_forms(c);
    if (forms == nullptr) {
      // Any other character that is not in the table, such as a space or a Latin letter, breaks
      // joining; ZWJ and tatweel keep it, so the next letter takes its final form.
      joins = c == kZwj || c == kTatweel;
      continue;
    }
    // A letter whose final column is 0 never connects backwards, even after a joining letter.
    const bool prev = joins && forms->final_form != 0;
    std::size_t next = i + 1;
    while (next < cps.size() && (consumed[next] || is_combining_mark(cps[next]))) ++next;
    // When lam is followed, past any marks, by one of the alefs in lam_alef_ligature, lam becomes
    // the ligature and the alef is marked consumed so order_visual_chars drops it. joins is reset
    // because none of those alef rows has an initial form.
    if (c == kLam && next < cps.size()) {
      if (const char32_t lig = lam_alef_ligature(cps[next], prev); lig != 0) {
        cps[i] = lig;
        consumed[next] = true;
        joins = false;
        continue;
      }
    }
    bool joins_next = false;
    // Only a letter with an initial form can join forward, and only when the next base character
    // is tatweel, ZWJ or a letter with a final form.
    if (forms->initial != 0 && next < cps.size()) {
      const char32_t n = cps[next];
      const ArabicForms* nf = arabic_forms(n);
      joins_next = n == kTatweel || n == kZwj || (nf != nullptr && nf->final_form != 0);
    }
    const std::array<char32_t, 4> columns{forms->isolated, forms->final_form, forms->initial, forms->medial};
    // The index is 2 for joining forward plus 1 for joining back. For example, prev and joins_next
    // give 3, the medial form, and joins_next alone gives 2, the initial form.
    char32_t form = columns[(joins_next ? 2u : 0u) + (prev ? 1u : 0u)];
    // A 0 column falls back to the final form when the letter joins back, and to the isolated form
    // otherwise, so a 0 is never written.
    if (form == 0) form = prev ? forms->final_form : forms->isolated;
    cps[i] = form;
    // A letter that cannot join forward (for example, the 0x0627 row) leaves joins false, so the
    // letter after it is shaped as word-initial or isolated.
    joins = joins_next;
  }
}

}  // namespace

// Binary search over the static table; the pointer stays valid for the whole program, and nullptr
// means the code point has no contextual forms.
const ArabicForms* arabic_forms(char32_t letter) noexcept {
  const auto it = std::lower_bound(kArabicForms.begin(), kArabicForms.end(), letter,
                                   [](const ArabicForms& f, char32_t c) { return f.letter < c; });
  return it != kArabicForms.end() && it->letter == letter ? &*it : nullptr;
}

// Any other character returns 0, which join_arabic reads as no ligature. The final form is one
// past the isolated one: 0x0627 with final_form gives 0xFEFB + 1 = 0xFEFC.
char32_t lam_alef_ligature(char32_t alef, bool final_form) noexcept {
  char32_t isolated = 0;
  switch (alef) {
    case 0x0622: isolated = 0xFEF5; break;
    case 0x0623: isolated = 0xFEF7; break;
    case 0x0625: isolated = 0xFEF9; break;
    case 0x0627: isolated = 0xFEFB; break;
    default: return 0;
  }
  return final_form ? isolated + 1 : isolated;
}

// Decodes lazily and returns at the first character that needs complex shaping; empty text gives
// false.
bool needs_complex_shaping(std::string_view text) {
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(text);
    if (needs_complex_shaping_char(step.cp)) return true;
    text.remove_prefix(step.len);
  }
  return false;
}

bool is_rtl_paragraph(std::string_view text) {
  const std::u32string cps = decode_utf32(text);
  // Text with no strong right-to-left character is decided at once. Otherwise the first strong
  // right-to-left character gives true, and a letter or digit outside the listed ranges comes
  // first gives false. For example, digits then an Arabic letter give true, and a Latin letter
  // first gives false.
  if (!any_strong_rtl(cps)) return false;
  for (char32_t c : cps) {
    if (is_strong_rtl(c)) return true;
    if (!is_alnum(c)) continue;
    // Kana, CJK and digits neither decide nor stop the scan.
    const bool passed = (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= U'0' && c <= U'9') ||
                        (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
    if (!passed) return false;
  }
  return false;
}

std::vector<DirectionRun> split_direction_runs(std::string_view text, bool rtl_paragraph) {
  const std::u32string cps = decode_utf32(text);
  std::vector<DirectionRun> runs;
  // Fast path: a left-to-right paragraph with no right-to-left text becomes one run, with
  // invisible format characters except the joiners dropped; text that is left empty yields no runs
  // at all.
  if (!rtl_paragraph && !any_strong_rtl(cps)) {
    std::string kept;
    for (char32_t c : cps) {
      if (!is_invisible_format(c) || is_joiner_control(c)) base::utf8_append(kept, c);
    }
    if (!kept.empty()) runs.push_back({false, std::move(kept)});
    return runs;
  }
  // Joiners are kept inside their clusters so the shaper still sees them between the letters they
  // affect.
  const std::vector<Cluster> cl = clusters_of(cps, /*keep_joiners=*/true);
  std::size_t i = 0;
  while (i < cl.size()) {
    DirectionRun run;
    std::size_t end = 0;
    if (!rtl_paragraph) {
      run.right_to_left = is_strong_rtl(cl[i][0]);
      if (run.right_to_left) {
        end = rtl_run_end(cl, i);
      } else {
        end = i + 1;
        while (end < cl.size() && !is_strong_rtl(cl[end][0])) ++end;
      }
    } else {
      // In a right-to-left paragraph, every key that is not a letter or digit (right-to-left
      // letters and neutrals alike) goes into a right-to-left run, and letters and digits open
      // left-to-right runs.
      run.right_to_left = !is_alnum(cl[i][0]);
      if (run.right_to_left) {
        end = i + 1;
        while (end < cl.size() && !is_alnum(cl[end][0])) ++end;
      } else {
        end = ltr_run_end(cl, i);
      }
    }
    // The characters stay as written: the shaper mirrors the brackets of a right-to-left run.
    for (std::size_t j = i; j < end; ++j) append_utf8(run.text, cl[j]);
    runs.push_back(std::move(run));
    i = end;
  }
  // Runs are found in logical order and reversed for right-to-left paragraphs, so they come out
  // left to right on screen while each run's text stays logical.
  if (rtl_paragraph) std::reverse(runs.begin(), runs.end());
  return runs;
}

std::vector<VisualChar> order_visual_chars(std::string_view text, bool rtl_paragraph) {
  std::u32string cps = decode_utf32(text);
  const bool has_rtl = any_strong_rtl(cps);
  std::vector<bool> consumed(cps.size(), false);
  // Joining runs over raw code points before clustering, because clusters_of (keep_joiners false)
  // then drops the ZWNJ and ZWJ that joining reads; consumed is sized to cps so their indices line
  // up.
  if (has_rtl) join_arabic(cps, consumed);
  std::u32string kept;
  kept.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (!consumed[i]) kept.push_back(cps[i]);
  }
  const std::vector<Cluster> cl = clusters_of(kept, /*keep_joiners=*/false);

  std::vector<Cluster> order;
  order.reserve(cl.size());
  if (!rtl_paragraph && !has_rtl) {
    order = cl;
  } else if (!rtl_paragraph) {
    std::size_t i = 0;
    while (i < cl.size()) {
      if (!is_strong_rtl(cl[i][0])) {
        order.push_back(cl[i++]);
        continue;
      }
      const std::size_t end = rtl_run_end(cl, i);
      // The run is emitted last cluster first with each key mirrored, and marks stay after their
      // own key: clusters A B C come out as C' B' A'.
      for (std::size_t j = end; j > i; --j) order.push_back(mirrored(cl[j - 1]));
      i = end;
    }
  } else {
    // Groups in logical order, output last first.
    std::vector<std::vector<Cluster>> groups;
    std::size_t i = 0;
    while (i < cl.size()) {
      // Each cluster that is not a letter or digit becomes its own mirrored group, and a
      // left-to-right run stays one group, so reversing the groups keeps the run's inner order.
      // Groups [R1][R2][ab12] come out as ab12 R2 R1.
      if (!is_alnum(cl[i][0])) {
        groups.push_back({mirrored(cl[i++])});
        continue;
      }
      const std::size_t end = ltr_run_end(cl, i);
      groups.emplace_back(cl.begin() + static_cast<std::ptrdiff_t>(i), cl.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) order.insert(order.end(), g->begin(), g->end());
  }

  std::vector<VisualChar> out;
  out.reserve(kept.size());
  for (const Cluster& c : order) {
    // Flattens clusters into single code points, flagging marks so a consumer can tell them from
    // the key they follow.
    for (char32_t ch : c) out.push_back({ch, is_combining_mark(ch)});
  }
  return out;
}

}  // namespace brv::text
