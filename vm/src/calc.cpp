// Calc: tokenizer, parser and evaluator of the infix expression texts that scripts evaluate at
// run time. Integer arithmetic is 32-bit and wraps (done in unsigned); every recursion of the
// parser and of the evaluator is counted against limits::kMaxCalcNesting.
#include "brenvoria/vm/calc.h"

#include <climits>
#include <utility>

#include <fmt/format.h>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/try.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

using TK = CalcToken::Kind;
using NK = CalcNode::Kind;

// calc_token_text indexes this table by the numeric value of a token's kind, so it must hold
// exactly one name per CalcToken::Kind, in that enum's order.
constexpr const char* kTokenNames[] = {
    "Int", "Float", "Bool", "Str", "Ident", "Plus", "Minus", "Star", "Slash", "Percent", "Amp", "Pipe", "Caret",
    "Bang", "Shl", "Shr", "Eq", "EqEq", "NotEq", "Lt", "Le", "Gt", "Ge", "LParen", "RParen", "LBracket", "RBracket",
    "Comma",
};

// A failed integer parse becomes a type mismatch that carries the parse error's expected and got
// texts.
VmError number_error(const base::NumberTextError& e) { return VmError::type_mismatch(e.expected, e.got); }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name runs until a byte at or below 0x22 (controls, space, '!' and '"') or an operator, bracket
// or quote character; bytes above 0x7F, '$', '.', '@' and digits continue it, so "@x+1" yields the
// name "@x".
bool ends_name(unsigned char c) {
  if (c <= 0x22) return true;
  switch (c) {
    case '%': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case '-': case '/':
    case '<': case '=': case '>': case '[': case ']': case '^': case '|':
      return true;
    default: return false;
  }
}

// Builds a token with only its kind set, for operators and brackets that carry no value.
CalcToken simple(TK k) {
  CalcToken t;
  t.kind = k;
  return t;
}

// The parser and the evaluator both report depth overflow with this one host error.
VmError too_deep() { return VmError::host(std::string(kCalcTooDeep)); }

// Recursive-descent parser that writes nodes into one flat array; children are added before their
// parent and referenced by index. It is single-use, because parse moves out_ away.
class CalcParser {
 public:
  explicit CalcParser(std::vector<CalcToken> tokens) : tokens_(std::move(tokens)) {}

  std::expected<CalcExpr, VmError> parse() {
    // An empty or whitespace-only text parses as the literal 0 rather than as an error.
    if (tokens_.empty()) {
      out_.nodes.push_back(literal(VmValue::integer(0)));
      out_.root = 0;
      return std::move(out_);
    }
    // Parsing stops where the first complete expression ends; tokens left after it are ignored, so
    // "1 2" parses as 1.
    auto root = parse_expression();
    if (!root) return std::unexpected(std::move(root.error()));
    out_.root = *root;
    return std::move(out_);
  }

 private:
  using R = std::expected<std::uint32_t, VmError>;

  static CalcNode literal(VmValue v) {
    CalcNode n;
    n.kind = NK::Literal;
    n.literal = std::move(v);
    return n;
  }
  // Returns the new node's index in out_.nodes, which is how parent nodes refer to it.
  std::uint32_t add(CalcNode n) {
    out_.nodes.push_back(std::move(n));
    return static_cast<std::uint32_t>(out_.nodes.size() - 1);
  }
  // Null at the end of the tokens; parse_primary reports that case as "None".
  const CalcToken* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  bool at(TK k) const { return pos_ < tokens_.size() && tokens_[pos_].kind == k; }

  // Counts one level of recursion for as long as it lives.
  struct Nest {
    explicit Nest(std::uint32_t& d) : depth(d) { ++depth; }
    ~Nest() { --depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    std::uint32_t& depth;
  };
  // The check comes after the Nest increment, so a depth equal to kMaxCalcNesting is still allowed
  // and one level more fails.
  bool too_deep_now() const { return depth_ > base::limits::kMaxCalcNesting; }

