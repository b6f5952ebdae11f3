// Copy checks for compiled scripts and rich-text pages. Float literals are compared by their
// bits: a NaN literal is never == to itself, so a plain == of a copy and its original fails on
// a NaN however faithful the copy is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "brenvoria/qrx/command.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/script.h"
#include "brenvoria/qrx/tp_word.h"

namespace brv::fuzz {

// Every float literal of a script or a page, in reading order, so that two of them can be
// compared literal by literal.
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
  void add(qrx::QrxScript& script) {
    for (auto& cmd : script.commands) add(cmd);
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

// Checks that a copy of `original` (a QrxScript or a TpWord) equals it: the float literals bit
// for bit, then (with each pair of literals set to the same value) everything else under ==.
// The original's literals are left at 0.
template <class T>
void check_copy(T& original) {
  T copy = original;
  FloatLiterals mine;
  FloatLiterals theirs;
  mine.add(original);
  theirs.add(copy);
  check(mine.found.size() == theirs.found.size(), "a copy has another number of float literals");
  for (std::size_t i = 0; i < mine.found.size(); ++i) {
    check(std::bit_cast<std::uint64_t>(*mine.found[i]) == std::bit_cast<std::uint64_t>(*theirs.found[i]),
          "a copy's float literal differs from its original");
    *mine.found[i] = 0.0;
    *theirs.found[i] = 0.0;
  }
  check(copy == original, "a copy differs from its original");
}

}  // namespace brv::fuzz
