// Fuzz target for the saved forms of rich-text pages: the input is JSON text read as a list of
// pages on the text road and, where it parses, from its untyped value. Any result is fine; a
// crash, a sanitizer report or a broken invariant is not: a list read on either road writes
// back with both writers and reads again, on both roads, to the same pages. Pages are compared
// by their written text, so floats compare by their written form (a null Float reads as NaN).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/json.h"
#include "brenvoria/qrx/tp_word.h"
#include "brenvoria/vm/save_json.h"
#include "fuzz_check.h"

namespace {

using brv::fuzz::check;
namespace base = brv::base;
namespace vm = brv::vm;
using Pages = std::vector<brv::qrx::TpWord>;

std::string script_text(const Pages& pages) {
  std::string out;
  vm::write_tp_word_list_json(pages, out);
  return out;
}

// The text of pages read back from `text` on the text road, or nothing when they do not read.
std::string reread_text(std::string_view text) {
  base::JsonTextReader r(text);
  auto pages = vm::read_tp_word_list_json(r);
  check(pages.has_value() && r.finish().has_value(), "a written page list reads on the text road");
  return script_text(*pages);
}

std::string reread_value(const base::JsonValue& v) {
  auto pages = vm::tp_word_list_from_json_value(v);
  check(pages.has_value(), "a written page list reads on the value road");
  return script_text(*pages);
}

// Both writers, both roads: every way back gives the same text.
void check_round_trip(const Pages& pages) {
  const std::string script = script_text(pages);
  const base::JsonValue host = vm::tp_word_list_to_json(pages);
  check(reread_text(script) == script, "script-road text reads back equal on the text road");
  check(reread_value(host) == script, "host value reads back equal on the value road");
  auto parsed_script = base::parse_json(script);
  check(parsed_script.has_value(), "script-road text is JSON");
  check(reread_value(*parsed_script) == script, "script-road text reads back equal on the value road");
  auto host_text = base::write_json(host);
  if (!host_text) return;  // larger than a save document may be
  check(reread_text(*host_text) == script, "host-road text reads back equal on the text road");
  auto parsed_host = base::parse_json(*host_text);
  check(parsed_host.has_value() && *parsed_host == *parsed_script, "both writers give the same document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string from_text;
  {
    base::JsonTextReader r(text);
    auto pages = vm::read_tp_word_list_json(r);
    if (pages && r.finish()) {
      check_round_trip(*pages);
      from_text = script_text(*pages);
    }
  }
  auto parsed = base::parse_json(text);
  if (parsed) {
    auto pages = vm::tp_word_list_from_json_value(*parsed);
    if (pages) {
      check_round_trip(*pages);
      if (!from_text.empty()) check(script_text(*pages) == from_text, "both roads read the same pages");
    }
  }
  return 0;
}