  // Level 1: assignment, right-associative.
  R parse_expression() {
    // Only this function and prefix operators count depth. Each parenthesis and each list item
    // passes through here, so "((1))" uses three levels, while the eight binary levels add nothing
    // further.
    Nest nest(depth_);
    if (too_deep_now()) return std::unexpected(too_deep());
    auto left = parse_binary(2);
    if (!left) return left;
    // The left side may be any binary expression; whether it can be assigned to is checked only by
    // the evaluator. Recursing on the right makes "a = b = 3" parse as a = (b = 3).
    if (!at(TK::Eq)) return left;
    ++pos_;
    auto right = parse_expression();
    if (!right) return right;
    CalcNode n;
    n.kind = NK::Assign;
    n.left = *left;
    n.right = *right;
    return add(std::move(n));
  }

  // The precedence table, from lowest (2, '|') to highest (8, '* / %'). Comparisons bind more
  // loosely than shifts and arithmetic, and '&' binds more tightly than '^' and '|', so "1+2 == 3
  // & 1" parses as ((1+2) == 3) & 1.
  static std::optional<CalcBinaryOp> op_at_level(int level, TK k) {
    switch (level) {
      case 2: return k == TK::Pipe ? std::optional(CalcBinaryOp::BitOr) : std::nullopt;
      case 3: return k == TK::Caret ? std::optional(CalcBinaryOp::BitXor) : std::nullopt;
      case 4: return k == TK::Amp ? std::optional(CalcBinaryOp::BitAnd) : std::nullopt;
      case 5:
        switch (k) {
          case TK::EqEq: return CalcBinaryOp::Eq;
          case TK::NotEq: return CalcBinaryOp::Ne;
          case TK::Lt: return CalcBinaryOp::Lt;
          case TK::Le: return CalcBinaryOp::Le;
          case TK::Gt: return CalcBinaryOp::Gt;
          case TK::Ge: return CalcBinaryOp::Ge;
          default: return std::nullopt;
        }
      case 6:
        if (k == TK::Shl) return CalcBinaryOp::Shl;
        if (k == TK::Shr) return CalcBinaryOp::Shr;
        return std::nullopt;
      case 7:
        if (k == TK::Plus) return CalcBinaryOp::Add;
        if (k == TK::Minus) return CalcBinaryOp::Sub;
        return std::nullopt;
      case 8:
        if (k == TK::Star) return CalcBinaryOp::Mul;
        if (k == TK::Slash) return CalcBinaryOp::Div;
        if (k == TK::Percent) return CalcBinaryOp::Mod;
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  // Levels 2 to 8, left-associative; level 9 is the unary level.
  R parse_binary(int level) {
    if (level == 9) return parse_unary();
    auto left = parse_binary(level + 1);
    if (!left) return left;
    // Folding each new operand into left makes operators of one level left-associative: "8 - 3 -
    // 2" becomes (8 - 3) - 2, which is 3.
    while (const CalcToken* t = peek()) {
      auto op = op_at_level(level, t->kind);
      if (!op) break;
      ++pos_;
      auto right = parse_binary(level + 1);
      if (!right) return right;
      CalcNode n;
      n.kind = NK::Binary;
      n.op = *op;
      n.left = *left;
      n.right = *right;
      left = add(std::move(n));
    }
    return left;
  }

  R parse_unary() {
    const CalcToken* t = peek();
    // Prefix '+', '-' and '!' recurse right and bind more tightly than every binary operator, so
    // "-2*3" is (-2)*3. Each prefix costs one nesting level, and unary plus adds no node.
    if (t != nullptr && (t->kind == TK::Plus || t->kind == TK::Minus || t->kind == TK::Bang)) {
      const TK k = t->kind;
      ++pos_;
      Nest nest(depth_);
      if (too_deep_now()) return std::unexpected(too_deep());
      auto operand = parse_unary();
      if (!operand || k == TK::Plus) return operand;
      CalcNode n;
      n.kind = k == TK::Minus ? NK::Neg : NK::Not;
      n.left = *operand;
      return add(std::move(n));
    }
    return parse_primary();
  }

  // A list after "[" or "(" up to the closer; a missing closer is tolerated.
  std::expected<std::vector<std::uint32_t>, VmError> parse_list(TK closer) {
    std::vector<std::uint32_t> items;
    // An empty list such as "f()" yields no items.
    if (at(closer)) {
      ++pos_;
      return items;
    }
    while (true) {
      BRV_TRY_ASSIGN(auto e, parse_expression());
      items.push_back(e);
      if (at(TK::Comma)) {
        ++pos_;
        continue;
      }
      // When neither a comma nor the closer follows an item, the list ends without consuming
      // anything, so "a[1" indexes with [1].
      if (at(closer)) ++pos_;
      return items;
    }
  }

  R parse_primary() {
    const CalcToken* t = peek();
    if (t == nullptr) return std::unexpected(VmError::host("unexpected Calc token: None"));
    switch (t->kind) {
      case TK::Int: ++pos_; return add(literal(VmValue::integer(t->int_value)));
      case TK::Float: ++pos_; return add(literal(VmValue::flt(t->float_value)));
      case TK::Bool: ++pos_; return add(literal(VmValue::boolean(t->bool_value)));
      case TK::Str: ++pos_; return add(literal(VmValue::str(t->text)));
      // An identifier directly followed by '[' becomes an Index node and by '(' a Call node;
      // otherwise it is a Var. The name is kept in every case.
      case TK::Ident: {
        std::string name = t->text;
        ++pos_;
        CalcNode n;
        n.name = std::move(name);
        if (at(TK::LBracket) || at(TK::LParen)) {
          const bool index = at(TK::LBracket);
          ++pos_;
          auto list = parse_list(index ? TK::RBracket : TK::RParen);
          if (!list) return std::unexpected(std::move(list.error()));
          n.kind = index ? NK::Index : NK::Call;
          n.list = std::move(*list);
        } else {
          n.kind = NK::Var;
        }
        return add(std::move(n));
      }
      case TK::LParen: {
        ++pos_;
        auto e = parse_expression();
        if (!e) return e;
        // A missing ')' is tolerated, as it is in lists.
        if (at(TK::RParen)) ++pos_;
        return e;
      }
      default:
        // Any other token, for example a stray ')' or ',', cannot start an operand and is reported
        // with its calc_token_text form.
        return std::unexpected(VmError::host(fmt::format("unexpected Calc token: Some({})", calc_token_text(*t))));
    }
  }

  std::vector<CalcToken> tokens_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  CalcExpr out_;
};

}  // namespace

std::string calc_token_text(const CalcToken& token) {
  const char* name = kTokenNames[static_cast<std::size_t>(token.kind)];
  switch (token.kind) {
    case TK::Int: return fmt::format("{}({})", name, token.int_value);
    case TK::Float: {
      std::string f = fmt::format("{}", token.float_value);
      // A float that formats without '.', 'e', 'E' or 'n' gets ".0" appended, so 2.0 prints as
      // "Float(2.0)" and not "Float(2)".
      if (f.find_first_of(".eEn") == std::string::npos) f += ".0";
      return fmt::format("{}({})", name, f);
    }
    case TK::Bool: return fmt::format("{}({})", name, token.bool_value);
    case TK::Str:
    case TK::Ident: return fmt::format("{}({})", name, base::quote_script_text(token.text));
    default: return name;
  }
}

// A single pass over the bytes; every byte at or below 0x20 counts as whitespace and separates
// tokens.
std::expected<std::vector<CalcToken>, VmError> tokenize_calc(std::string_view s) {
  std::vector<CalcToken> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto next_is = [&](char c) { return i + 1 < n && s[i + 1] == c; };
  while (i < n) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) <= 0x20) {
      ++i;
      continue;
    }
    // A string closes at the same quote that opened it. Backslash-n, -r and -t become control
    // characters and any other escaped byte is kept, which covers \" and \\. An unterminated
    // string runs to the end of the text without an error.
    if (c == '\'' || c == '"') {
      CalcToken t = simple(TK::Str);
      ++i;
      while (i < n && s[i] != c) {
        if (s[i] == '\\' && i + 1 < n) {
          const char e = s[i + 1];
          t.text.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
          i += 2;
        } else {
          t.text.push_back(s[i]);
          ++i;
        }
      }
      if (i < n) ++i;  // the closing quote
      out.push_back(std::move(t));
      continue;
    }
    TK k{};
    std::size_t len = 1;
    bool op = true;
    switch (c) {
      // Two-character operators are tried before one-character ones. "<>" is a second spelling of
      // "!=", a single "=" is assignment and "==" is comparison.
      case '!': k = next_is('=') ? (len = 2, TK::NotEq) : TK::Bang; break;
      case '<':
        if (next_is('<')) k = TK::Shl, len = 2;
        else if (next_is('=')) k = TK::Le, len = 2;
        else if (next_is('>')) k = TK::NotEq, len = 2;
        else k = TK::Lt;
        break;
      case '=': k = next_is('=') ? (len = 2, TK::EqEq) : TK::Eq; break;
      case '>':
        if (next_is('=')) k = TK::Ge, len = 2;
        else if (next_is('>')) k = TK::Shr, len = 2;
        else k = TK::Gt;
        break;
      case '%': k = TK::Percent; break;
      case '&': k = TK::Amp; break;
      case '(': k = TK::LParen; break;
      case ')': k = TK::RParen; break;
      case '*': k = TK::Star; break;
      case '+': k = TK::Plus; break;
      case ',': k = TK::Comma; break;
      case '-': k = TK::Minus; break;
      case '/': k = TK::Slash; break;
      case '[': k = TK::LBracket; break;
      case ']': k = TK::RBracket; break;
      case '^': k = TK::Caret; break;
      case '|': k = TK::Pipe; break;
      default: op = false;
    }
    if (op) {
      out.push_back(simple(k));
      i += len;
      continue;
    }
    // Hex literals are "$" followed by a hex digit, or "0x"/"0X"; the whole text, prefix included,
    // goes to parse_int_text. A "$" without a following hex digit falls through to the name path.
    const bool dollar_hex = c == '$' && i + 1 < n && is_hex(s[i + 1]);
    const bool zero_x = c == '0' && (next_is('x') || next_is('X'));
    if (dollar_hex || zero_x) {
      const std::size_t start = i;
      i += dollar_hex ? 1 : 2;
      while (i < n && is_hex(s[i])) ++i;
      auto v = base::parse_int_text(s.substr(start, i - start));
      if (!v) return std::unexpected(number_error(v.error()));
      CalcToken t = simple(TK::Int);
      t.int_value = *v;
      out.push_back(std::move(t));
      continue;
    }
    // Digits, optionally followed by '.' and more digits, make a Float, so "3." becomes a Float.
    // There is no exponent form, and ".5" does not start here: it becomes an identifier.
    if (is_digit(c)) {
      const std::size_t start = i;
      while (i < n && is_digit(s[i])) ++i;
      if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) ++i;
        const std::string_view text = s.substr(start, i - start);
        const auto f = base::try_parse_float_text(text);
        if (!f) return std::unexpected(float_type_mismatch(std::string(text)));
        CalcToken t = simple(TK::Float);
        t.float_value = *f;
        out.push_back(std::move(t));
      } else {
        auto v = base::parse_int_text(s.substr(start, i - start));
        if (!v) return std::unexpected(number_error(v.error()));
        CalcToken t = simple(TK::Int);
        t.int_value = *v;
        out.push_back(std::move(t));
      }
      continue;
    }
    // Every byte that reaches this point continues a name, so the name is never empty and the loop
    // always advances. Only the exact uppercase TRUE and FALSE become booleans; "true" stays an
    // identifier.
    const std::size_t start = i;
    while (i < n && !ends_name(static_cast<unsigned char>(s[i]))) ++i;
    const std::string_view name = s.substr(start, i - start);
    if (name == "TRUE" || name == "FALSE") {
      CalcToken t = simple(TK::Bool);
      t.bool_value = name == "TRUE";
      out.push_back(std::move(t));
    } else {
      CalcToken t = simple(TK::Ident);
      t.text = std::string(name);
      out.push_back(std::move(t));
    }
  }
  return out;
}

