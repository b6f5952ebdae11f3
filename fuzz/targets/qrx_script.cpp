// Fuzz target for the compiled-script reader over whole script files: the input is the file.
// It is read under encoding 0 (with its text guesses) and under one more encoding chosen by the
// input's size. A read must either fail with an error whose offset lies inside the input, or
// give commands of the 64 kinds whose texts are valid UTF-8 and whose copies compare equal, their
// float literals bit for bit (a NaN literal is never == to itself). Aborts when an invariant
// breaks.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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

// Every float literal of a script, in reading order, so that two scripts' literals can be
// compared by their bits.
class FloatLiterals {
 public:
  std::vector<double*> found;

  void add(qrx::BrenParser& e) {
    for (auto& op : e.ops) {
      for (auto& arg : op.args) {
        if (auto* d = std::get_if<double>(&arg)) found.push_back(d);
      }
    }
  }
  void add(std::optional<qrx::BrenParser>& e) {
    if (e) add(*e);
  }
  void add(std::vector<qrx::BrenParser>& list) {
    for (auto& e : list) add(e);
  }
  void add(std::vector<qrx::PropExpr>& props) {
    for (auto& p : props) add(p.expr);
  }
  void add(qrx::TpWord& page) {
    for (auto& node : page.nodes) {
      if (auto* var = std::get_if<qrx::wd::OpeVar>(&node.kind)) {
        if (auto* e = std::get_if<qrx::BrenParser>(&var->expr)) add(*e);
      }
    }
  }
  template <class... Fields>
  void add_all(Fields&... fields) {
    (add(fields), ...);
  }

  // The expression fields of every body, in declaration order.
  void add(qrx::Command& cmd) {
    namespace b = qrx::body;
    qrx::visit_body(
        [&](auto& x) {
          using B = std::remove_cvref_t<decltype(x)>;
          if constexpr (std::is_same_v<B, b::If> || std::is_same_v<B, b::Elseif> ||
                        std::is_same_v<B, b::Exit> || std::is_same_v<B, b::Jump> ||
                        std::is_same_v<B, b::While> || std::is_same_v<B, b::Break> ||
                        std::is_same_v<B, b::Continue>) {
            add(x.cond);
          } else if constexpr (std::is_same_v<B, b::Call>) {
            add_all(x.cond, x.args);
          } else if constexpr (std::is_same_v<B, b::Wait>) {
            add_all(x.cond, x.time, x.skippable);
          } else if constexpr (std::is_same_v<B, b::NewComponent>) {
            add(x.props);
          } else if constexpr (std::is_same_v<B, b::Cabinet>) {
            add_all(x.props, x.expr1, x.exprs);
          } else if constexpr (std::is_same_v<B, b::Flip>) {
            add_all(x.effect, x.time, x.expr3, x.expr4, x.params, x.expr5, x.expr6, x.expr7, x.expr8,
                    x.skippable, x.expr10);
          } else if constexpr (std::is_same_v<B, b::Calc> || std::is_same_v<B, b::WhileInit> ||
                               std::is_same_v<B, b::WhileLoop>) {
            add(x.expr);
          } else if constexpr (std::is_same_v<B, b::VarNew>) {
            add(x.init);
          } else if constexpr (std::is_same_v<B, b::GetProp>) {
            add_all(x.object, x.property);
          } else if constexpr (std::is_same_v<B, b::SetProp>) {
            add_all(x.object, x.property, x.value);
          } else if constexpr (std::is_same_v<B, b::ObjDel> || std::is_same_v<B, b::MenuClose> ||
                               std::is_same_v<B, b::TextClr> || std::is_same_v<B, b::MediaPlay>) {
            add(x.object);
          } else if constexpr (std::is_same_v<B, b::TextIns>) {
            add_all(x.text, x.object, x.record_hist, x.wait_finish, x.no_wait);
          } else if constexpr (std::is_same_v<B, b::MovieStop>) {
            add_all(x.object, x.time, x.expr3, x.expr4);
          } else if constexpr (std::is_same_v<B, b::CallHist>) {
            add_all(x.object, x.expr2, x.expr3, x.expr4, x.expr5);
          } else if constexpr (std::is_same_v<B, b::GameSave>) {
            add_all(x.slot, x.title);
          } else if constexpr (std::is_same_v<B, b::GameLoad>) {
            add(x.slot);
          } else if constexpr (std::is_same_v<B, b::PropMotion>) {
            add_all(x.name, x.object, x.property, x.value, x.duration, x.motion_type, x.relative);
          } else if constexpr (std::is_same_v<B, b::EntryHist>) {
            add_all(x.object, x.expr2);
          } else {
            static_assert(std::is_same_v<B, b::NoBody> || std::is_same_v<B, b::Label> ||
                              std::is_same_v<B, b::VarDel> || std::is_same_v<B, b::Comment> ||
                              std::is_same_v<B, b::PCReset> || std::is_same_v<B, b::Reset>,
                          "a body whose expressions are not listed here");
          }
        },
        cmd.body);
  }
};

std::vector<double*> float_literals(qrx::QrxScript& script) {
  FloatLiterals literals;
  for (auto& cmd : script.commands) literals.add(cmd);
  return std::move(literals.found);
}

// A copy equals its original: the float literals bit for bit, then (with each pair of literals
// set to the same value) everything else under ==.
void check_copy(qrx::QrxScript& original) {
  qrx::QrxScript copy = original;
  const auto mine = float_literals(original);
  const auto theirs = float_literals(copy);
  check(mine.size() == theirs.size(), "a copy has another number of float literals");
  for (std::size_t i = 0; i < mine.size(); ++i) {
    check(std::bit_cast<std::uint64_t>(*mine[i]) == std::bit_cast<std::uint64_t>(*theirs[i]),
          "a copy's float literal differs from its original");
    *mine[i] = 0.0;
    *theirs[i] = 0.0;
  }
  check(copy == original, "a copy differs from its original");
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
  check_copy(*got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  read_once(bytes, TextEncoding::ShiftJis);
  const auto other = static_cast<TextEncoding>(1 + size % 5);
  read_once(bytes, other);
  return 0;
}
