// Fuzz target for the compiled-script reader over whole script files: the input is the file.
// It is read under encoding 0 (with its text guesses) and under one more encoding chosen by the
// input's size. A read must either fail with an error whose offset lies inside the input, or
// give commands of the 64 kinds whose texts are valid UTF-8 and whose copies compare equal, their
// float literals bit for bit (a NaN literal is never == to itself). Aborts when an invariant
// breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "float_literals.h"
#include "fuzz_check.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/qrx/script.h"

namespace {

using brv::base::TextEncoding;
namespace qrx = brv::qrx;

using brv::fuzz::check;

void check_text(const std::string& s) { check(brv::base::is_valid_utf8(s), "text is not UTF-8"); }

void check_page(const qrx::TpWord& page) {
  for (const auto& n : page.nodes) {
    check(n.tag >= 1 && n.tag <= 10, "node tag out of range");
    if (const auto* c = std::get_if<qrx::wd::Char>(&n.kind)) check_text(c->ch);
  }
  check_text(page.plain_text());
}

void read_once(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
  auto got = qrx::read_qrx_script(bytes, encoding);
  if (!got) {
    const auto& e = got.error();
    check(!e.message().empty(), "empty error message");
    if (e.kind == qrx::QrxError::Kind::UnexpectedEof) {
      check(e.had < e.needed, "short read that had enough");
      // Offsets inside rich text count from the block, so they are inside the input too.
      check(e.offset + e.had <= bytes.size(), "short read beyond the input");
    }
    return;
  }
  check(got->version >= qrx::kMinQrxVersion, "accepted an old version");
  for (const auto& cmd : got->commands) {
    check(static_cast<unsigned>(cmd.kind) < qrx::kCommandKindCount, "kind out of range");
    check(qrx::body_index_of(cmd.kind) == cmd.body.index(), "body does not match the kind");
    if (const auto* label = qrx::body_if<qrx::body::Label>(cmd.body)) check_text(label->name);
    if (const auto* text = qrx::body_if<qrx::body::TextIns>(cmd.body)) check_page(text->text);
  }
  brv::fuzz::check_copy(*got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  read_once(bytes, TextEncoding::ShiftJis);
  const auto other = static_cast<TextEncoding>(1 + size % 5);
  read_once(bytes, other);
  return 0;
}