// A tokenizer error ends the call before any parsing.
std::expected<CalcExpr, VmError> parse_calc_expression(std::string_view text) {
  BRV_TRY_ASSIGN(auto tokens, tokenize_calc(text));
  return CalcParser(std::move(tokens)).parse();
}

namespace {

// Evaluates a parsed expression by walking its node array from the root. It borrows the Vm, host
// and expression, so all three must outlive the evaluation.
struct CalcEval {
  Vm& vm;
  HostInterface& host;
  const CalcExpr& expr;

  using R = std::expected<VmValue, VmError>;

  // Each index must convert to an integer; negative indices are clamped to 0, so a[-3] reads a[0].
  std::expected<std::vector<std::int64_t>, VmError> indices(const CalcNode& n) {
    std::vector<std::int64_t> out;
    out.reserve(n.list.size());
    for (std::uint32_t i : n.list) {
      BRV_TRY_ASSIGN(auto v, eval(i));
      auto k = v.to_int_checked();
      if (!k) return std::unexpected(std::move(k.error()));
      out.push_back(*k < 0 ? 0 : *k);
    }
    return out;
  }

  R eval(std::uint32_t at) {
    // Counted on the Vm, so a Calc re-entered through a builtin shares the one bound.
    if (vm.calc_nesting >= base::limits::kMaxCalcNesting) return std::unexpected(too_deep());
    ++vm.calc_nesting;
    // The result is captured before the decrement, so calc_nesting is restored on errors as well
    // as on success.
    R r = eval_node(expr.nodes[at]);
    --vm.calc_nesting;
    return r;
  }

