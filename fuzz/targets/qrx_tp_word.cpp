// Fuzz target for rich-text blocks (TpWord): the input is the block without its length. It is
// parsed under encoding 0 and under one more encoding chosen by the input's size; a parse must
// fail with an offset inside the block or give nodes of tags 1 to 10 with UTF-8 characters, and
// a copy of the page equals it, its float literals bit for bit (a NaN literal is never == to
// itself). Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "float_literals.h"
#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/qrx/tp_word.h"

namespace {

using brv::base::TextEncoding;
namespace qrx = brv::qrx;

using brv::fuzz::check;

void parse_once(std::span<const std::uint8_t> block, TextEncoding encoding) {
  auto got = qrx::parse_tp_word_stream(block, encoding);
  if (!got) {
    check(got.error().offset <= block.size(), "error offset beyond the block");
    check(!got.error().message().empty(), "empty error message");
    return;
  }
  for (const auto& n : got->nodes) {
    check(n.tag >= 1 && n.tag <= 10, "node tag out of range");
    check(n.tag != 8 || got->version < 105, "alignment node in a version-105 block");
    check(n.decor_idx.has_value() == (got->version >= 104), "decor_idx against the version");
    if (const auto* c = std::get_if<qrx::wd::Char>(&n.kind)) {
      check(brv::base::is_valid_utf8(c->ch), "character is not UTF-8");
    }
  }
  check(qrx::count_pause_nodes(got->nodes) <= got->nodes.size(), "more pauses than nodes");
  brv::fuzz::check_copy(*got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> block(data, size);
  parse_once(block, TextEncoding::ShiftJis);
  parse_once(block, static_cast<TextEncoding>(1 + size % 5));
  return 0;
}
