// Calc: the small infix expression language that scripts write as plain text (the Calc builtin
// and the expression texts of message variables). A text is tokenized and parsed anew every
// time. The tree is kept in one flat node list with child indexes, so freeing a tree never
// recurses; its depth is bounded by limits::kMaxCalcNesting, which also bounds the recursion of
// parsing and evaluating it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

struct CalcToken {
  enum class Kind : std::uint8_t {
    Int = 0, Float = 1, Bool = 2, Str = 3, Ident = 4, Plus = 5, Minus = 6, Star = 7, Slash = 8, Percent = 9,
    Amp = 10, Pipe = 11, Caret = 12, Bang = 13, Shl = 14, Shr = 15, Eq = 16, EqEq = 17, NotEq = 18, Lt = 19,
    Le = 20, Gt = 21, Ge = 22, LParen = 23, RParen = 24, LBracket = 25, RBracket = 26, Comma = 27,
  };
  Kind kind = Kind::Int;
  std::int32_t int_value = 0;
  double float_value = 0.0;
  bool bool_value = false;
  std::string text;  // Str, Ident
  bool operator==(const CalcToken&) const = default;
};

// The token's text form in messages: its name, with the payload in parentheses for Int, Float,
// Bool, Str (quoted, with backslash escapes) and Ident.
[[nodiscard]] std::string calc_token_text(const CalcToken& token);

enum class CalcBinaryOp : std::uint8_t {
  Add = 0, Sub = 1, Mul = 2, Div = 3, Mod = 4, Shl = 5, Shr = 6, BitAnd = 7, BitXor = 8, BitOr = 9,
  Eq = 10, Ne = 11, Lt = 12, Le = 13, Gt = 14, Ge = 15,
};

// One node; children are indexes into the tree's node list.
struct CalcNode {
  enum class Kind : std::uint8_t { Literal = 0, Var = 1, Index = 2, Call = 3, Neg = 4, Not = 5, Assign = 6, Binary = 7 };
  Kind kind = Kind::Literal;
  CalcBinaryOp op = CalcBinaryOp::Add;
  VmValue literal;
  std::string name;                  // Var, Index, Call
  std::uint32_t left = 0, right = 0;  // Neg/Not: left; Assign: left target, right value; Binary
  std::vector<std::uint32_t> list;    // Index: the indices; Call: the arguments
};

struct CalcExpr {
  std::vector<CalcNode> nodes;
  std::uint32_t root = 0;
};

// The Host error text of a text nested deeper than limits::kMaxCalcNesting.
inline constexpr std::string_view kCalcTooDeep = "Calc expression nested too deeply";

[[nodiscard]] std::expected<std::vector<CalcToken>, VmError> tokenize_calc(std::string_view text);
// Parses the first expression of the text (later tokens are ignored); no token gives Int 0.
[[nodiscard]] std::expected<CalcExpr, VmError> parse_calc_expression(std::string_view text);

}  // namespace brv::vm