  R eval_node(const CalcNode& n) {
    switch (n.kind) {
      case NK::Literal: return n.literal;
      case NK::Var: return vm.variable_value(n.name, host);
      case NK::Index: {
        BRV_TRY_ASSIGN(auto idx, indices(n));
        // Names starting with '@' are system variables, read with the clamped signed indices;
        // other names are read as aliases with the same indices as unsigned.
        if (!n.name.empty() && n.name.front() == '@') return vm.read_system_var(n.name, idx, host);
        std::vector<std::uint64_t> u(idx.begin(), idx.end());
        return vm.read_alias(n.name, u);
      }
      case NK::Call: {
        const BuiltinId id = builtin_id_from_name(n.name);
        // Unknown names fail as unimplemented before any argument is evaluated.
        if (id == kNoBuiltin) return std::unexpected(VmError::unimplemented(fmt::format("Calc builtin '{}'", n.name)));
        std::vector<BuiltinArg> args;
        args.reserve(n.list.size());
        // Arguments are evaluated left to right. A bare variable argument also passes its name as
        // source_name, which PushVar uses to save the variable itself. A Calc call inside the text
        // re-enters this evaluator and shares vm.calc_nesting.
        for (std::uint32_t i : n.list) {
          BRV_TRY_ASSIGN(auto v, eval(i));
          const CalcNode& a = expr.nodes[i];
          BuiltinArg arg;
          if (a.kind == NK::Var) arg.source_name = a.name;
          arg.value = std::move(v);
          args.push_back(std::move(arg));
        }
        return vm.call_builtin(id, args, host);
      }
      case NK::Neg: {
        auto v = eval(n.left);
        if (!v) return v;
        // Floats are negated directly; any other value goes through to_int_checked and wrap_neg.
        if (v->is_float()) return VmValue::flt(-v->as_float());
        BRV_TRY_ASSIGN(auto k, v->to_int_checked());
        return VmValue::integer(base::wrap_neg(k));
      }
      case NK::Not: {
        auto v = eval(n.left);
        if (!v) return v;
        return VmValue::boolean(!v->to_bool());
      }
      case NK::Assign: {
        // The right side is evaluated first and is also the result, so "a = b = 3" stores 3 in
        // both. The target node is never evaluated as a value, and an Index target evaluates its
        // indices only after the right side.
        auto v = eval(n.right);
        if (!v) return v;
        const CalcNode& target = expr.nodes[n.left];
        if (target.kind == NK::Var) {
          const bool sys = !target.name.empty() && target.name.front() == '@';
          BRV_TRY(sys ? vm.write_system_var(target.name, *v) : vm.assign_variable(target.name, *v));
          return v;
        }
        if (target.kind == NK::Index) {
          BRV_TRY_ASSIGN(auto idx, indices(target));
          std::vector<std::uint64_t> u(idx.begin(), idx.end());
          BRV_TRY(vm.assign_element(target.name, u, *v));
          return v;
        }
        // Literals, calls, negations and binary expressions cannot be assigned to.
        return std::unexpected(VmError::type_mismatch("assignable target", "expression"));
      }
      case NK::Binary: {
        // Both operands are always evaluated, left first, before the operator is applied; '&' and
        // '|' do not short-circuit.
        auto l = eval(n.left);
        if (!l) return l;
        auto r = eval(n.right);
        if (!r) return r;
        return binary(n.op, *l, *r);
      }
    }
    return VmValue();
  }

