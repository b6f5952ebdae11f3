// Fuzz target for the JSON module and the saved forms of script values: the input is a JSON
// text, run through the untyped parser, the text-road typed readers (values, slot maps,
// expressions) and the value-road readers. Any result is fine; a crash, a sanitizer report or a
// broken invariant (a parsed or read document that does not survive writing and reading back)
// is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/vm/save_json.h"
#include "fuzz_check.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = brv::base::parse_json(text);
  if (parsed) {
    auto written = brv::base::write_json(*parsed);
    check(written.has_value(), "a parsed document writes");
    auto again = brv::base::parse_json(*written);
    check(again.has_value() && *again == *parsed, "a written document parses to the same value");
  }

  {
    brv::base::JsonTextReader r(text);
    auto v = brv::vm::read_vm_value_json(r);
    if (v && r.finish()) {
      check(parsed.has_value(), "a value read from text is valid JSON");
      check(brv::vm::vm_value_from_json_value(*parsed).has_value(), "the value road reads what the text road read");
      std::string out;
      brv::vm::write_vm_value_json(*v, out);
      brv::base::JsonTextReader back(out);
      check(brv::vm::read_vm_value_json(back).has_value(), "a written value reads back");
    }
  }
  {
    brv::base::JsonTextReader r(text);
    auto slots = brv::vm::read_var_slot_map_json(r);
    if (slots && r.finish()) {
      std::string out;
      brv::vm::write_var_slot_map_json(*slots, out);
      brv::base::JsonTextReader back(out);
      auto again = brv::vm::read_var_slot_map_json(back);
      check(again.has_value(), "a written slot map reads back");
    }
  }
  {
    brv::base::JsonTextReader r(text);
    auto expr = brv::vm::read_bren_parser_json(r);
    if (expr && r.finish()) {
      std::string out;
      brv::vm::write_bren_parser_json(*expr, out);
      brv::base::JsonTextReader back(out);
      check(brv::vm::read_bren_parser_json(back).has_value(), "a written expression reads back");
    }
  }
  {
    brv::base::JsonTextReader r(text);
    (void)r.read_byte_list();
  }
  if (parsed) {
    (void)brv::vm::read_var_slot_map_json_value(*parsed);
    (void)brv::vm::bren_parser_from_json_value(*parsed);
    (void)brv::vm::read_vm_value_map_json_value(*parsed);
  }
  return 0;
}
