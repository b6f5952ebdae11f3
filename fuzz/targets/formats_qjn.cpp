// Fuzz target for the project-file reader: the first input byte selects the code page
// (modulo the six codes), the rest is the file. Checks that a result's texts are valid UTF-8,
// that every variable's value matches its type code, and that errors have their texts.
// Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <variant>

#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/project.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  if (size == 0) return 0;
  const auto code = static_cast<brv::base::TextEncoding>(data[0] % 6);
  const std::span<const std::uint8_t> bytes{data + 1, size - 1};
  const auto got = read_qjn_project(bytes, code);
  if (!got) {
    check(!got.error().message().empty(), "errors have a message");
    check(got.error().label == "QJN", "errors are labelled QJN");
    return 0;
  }
  check(got->version >= 100 && got->version <= 300, "the version is in range");
  for (const auto* text : {&got->name, &got->entry_script, &got->text_3, &got->title, &got->audio_extensions,
                           &got->text_6, &got->text_7}) {
    check(brv::base::is_valid_utf8(*text), "texts are UTF-8");
  }
  check(got->sys_vars.size() <= bytes.size() / 6, "each variable took at least six bytes");
  for (const auto& var : got->sys_vars) {
    check(var.type_code >= 1 && var.type_code <= 4, "type codes are known");
    check(var.value.index() == static_cast<std::size_t>(var.type_code - 1), "the value matches its type code");
    check(brv::base::is_valid_utf8(var.name), "variable names are UTF-8");
  }
  check(got->extra_entries.size() <= bytes.size() / 8, "each extra entry took at least eight bytes");
  return 0;
}