  // Add with any string operand concatenates the two texts, so "1" + 2 gives "12". Otherwise any
  // float operand selects float arithmetic, and two non-floats use 32-bit integer arithmetic.
  static R binary(CalcBinaryOp op, const VmValue& l, const VmValue& r) {
    using Op = CalcBinaryOp;
    const bool any_float = l.is_float() || r.is_float();
    auto ints = [&]() -> std::expected<std::pair<std::int32_t, std::int32_t>, VmError> {
      BRV_TRY_ASSIGN(auto a, l.to_int_checked());
      auto b = r.to_int_checked();
      if (!b) return std::unexpected(std::move(b.error()));
      return std::pair{a, *b};
    };
    auto floats = [&]() -> std::expected<std::pair<double, double>, VmError> {
      BRV_TRY_ASSIGN(auto a, l.to_float_checked());
      auto b = r.to_float_checked();
      if (!b) return std::unexpected(std::move(b.error()));
      return std::pair{a, *b};
    };
    auto compare = [&](qrx::Operator o) { return compare_values(o, l, r); };
    switch (op) {
      case Op::Add:
      case Op::Sub:
      case Op::Mul: {
        if (op == Op::Add && (l.is_str() || r.is_str())) {
          return VmValue::str(base::repair_cp932_text(l.to_text() + r.to_text()));
        }
        if (any_float) {
          BRV_TRY_ASSIGN(auto f, floats());
          const auto [a, b] = f;
          return VmValue::flt(op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b);
        }
        BRV_TRY_ASSIGN(auto p, ints());
        const auto [a, b] = p;
        return VmValue::integer(op == Op::Add   ? base::wrap_add(a, b)
                                : op == Op::Sub ? base::wrap_sub(a, b)
                                                : base::wrap_mul(a, b));
      }
      case Op::Div: {
        if (any_float) {
          // The divisor is converted and checked before the dividend, so 1.5/0 fails with division
          // by zero rather than producing infinity.
          BRV_TRY_ASSIGN(auto b, r.to_float_checked());
          if (b == 0.0) return std::unexpected(VmError::division_by_zero());
          auto a = l.to_float_checked();
          if (!a) return std::unexpected(std::move(a.error()));
          return VmValue::flt(*a / b);
        }
        // Integer division shares Mod's zero check and conversions, so 7/2 divides as integers
        // while 7.0/2 gives 3.5.
        [[fallthrough]];
      }
      case Op::Mod: {
        BRV_TRY_ASSIGN(auto b, r.to_int_checked());
        if (b == 0) return std::unexpected(VmError::division_by_zero());
        auto a = l.to_int_checked();
        if (!a) return std::unexpected(std::move(a.error()));
        return VmValue::integer(op == Op::Div ? base::wrap_div(*a, b) : base::wrap_mod(*a, b));
      }
      case Op::Shl:
      case Op::Shr:
      case Op::BitAnd:
      case Op::BitXor:
      case Op::BitOr: {
        // Shifts and bitwise operators pass both operands through to_int_checked, floats included.
        BRV_TRY_ASSIGN(auto p, ints());
        const auto [a, b] = p;
        switch (op) {
          case Op::Shl: return VmValue::integer(base::wrap_shl(a, b));
          case Op::Shr: return VmValue::integer(base::wrap_shr(a, b));
          case Op::BitAnd: return VmValue::integer(a & b);
          case Op::BitXor: return VmValue::integer(a ^ b);
          default: return VmValue::integer(a | b);
        }
      }
      // Comparisons are delegated to compare_values with the matching operator, for every operand
      // type.
      case Op::Eq: return compare(qrx::Operator::Equal);
      case Op::Ne: return compare(qrx::Operator::NEqual);
      case Op::Lt: return compare(qrx::Operator::Small);
      case Op::Le: return compare(qrx::Operator::ESmall);
      case Op::Gt: return compare(qrx::Operator::Big);
      case Op::Ge: return compare(qrx::Operator::EBig);
    }
    return VmValue();
  }
};

}  // namespace

std::expected<VmValue, VmError> Vm::call_calc_builtin(HostInterface& host, const CalcExpr& expr) {
  // parse always produces at least one node, so an empty node array yields 0 without any
  // evaluation.
  if (expr.nodes.empty()) return VmValue::integer(0);
  return CalcEval{*this, host, expr}.eval(expr.root);
}

std::expected<VmValue, VmError> Vm::eval_calc_text(std::string_view text, HostInterface& host) {
  // The text passes through repair_cp932_text before tokenizing and is parsed again on every call;
  // no parsed form is kept.
  BRV_TRY_ASSIGN(auto expr, parse_calc_expression(base::repair_cp932_text(text)));
  return call_calc_builtin(host, expr);
}

}  // namespace brv::vm
