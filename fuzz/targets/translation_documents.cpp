// Fuzz target for translation documents: the input is split at NUL bytes; the first piece is
// loaded as an overlay document and every later piece is applied as a host submission to a
// state that has a unit, an options and a batch request pending. Checks that at most one
// request of each kind stays pending, that batches keep their bound, and that the offered
// request text is empty or one valid JSON object (each distinct text parsed once). Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/runtime/translation.h"
#include "fuzz_check.h"

using brv::fuzz::check;

namespace {

// `checked` is the last request text found to be one JSON object; an unchanged text is not
// parsed again.
void check_state(const brv::runtime::TranslationState& s, std::string& checked) {
  check(!s.pending_batch || (!s.pending_batch->items.empty() &&
                             s.pending_batch->items.size() <= brv::runtime::kMaxBatchItems),
        "a batch holds 1 to 16 items");
  check(s.collected.size() <= brv::runtime::kMaxCollectedTexts, "at most 64 labels wait");
  if (!s.request_text.empty() && s.request_text != checked) {
    const auto doc = brv::base::parse_json(s.request_text);
    check(doc.has_value() && doc->is_object(), "the request text is one JSON object");
    checked = s.request_text;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brv::runtime::TranslationState s;
  (void)s.configure(true, true, 5);
  (void)s.on_dialogue_line("Hello there", std::string_view("Mio"), {"Next line"});
  (void)s.request_options({"Yes", "No"});
  for (std::string_view label : {"Start", "Load", "Quit"}) (void)s.collect_text(label, 3);
  check(s.pending_unit && s.pending_options && s.pending_batch, "all three requests pending");

  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool first = true;
  std::string checked;
  while (true) {
    const std::size_t cut = input.find('\0');
    const std::string_view piece = input.substr(0, cut);
    if (first) {
      (void)s.load_overlay_json(piece);
      first = false;
    } else {
      (void)s.apply_submission(piece);
    }
    check_state(s, checked);
    // A steady screen after any document asks at most once more.
    (void)s.on_dialogue_line("Hello there", std::string_view("Mio"), {"Next line"});
    const std::string before = s.request_text;
    check(!s.on_dialogue_line("Hello there", std::string_view("Mio"), {"Next line"}), "a steady line asks once");
    check(s.request_text == before, "a steady line leaves the request");
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  return 0;
}
