// The text builtins, each row run on both roads a script has to them: as a Func operation of a
// compiled expression (Vm::eval_ops) and as a call in a Calc text (Vm::eval_calc_text), on fresh
// machines holding the same variables and files, with identical results required. Beside the
// table: a randomised check that cutting the lossless byte form loses nothing, the size cap of
// built texts, the element cap of split texts, and LoadTextFile's byte-order marks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

namespace qx = tools::qx;

// ---- Arguments written as literals or as variable references ----

struct Arg {
  // When set, the argument is written as this variable's name on both roads and the literal value
  // is ignored.
  std::optional<std::string> var;  // a plain variable reference
  VmValue value;                   // else this literal
};
// The helpers make literal arguments (text, 32-bit integer, flag) or, with v, a variable
// reference.
Arg s(std::string v) { return {std::nullopt, VmValue::str(std::move(v))}; }
Arg n(std::int32_t v) { return {std::nullopt, VmValue::integer(v)}; }
Arg b(bool v) { return {std::nullopt, VmValue::boolean(v)}; }
Arg v(std::string name) { return {std::move(name), VmValue()}; }

// A one-dimensional Str array whose only dimension is the number of items; the tests compare data
// and dims directly against slots built this way.
VarSlot str_array(std::vector<std::string> items) {
  VarSlot slot;
  slot.var_type = static_cast<std::uint8_t>(VarType::Str);
  slot.dims = {items.size()};
  for (auto& i : items) slot.data.push_back(VmValue::str(std::move(i)));
  return slot;
}

// Like str_array, but with a given declared type; type 0 lets one array hold texts and integers
// side by side.
VarSlot value_array(std::uint8_t type, std::vector<VmValue> items) {
  VarSlot slot;
  slot.var_type = type;
  slot.dims = {items.size()};
  slot.data = std::move(items);
  return slot;
}

// Copies the characters byte for byte, including embedded NULs when the string_view carries an
// explicit length.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Declared type tags for the slots built below and for the type checks in the tests.
constexpr auto kInt = static_cast<std::uint8_t>(VarType::Int);
constexpr auto kBool = static_cast<std::uint8_t>(VarType::Bool);
constexpr auto kStr = static_cast<std::uint8_t>(VarType::Str);

// The variables and files every row starts from.
void set_up(Vm& vm, tools::MockHost& host) {
  // Fixtures for the rows. big is 2^32, whose low 32 bits are all zero; minint is the lowest
  // int64; p31 and p40 give sizes too large to build; mega_a and mega_b are 1 MiB texts of a and
  // b.
  auto& g = vm.global_slots;
  g.insert_or_assign("big", VarSlot::scalar(kInt, 0, VmValue::integer(4294967296)));
  g.insert_or_assign("minint", VarSlot::scalar(kInt, 0, VmValue::integer(std::numeric_limits<std::int64_t>::min())));
  g.insert_or_assign("p31", VarSlot::scalar(kInt, 0, VmValue::integer(std::int64_t{1} << 31)));
  g.insert_or_assign("p40", VarSlot::scalar(kInt, 0, VmValue::integer(std::int64_t{1} << 40)));
  // The text names this character U+E082; the rows use it as the placeholder of the byte 82.
  g.insert_or_assign("ph", VarSlot::scalar(kStr, 0, VmValue::str("\xEE\x82\x82")));  // U+E082
  g.insert_or_assign("t", VarSlot::scalar(kStr, 0, VmValue::str("abcdef")));
  g.insert_or_assign("jt", VarSlot::scalar(kStr, 0, VmValue::str("日本語ab")));
  g.insert_or_assign("num", VarSlot::scalar(kInt, 0, VmValue::integer(5)));
  g.insert_or_assign("mega_a", VarSlot::scalar(kStr, 0, VmValue::str(std::string(1 << 20, 'a'))));
  g.insert_or_assign("mega_b", VarSlot::scalar(kStr, 0, VmValue::str(std::string(1 << 20, 'b'))));
  g.insert_or_assign("arr3", str_array({"a", "b", "c"}));
  g.insert_or_assign("bools", value_array(kBool, {VmValue::boolean(true), VmValue::boolean(false)}));
  g.insert_or_assign("ints", value_array(kInt, {VmValue::integer(10), VmValue::integer(9), VmValue::integer(100)}));
  g.insert_or_assign("mixed", value_array(0, {VmValue::str("1"), VmValue::integer(2), VmValue::integer(1)}));
  g.insert_or_assign("abcs", str_array({"abc"}));
  g.insert_or_assign("five", str_array({"x", "abc", "y", "abc", "z"}));
  g.insert_or_assign("lines", str_array({"keep"}));
  g.insert_or_assign("count", VarSlot::scalar(kInt, 0, VmValue::integer(7)));

  // A UTF-8 byte-order mark, then a CRLF line and an LF line; the final break adds no empty line.
  host.files["bom8.txt"] = bytes_of("\xEF\xBB\xBF" "a\r\nb\n");
  // The length 10 is explicit because the UTF-16LE text holds NUL bytes.
  host.files["le.txt"] = bytes_of(std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10));
  host.files["be.txt"] = bytes_of(std::string("\xFE\xFF" "\0a\0\n\0\n\0b", 10));
  // The bytes here are CP932, with no byte-order mark; the comment gives the characters they stand
  // for.
  host.files["sjis.txt"] = bytes_of("\x82\xA0\x93\xFA\r\n\r\n\x82\xA2");  // あ日, empty, い
  // The UTF-16LE mark is followed by an odd number of bytes (three), so the final byte has no
  // partner.
  host.files["odd.txt"] = bytes_of(std::string("\xFF\xFE" "a\0b", 5));
  // A CR CR LF run counts as one break, and a final CR only ends the last line.
  host.files["crs.txt"] = bytes_of("a\r\r\nb\r");
  host.files["empty.txt"] = {};
}

// What a variable holds after the call.
struct After {
  // The variable's name; the remaining fields hold the data and dims that are expected or that
  // were read.
  std::string name;
  std::vector<VmValue> data;
  // When empty, the dims are not compared, so rows that only care about the data can leave them
  // out.
  std::vector<std::uint64_t> dims = {};  // checked when not empty
};

// A row names the builtin, its arguments, the expected result and the variables to check after the
// call.
struct Row {
  std::string_view builtin;
  std::vector<Arg> args;
  // A VmValue must equal the Func road's result; a string must equal its error message.
  std::variant<VmValue, std::string> want;  // a value, or the error's message
  std::vector<After> after = {};
};

// Short value makers for the expected results in the tables.
VmValue S(std::string t) { return VmValue::str(std::move(t)); }
VmValue I(std::int64_t i) { return VmValue::integer(i); }
VmValue B(bool x) { return VmValue::boolean(x); }
VmValue F(double x) { return VmValue::flt(x); }
std::vector<VmValue> Ss(std::vector<std::string> items) {
  std::vector<VmValue> out;
  for (auto& i : items) out.push_back(S(std::move(i)));
  return out;
}

// Builds the exact message the engine gives when a built text would exceed kMaxBuiltinTextBytes;
// for example FixStr with a width of 2^31 expects a text of 2147483648 bytes.
std::string too_large(std::string_view builtin, std::uint64_t bytes) {
  return fmt::format("host error: {}: a text of {} bytes is over the limit of {} bytes", builtin, bytes,
                     base::limits::kMaxBuiltinTextBytes);
}

// A Calc literal: texts quoted with backslash escapes.
std::string calc_literal(const VmValue& value) {
  if (value.is_str()) {
    std::string out = "'";
    for (const char c : value.as_str()) {
      // This push adds only the escaping backslash; the character itself is still added by the
      // else branch below.
      if (c == '\\' || c == '\'') out.push_back('\\');
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        out.push_back(c);
      }
    }
    return out + "'";
  }
  if (value.is_bool()) return value.as_bool() ? "TRUE" : "FALSE";
  if (value.is_float()) return fmt::format("{:.1f}", value.as_float());
  return fmt::format("{}", value.as_int());
}

// The same argument as a Func parameter; a variable reference takes precedence over any value
// stored with it.
qrx::Param func_param(const Arg& a) {
  if (a.var) return qx::var_p(*a.var);
  if (a.value.is_str()) return qx::str_p(a.value.as_str());
  if (a.value.is_bool()) return qx::flag_p(a.value.as_bool());
  if (a.value.is_float()) return qx::float_p(a.value.as_float());
  // Narrowed to 32 bits because int_p takes an int32; n() arguments already fit.
  return qx::int_p(static_cast<std::int32_t>(a.value.as_int()));
}

// The result of one road, and the variables named by the row as they stood after the call.
struct Outcome {
  std::expected<VmValue, VmError> result;
  std::vector<After> after;
};

enum class Road { Func, Calc };

// Each road gets its own fresh machine and host, so a write-back on one road cannot change what
// the other road sees.
Outcome run(const Row& row, Road road) {
  Vm vm(256, 12000);
  tools::MockHost host;
  set_up(vm, host);
  Outcome out{VmValue(), {}};
  if (road == Road::Func) {
    std::vector<qrx::Param> params;
    for (const Arg& a : row.args) params.push_back(func_param(a));
    // A single Func operation whose result goes into the temporary ____1; eval_ops returns that
    // result.
    const std::vector<qrx::OpeData> ops = {qx::func(builtin_id_from_name(row.builtin), "____1", params)};
    out.result = vm.eval_ops(ops, host);
  } else {
    // Builds the call text, for example copy('abcdef', 0, 2), with variables written by name.
    std::string text = std::string(row.builtin) + "(";
    for (std::size_t i = 0; i < row.args.size(); ++i) {
      if (i > 0) text += ", ";
      text += row.args[i].var ? *row.args[i].var : calc_literal(row.args[i].value);
    }
    out.result = vm.eval_calc_text(text + ")", host);
  }
  for (const After& a : row.after) {
    const VarSlot* slot = vm.find_var_slot(a.name);
    // A variable that no longer exists is recorded with empty data and dims, which matches a row
    // expecting {}.
    out.after.push_back(slot ? After{a.name, slot->data, slot->dims} : After{a.name, {}, {}});
  }
  return out;
}

// Includes the kind name, so equal text in two different kinds, such as the integer 1 and the text
// "1", still compares as different.
std::string show(const std::expected<VmValue, VmError>& r) {
  if (!r) return "error: " + r.error().message();
  return fmt::format("{}({})", value_kind_name(r->kind()), r->to_text());
}

// Only the Func road is checked against the row; the Calc road must then match the Func road in
// text form and in value, errors included.
void check_row(const Row& row) {
  const Outcome func = run(row, Road::Func);
  const Outcome calc = run(row, Road::Calc);
  if (const auto* want = std::get_if<VmValue>(&row.want)) {
    EXPECT_TRUE(func.result && *func.result == *want) << "Func road: " << show(func.result);
  } else {
    const std::string& message = std::get<std::string>(row.want);
    EXPECT_TRUE(!func.result && func.result.error().message() == message) << "Func road: " << show(func.result);
  }
  EXPECT_EQ(show(func.result), show(calc.result)) << "the two roads differ";
  if (func.result && calc.result) {
    EXPECT_TRUE(*func.result == *calc.result) << "the two roads give different kinds";
  }
  // The after-call variables are checked on both roads, in the order the row lists them.
  for (std::size_t i = 0; i < row.after.size(); ++i) {
    const After& want = row.after[i];
    for (const Outcome* o : {&func, &calc}) {
      EXPECT_EQ(o->after[i].data, want.data) << (o == &func ? "Func" : "Calc") << " road, variable " << want.name;
      if (!want.dims.empty()) {
        EXPECT_EQ(o->after[i].dims, want.dims) << "variable " << want.name;
      }
    }
  }
}

// The trace names the builtin and its arguments as Calc writes them, so a failure points at its
// row.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::string args;
    for (const Arg& a : row.args) args += (a.var ? *a.var : calc_literal(a.value)) + " ";
    SCOPED_TRACE(fmt::format("{}({})", row.builtin, args));
    check_row(row);
  }
}

// ---- Text counted in CP932 bytes or in characters ----

TEST(TextBuiltinsTest, BytesAndCharacters) {
  // aa and a82 are the placeholders of the bytes A0 and 82: a cut that leaves a lone byte of a
  // two-byte character yields these.
  const std::string aa = "\xEE\x82\xA0";  // placeholder of A0
  const std::string a82 = "\xEE\x82\x82";  // placeholder of 82
  // length and the unprefixed builtins count CP932 bytes, and the j builtins count characters.
  // Positions start at 1 and anything below 1 is treated as 1, so copy from -5 acts like a copy
  // from 1. A count of zero or less gives an empty text, and a missing count runs to the end. A
  // character with no CP932 form counts as its numeric reference, so 😀 has a length of 9. When the
  // text argument is a variable, delete and insert write their result back into it, converted to
  // the variable's declared type.
  check_rows({
      {"length", {s("日本語ab")}, I(8)},
      {"jlength", {s("日本語ab")}, I(5)},
      {"length", {s("😀")}, I(9)},  // "&#128512;"
      {"length", {v("ph")}, I(1)},
      {"jlength", {s("")}, I(0)},
      {"copy", {s("abcdef"), n(0), n(2)}, S("ab")},
      {"copy", {s("abcdef"), n(-5), n(2)}, S("ab")},
      {"copy", {s("abcdef"), n(2), n(0)}, S("")},
      {"copy", {s("abcdef"), n(2), n(-3)}, S("")},
      {"copy", {s("abc"), n(4), n(1)}, S("")},
      {"copy", {s("abcdef"), n(3)}, S("cdef")},  // no count: to the end
      {"copy", {s("あい"), n(2), n(2)}, S(aa + a82)},  // starts on a trail byte
      {"copy", {s("日本語ab"), n(3), n(4)}, S("本語")},
      {"jcopy", {s("日本語ab"), n(2), n(2)}, S("本語")},
      {"jcopy", {s("日本語ab"), n(-1), n(1)}, S("日")},
      {"jcopy", {s("日本語ab"), n(4)}, S("ab")},
      {"jcopy", {s("日本語ab"), n(6)}, S("")},
      {"delete", {v("t"), n(2), n(3)}, S("aef"), {{"t", Ss({"aef"})}}},
      {"delete", {s("abcdef"), n(2), n(3)}, S("aef")},
      {"delete", {v("t"), n(3)}, S("ab"), {{"t", Ss({"ab"})}}},
      {"delete", {v("t"), n(9), n(1)}, S("abcdef"), {{"t", Ss({"abcdef"})}}},
      {"delete", {v("jt"), n(1), n(2)}, S("本語ab"), {{"jt", Ss({"本語ab"})}}},
      {"delete", {s("日 "), n(2), n(1)}, S("\xEE\x82\x93 ")},  // a lead byte left alone
      {"delete", {v("num"), n(1), n(1)}, S(""), {{"num", {I(0)}}}},  // converted to the declared Int
      {"jdelete", {v("jt"), n(2), n(2)}, S("日ab"), {{"jt", Ss({"日ab"})}}},
      {"jdelete", {s("日本語ab"), n(0)}, S("")},
      {"insert", {s("X"), v("t"), n(0)}, S("Xabcdef"), {{"t", Ss({"Xabcdef"})}}},
      {"insert", {s("X"), v("t"), n(1)}, S("Xabcdef")},
      {"insert", {s("X"), v("t"), n(2)}, S("aXbcdef")},
      {"insert", {s("X"), v("t"), n(100)}, S("abcdefX"), {{"t", Ss({"abcdefX"})}}},
      {"insert", {s("X"), s("abc"), n(3)}, S("abXc")},
      {"insert", {s(" "), s("あい"), n(2)}, S("\xEE\x82\x82 \xEE\x82\xA0い")},  // splits 82 A0
      {"jinsert", {s("X"), v("jt"), n(3)}, S("日本X語ab"), {{"jt", Ss({"日本X語ab"})}}},
      {"jinsert", {s("X"), v("jt"), n(99)}, S("日本語abX")},
      {"comparestr", {s("b"), s("a")}, I(1)},
      {"comparestr", {s("a"), s("ab")}, I(-1)},
      {"comparestr", {s("ab"), s("ab")}, I(0)},
      {"comparestr", {s("ｱ"), s("あ")}, I(1)},   // B1 against 82 A0
      {"comparetext", {s("ABC"), s("abc")}, I(0)},
      {"comparetext", {s("ｱ"), s("あ")}, I(1)},  // U+FF71 after U+3042
      {"comparetext", {s("a"), s("B")}, I(-1)},
      {"pos", {s(""), s("")}, I(0)},
      {"pos", {s("abcd"), s("ab")}, I(0)},
      {"pos", {s("語"), s("日本語ab")}, I(5)},
      {"pos", {s("\\"), s("ソ")}, I(2)},  // 83 5C: a match on the trail byte
      {"jpos", {s("日"), s("日本")}, I(1)},
      {"jpos", {s("語a"), s("日本語ab")}, I(3)},
      {"jpos", {s(""), s("x")}, I(0)},
      {"jpos", {s("z"), s("x")}, I(0)},
      {"trim", {s(" \t\r\n ")}, S("")},
      {"trim", {s("\x01 a b\x7F\x1F")}, S("a b\x7F")},
      {"trim", {s("　a　")}, S("　a　")},
      {"jtrim", {s("　 a　b \t　")}, S("a　b")},
      {"FixStr", {s("abc"), n(0)}, S("")},
      {"FixStr", {s("ab"), n(5)}, S("   ab")},
      {"FixStr", {s("日本"), n(4)}, S("日本")},
      {"FixStr", {s("日本"), n(3)}, S("日\xEF\xBF\xBD")},  // a cut character becomes U+FFFD
      {"FixStr", {s("abc"), n(-4)}, S("")},
      {"FixStr", {s("😀"), n(3)}, S("&#1")},
      {"IsDelimiter", {s("\\/"), s("a/b"), n(2)}, B(true)},
      {"IsDelimiter", {s("\\/"), s("a/b"), n(1)}, B(false)},
      {"IsDelimiter", {s("/"), s("ab"), n(5)}, B(false)},
      {"IsDelimiter", {s("\\"), s("ソ"), n(2)}, B(true)},
      {"IsDelimiter", {s(","), s(",b"), n(-3)}, B(true)},
  });
}

// The plain form is the platform encoder: U+00A5 is 5C, U+2212 is 81 7C and a character
// without a Shift_JIS form is its numeric reference.
TEST(TextBuiltinsTest, PlainFormIsThePlatformEncoder) {
  // Ord returns the first CP932 byte, so あい gives the lead byte 82, and an empty text gives 0.
  // Texts are compared and searched in the encoded bytes: ¥ equals a backslash, and the digits of
  // a numeric reference can be found by pos.
  check_rows({
      {"Ord", {s("¥")}, I(0x5C)},
      {"comparestr", {s("¥"), s("\\")}, I(0)},
      {"pos", {s("\\"), s("a¥")}, I(2)},
      {"Ord", {s("−")}, I(0x81)},
      {"pos", {s("|"), s("−")}, I(2)},
      {"comparestr", {s("−"), s("＝")}, I(-1)},  // 81 7C against 81 81
      {"Ord", {s("😀")}, I('&')},
      {"comparestr", {s("😀"), s("&#128512;")}, I(0)},
      {"pos", {s("128512"), s("a😀")}, I(4)},
      {"Ord", {v("ph")}, I('&')},  // a placeholder is not turned back into its byte here
      {"Ord", {s("")}, I(0)},
      {"Ord", {s("あい")}, I(0x82)},
  });
}

// ---- Conversions and replacement ----

TEST(TextBuiltinsTest, Conversions) {
  // inttostr pads with zeros after the sign up to the width, and ignores a width of zero or less.
  // inttohex works on the low 32 bits, so -1 gives FFFFFFFF and 2^32 gives 0. StringReplace
  // replaces every match by default; its fourth argument ignores ASCII case and its fifth, when
  // false, stops after the first match. Matches do not overlap: aaaa becomes bb. StrToIntDef
  // accepts $ and 0x and trims spaces, returns the default on any other text, and keeps the low 32
  // bits. Chr uses only the low byte.
  check_rows({
      {"inttostr", {n(7), n(3)}, S("007")},
      {"inttostr", {n(-7), n(3)}, S("-007")},
      {"inttostr", {n(12345), n(3)}, S("12345")},
      {"inttostr", {n(7), n(0)}, S("7")},
      {"inttostr", {n(7), n(-1)}, S("7")},
      {"inttostr", {n(-42)}, S("-42")},
      {"inttostr", {v("minint")}, S("-9223372036854775808")},
      {"inttostr", {v("minint"), n(21)}, S("-009223372036854775808")},
      {"inttostr", {s("x12")}, S("0")},
      {"inttohex", {n(255), n(4)}, S("00FF")},
      {"inttohex", {n(255)}, S("FF")},
      {"inttohex", {n(255), n(1)}, S("FF")},
      {"inttohex", {n(-1)}, S("FFFFFFFF")},
      {"inttohex", {v("big")}, S("0")},
      {"inttohex", {n(10), n(3)}, S("00A")},
      {"LowerCase", {s("ABC É")}, S("abc É")},
      {"UpperCase", {s("abc é")}, S("ABC é")},
      {"StringOfChar", {s("あい"), n(3)}, S("あああ")},
      {"StringOfChar", {s(""), n(5)}, S("")},
      {"StringOfChar", {s("a"), n(-1)}, S("")},
      {"StringReplace", {s("aXbxc"), s("x"), s("y")}, S("aXbyc")},
      {"StringReplace", {s("aXbxc"), s("x"), s("y"), b(true)}, S("aybyc")},
      {"StringReplace", {s("aXbxc"), s("x"), s("y"), b(true), b(false)}, S("aybxc")},
      {"StringReplace", {s("aXbxc"), s(""), s("y")}, S("aXbxc")},
      {"StringReplace", {s("axbxc"), s("x"), s("y"), b(false)}, S("aybyc")},
      {"StringReplace", {s("aaaa"), s("aa"), s("b")}, S("bb")},
      {"StringReplace", {s("ÀBab"), s("AB"), s(""), b(true)}, S("ÀB")},
      {"StringReplace", {s("x"), s("x"), s("")}, S("")},
      {"HanToZen", {s("A ｱ~\t")}, S("Ａ　ｱ～\t")},
      {"ZenToHan", {s("Ａ　ｱ～\t")}, S("A ｱ~\t")},
      {"AddDelimiter", {s("\\"), s("C:\\dir\\")}, S("C:\\dir\\")},
      {"AddDelimiter", {s("\\"), s("C:\\dir")}, S("C:\\dir\\")},
      {"AddDelimiter", {s("\\"), s("")}, S("")},
      {"AddDelimiter", {s(""), s("x")}, S("x")},
      {"AddDelimiter", {s("::"), s("a:")}, S("a:::")},
      {"StrToIntDef", {s("$1F"), n(0)}, I(31)},
      {"StrToIntDef", {s("0x10"), n(0)}, I(16)},
      {"StrToIntDef", {s("12abc"), n(5)}, I(5)},
      {"StrToIntDef", {s(""), n(-1)}, I(-1)},
      {"StrToIntDef", {s(" -12 "), n(0)}, I(-12)},
      {"StrToIntDef", {s("4294967297"), n(9)}, I(1)},  // the low 32 bits of a 64-bit number
      {"StrToIntDef", {s("99999999999999999999"), n(9)}, I(9)},
      {"StrToFloatDef", {s("2.5"), n(0)}, F(2.5)},
      {"StrToFloatDef", {s("x"), s("1.5")}, F(1.5)},
      {"StrToFloatDef", {s("x"), n(3)}, F(3.0)},
      {"Chr", {n(65)}, S("A")},
      {"Chr", {n(0x82)}, S("\xEE\x82\x82")},
      {"Chr", {n(0x141)}, S("A")},
      {"Chr", {n(-1)}, S("\xEE\x83\xBF")},
  });
}

// ---- Arrays of texts ----

TEST(TextBuiltinsTest, ArraysOfTexts) {
  // ArrayToString joins elements with CRLF by default and gives an empty text for a literal or an
  // unknown name. StringToArray returns the number of pieces, resizes the target to a Str array,
  // and keeps an empty last piece after a trailing break; an empty separator splits into
  // characters. IndexOfStr matches whole elements by their text form, is case-sensitive unless the
  // third argument is false, and treats a negative start as 0. SortStr orders elements by their
  // text form, keeps each value's kind, reverses when given true, and keeps equal keys in their
  // original order.
  check_rows({
      {"ArrayToString", {v("arr3")}, S("a\r\nb\r\nc")},
      {"ArrayToString", {v("arr3"), s("")}, S("abc")},
      {"ArrayToString", {v("bools"), s(",")}, S("TRUE,FALSE")},
      {"ArrayToString", {v("ints"), s("-")}, S("10-9-100")},
      {"ArrayToString", {s("arr3")}, S("")},
      {"ArrayToString", {v("nosuch")}, S("")},
      {"StringToArray", {s(""), v("out")}, I(0), {{"out", {}, {0}}}},
      {"StringToArray", {s("a\r\nb\n"), v("out")}, I(3), {{"out", Ss({"a", "b", ""}), {3}}}},
      {"StringToArray", {s("a\r\r\n\nb"), v("lines")}, I(3), {{"lines", Ss({"a", "", "b"}), {3}}}},
      {"StringToArray", {s("a--b-c--"), v("out"), s("--")}, I(3), {{"out", Ss({"a", "b-c", ""}), {3}}}},
      {"StringToArray", {s("a,,b,"), v("out"), s(",")}, I(4), {{"out", Ss({"a", "", "b", ""}), {4}}}},
      {"StringToArray", {s("日a"), v("out"), s("")}, I(2), {{"out", Ss({"日", "a"}), {2}}}},
      {"StringToArray", {s("1,2"), v("ints"), s(",")}, I(2), {{"ints", Ss({"1", "2"}), {2}}}},  // stored as Str
      {"StringToArray", {s("x"), s("out")}, I(0)},
      {"StringToArray", {v("t")}, I(0), {{"t", Ss({"abcdef"})}}},
      {"IndexOfStr", {v("abcs"), s("ABC")}, I(-1)},
      {"IndexOfStr", {v("abcs"), s("ABC"), b(false)}, I(0)},
      {"IndexOfStr", {v("abcs"), s("ABCD"), b(false)}, I(-1)},
      {"IndexOfStr", {v("five"), s("abc"), b(true), n(2)}, I(3)},
      {"IndexOfStr", {v("five"), s("abc"), b(true), n(-2)}, I(1)},
      {"IndexOfStr", {v("five"), s("abc"), b(true), n(5)}, I(-1)},
      {"IndexOfStr", {v("ints"), s("9")}, I(1)},
      {"IndexOfStr", {s("five"), s("abc")}, I(-1)},
      {"IndexOfStr", {v("nosuch"), s("abc")}, I(-1)},
      {"SortStr", {v("ints")}, B(true), {{"ints", {I(10), I(100), I(9)}, {3}}}},
      {"SortStr", {v("five"), b(true)}, B(true), {{"five", Ss({"z", "y", "x", "abc", "abc"})}}},
      {"SortStr", {v("mixed"), b(true)}, B(true), {{"mixed", {I(2), S("1"), I(1)}}}},  // stable
      {"SortStr", {v("mixed")}, B(true), {{"mixed", {S("1"), I(1), I(2)}}}},
      {"SortStr", {s("ints")}, B(false)},
      {"SortStr", {v("nosuch")}, B(false)},
  });
}

// ---- File names and text files ----

TEST(TextBuiltinsTest, FileNames) {
  check_rows({
      {"ExtractFilePath", {s("C:\\game\\bg.png")}, S("C:\\game\\")},
      {"ExtractFilePath", {s("bg.png")}, S("")},
      {"ExtractFilePath", {s("a/b\\c")}, S("a/b\\")},
      {"ExtractFileName", {s("dir/")}, S("")},
      {"ExtractFileName", {s("bg.png")}, S("bg.png")},
      {"ExtractFileName", {s("a\\b/c.d")}, S("c.d")},
      {"ExtractFileExt", {s("a.dir\\file")}, S("")},
      {"ExtractFileExt", {s("x\\archive.tar.gz")}, S(".gz")},
      {"ExtractFileExt", {s("x\\.hidden")}, S(".hidden")},
      {"IsPathDelimiter", {s("a\\b"), n(2)}, B(true)},
      {"IsPathDelimiter", {s("a\\b"), n(0)}, B(false)},
      {"IsPathDelimiter", {s("/b"), n(0)}, B(true)},
      {"IsPathDelimiter", {s("ソ"), n(2)}, B(true)},
      {"IsPathDelimiter", {s("a"), n(2)}, B(false)},
      {"AddBackSlash", {s("data")}, S("data\\")},
      {"AddBackSlash", {s("data/")}, S("data/")},
      {"AddBackSlash", {s("")}, S("")},
      {"ChangeFileExt", {s("dir\\bg.png"), s(".jpg")}, S("dir\\bg.jpg")},
      {"ChangeFileExt", {s("dir/bg"), s(".png")}, S("dir/bg.png")},
      {"ChangeFileExt", {s("bg.tar.gz"), s("")}, S("bg.tar")},
      {"ChangeFileExt", {s("dir\\.hidden"), s(".x")}, S("dir\\.hidden.x")},
      {"ChangeFileExt", {s("a/.."), s(".x")}, S("a/.x")},
      {"ChangeFileExt", {s("."), s("x")}, S("x")},
      {"ChangeFileExt", {s("a.b/c"), s(".e")}, S("a.b/c.e")},
  });
}

// The target variable and the file name may come in either order. A missing file returns false and
// leaves the variable as it was. A loaded file turns the target, even the Int count, into a Str
// array of its lines, creating the variable when needed. A literal target or no arguments returns
// false.
TEST(TextBuiltinsTest, LoadTextFile) {
  check_rows({
      {"LoadTextFile", {v("lines"), s("bom8.txt")}, B(true), {{"lines", Ss({"a", "b"}), {2}}}},
      {"LoadTextFile", {s("bom8.txt"), v("lines")}, B(true), {{"lines", Ss({"a", "b"}), {2}}}},
      {"LoadTextFile", {v("lines"), s("le.txt")}, B(true), {{"lines", Ss({"a", "b"}), {2}}}},
      {"LoadTextFile", {v("lines"), s("be.txt")}, B(true), {{"lines", Ss({"a", "", "b"}), {3}}}},
      {"LoadTextFile", {v("lines"), s("sjis.txt")}, B(true), {{"lines", Ss({"あ日", "", "い"}), {3}}}},
      {"LoadTextFile", {v("lines"), s("odd.txt")}, B(true), {{"lines", Ss({"a\xEF\xBF\xBD"}), {1}}}},
      {"LoadTextFile", {v("lines"), s("crs.txt")}, B(true), {{"lines", Ss({"a", "b"}), {2}}}},
      {"LoadTextFile", {v("lines"), s("empty.txt")}, B(true), {{"lines", {}, {0}}}},
      {"LoadTextFile", {v("lines"), s("missing.txt")}, B(false), {{"lines", Ss({"keep"}), {1}}}},
      {"LoadTextFile", {v("count"), s("bom8.txt")}, B(true), {{"count", Ss({"a", "b"}), {2}}}},  // lines stay Str
      {"LoadTextFile", {v("fresh"), s("bom8.txt")}, B(true), {{"fresh", Ss({"a", "b"}), {2}}}},
      {"LoadTextFile", {s("a"), s("bom8.txt")}, B(false)},
      {"LoadTextFile", {}, B(false)},
  });
}

// A variable that a builtin declares is a global Str array, whatever road named it.
TEST(TextBuiltinsTest, NewVariablesAreGlobalStrArrays) {
  // Both builtins that create arrays, each called in Calc form on a fresh machine.
  for (const std::string_view call : {"StringToArray('a,b', made, ',')", "LoadTextFile(made, 'bom8.txt')"}) {
    Vm vm(256, 12000);
    tools::MockHost host;
    set_up(vm, host);
    // A local scope on the stack stands for being inside a call; the new variable must still go to
    // the globals and leave this scope empty.
    vm.local_scopes.emplace_back();  // inside a call: still declared global
    ASSERT_TRUE(vm.eval_calc_text(call, host)) << call;
    const auto it = vm.global_slots.find("made");
    ASSERT_NE(it, vm.global_slots.end()) << call;
    EXPECT_EQ(it->second.var_type, kStr);
    EXPECT_EQ(it->second.scope, static_cast<std::uint8_t>(VarScope::Global));
    EXPECT_EQ(it->second.dims, (std::vector<std::uint64_t>{2}));
    EXPECT_TRUE(vm.local_scopes.back().empty());
  }
}

// ---- Limits ----

// Texts whose size a count in the arguments sets are refused before they are built: under the
// sanitizer build an allocation of that size would abort the test.
TEST(TextBuiltinsTest, HugeTextsAreRefusedUnbuilt) {
  // p31 is the FixStr width. StringOfChar of あ 2^40 times needs 3 bytes per repeat, and replacing
  // each of the 2^20 a's with 1 MiB of b needs 2^40 bytes. The StringOfChar rows show that 64 MiB
  // is accepted and one byte more is refused.
  const std::uint64_t p31 = std::uint64_t{1} << 31;
  const std::uint64_t mega = 1 << 20;
  check_rows({
      {"FixStr", {s("ab"), v("p31")}, too_large("FixStr", p31)},
      {"StringOfChar", {s("あ"), v("p40")}, too_large("StringOfChar", 3 * (std::uint64_t{1} << 40))},
      {"StringReplace", {v("mega_a"), s("a"), v("mega_b")}, too_large("StringReplace", mega * mega)},
      {"StringOfChar", {s("x"), n(64 << 20)}, S(std::string(64 << 20, 'x'))},  // exactly the limit
      {"StringOfChar", {s("x"), n((64 << 20) + 1)}, too_large("StringOfChar", (64 << 20) + 1)},
  });
  // A long separator between many elements, and an insert past the limit.
  Vm vm(256, 12000);
  tools::MockHost host;
  set_up(vm, host);
  vm.global_slots.insert_or_assign("many", str_array(std::vector<std::string>(100, "")));
  // 100 empty elements joined by the 1 MiB text give 99 separators, so 99 MiB; the error names the
  // builtin as ArrayToString.
  const std::vector<BuiltinArg> join = {{std::string("many"), VmValue()}, {std::nullopt, vm.find_var_slot("mega_a")->data[0]}};
  const auto joined = vm.call_builtin(28, join, host);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), too_large("ArrayToString", 99 * mega));
  // Inserting the 32 MiB text into the 32 MiB text plus y gives 64 MiB plus one byte, one byte
  // over the limit, and the error names insert.
  const std::string half(32 << 20, 'x');
  const std::vector<BuiltinArg> ins = {{std::nullopt, VmValue::str(half)}, {std::nullopt, VmValue::str(half + "y")}};
  const auto inserted = vm.call_builtin(11, ins, host);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message(), too_large("insert", (64 << 20) + 1));
}

// Builtins 0 and 1, each given 5 and a width of 2^30, return a text that is zero-filled to exactly
// kMaxNumberTextPadding characters and ends in 005, instead of failing.
TEST(TextBuiltinsTest, PaddingStopsAtItsLimit) {
  Vm vm(256, 12000);
  tools::MockHost host;
  for (const std::uint8_t id : {0, 1}) {
    const std::vector<BuiltinArg> args = {{std::nullopt, VmValue::integer(5)}, {std::nullopt, VmValue::integer(1 << 30)}};
    const auto r = vm.call_builtin(id, args, host);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->as_str().size(), base::limits::kMaxNumberTextPadding);
    EXPECT_TRUE(r->as_str().ends_with("005"));
  }
}

// Splitting into more pieces than an array may hold is refused before the variable changes,
// with the refusal every array builtin gives.
TEST(TextBuiltinsTest, TooManyPiecesAreRefused) {
  // A file of cap newlines followed by x, or a text of cap commas, makes cap + 1 pieces, one more
  // than an array may hold.
  const std::uint64_t cap = base::limits::kMaxScriptArrayElements;
  Vm vm(256, 12000);
  tools::MockHost host;
  set_up(vm, host);
  host.files["many.txt"] = Bytes(cap, '\n');
  host.files["many.txt"].push_back('x');
  const std::string commas(cap, ',');
  // The same out-of-bounds error an array builtin gives for an index one past the cap.
  const std::string want = VmError::index_out_of_bounds(static_cast<std::int64_t>(cap + 1), cap).message();
  const std::vector<BuiltinArg> split = {{std::nullopt, VmValue::str(commas)}, {std::string("lines"), VmValue()},
                                         {std::nullopt, VmValue::str(",")}};
  const std::vector<BuiltinArg> load = {{std::string("lines"), VmValue()}, {std::nullopt, VmValue::str("many.txt")}};
  const std::vector<BuiltinArg> fresh = {{std::string("fresh"), VmValue()}, {std::nullopt, VmValue::str("many.txt")}};
  // Builtin 29 splits into the existing lines array, and builtin 72 loads into lines and into the
  // undeclared fresh; after each refusal lines still holds keep and fresh has not been created.
  for (const auto& [id, args] : {std::pair{29, split}, std::pair{72, load}, std::pair{72, fresh}}) {
    const auto r = vm.call_builtin(static_cast<std::uint8_t>(id), args, host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), want);
    EXPECT_EQ(vm.find_var_slot("lines")->data, Ss({"keep"}));
    EXPECT_EQ(vm.find_var_slot("fresh"), nullptr);
  }
}

// A failed write-back is the builtin's result.
TEST(TextBuiltinsTest, WriteBackErrorsAreTheResult) {
  Vm vm(256, 12000);
  tools::MockHost host;
  // An alias whose element is out of range: assigning through it fails.
  vm.global_slots.insert_or_assign("arr", str_array({"a"}));
  // arr has one element, so the alias element 5 is out of range.
  vm.bind_argument("al", AliasTarget{"arr", {5}});
  // The argument carries both the alias name and the value abc, so the builtin can compute its
  // result; only the write-back through al fails.
  const std::vector<BuiltinArg> del = {{std::string("al"), VmValue::str("abc")}, {std::nullopt, VmValue::integer(1)}};
  const std::vector<BuiltinArg> ins = {{std::nullopt, VmValue::str("x")}, {std::string("al"), VmValue::str("abc")}};
  // Builtins 9 and 10 take the written text first and 11 and 12 take it second; every one of them
  // must return the write-back's IndexOutOfBounds error instead of its result.
  for (const auto& [id, args] : {std::pair{9, del}, std::pair{10, del}, std::pair{11, ins}, std::pair{12, ins}}) {
    const auto r = vm.call_builtin(static_cast<std::uint8_t>(id), args, host);
    ASSERT_FALSE(r) << builtin_name(static_cast<std::uint8_t>(id));
    EXPECT_EQ(r.error().kind, VmError::Kind::IndexOutOfBounds) << r.error().message();
  }
}

// ---- Cutting the lossless form ----

// Random texts of ASCII, kana, kanji, placeholders and characters outside CP932, cut at random
// places: the cut bytes decode to a text that encodes back to exactly those bytes, except where
// a two-byte pair formed across a cut (or across a deleted range, or from a placeholder's byte
// and its neighbour) is one that does not survive a round trip: a duplicate, a user-defined or
// an unmapped pair. Those are counted.
TEST(TextBuiltinsTest, CuttingTheLosslessFormLosesNothing) {
  // Each entry is one character; the pool mixes ASCII, kana, kanji, placeholders, characters
  // outside CP932, and pairs that CP932 maps in more than one place.
  const std::vector<std::string> pool = {
      "a", "Z", "0", " ", "\\", "~", "ｱ", "ﾟ", "あ", "ン", "ー", "日", "本", "語", "漢", "字", "表", "ソ", "能",
      "①", "Ⅰ", "≒", "∵", "纊", "褜", "鍈", "ⅰ", "￢", "\xEE\x82\x80", "\xEE\x82\x81", "\xEE\x82\x9F",
      "\xEE\x82\xA0", "\xEE\x83\xA0", "\xEE\x83\xAD", "\xEE\x82\x85", "@", "\xEE\x83\xBC", "\xEE\x83\xBF", "\xEE\x80\x80", "😀", "é", "한", "€", "\xE2\x80\x94"};
  // A fixed seed makes every run draw the same texts and cuts.
  std::mt19937_64 rng(0x7e47b1);
  Vm vm(256, 12000);
  tools::MockHost host;
  // The first pair inside the kept or taken bytes that does not come back the same, by its
  // class: 0 unmapped (decodes to U+FFFD), 1 user-defined (lead F0..F9), 2 duplicate (one
  // character whose own pair is another); -1 when every pair comes back.
  const auto lossy_pair_in = [](std::string_view bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      const auto lead = static_cast<unsigned char>(bytes[i]);
      if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) continue;
      const std::string_view pair = bytes.substr(i, 2);
      const std::string decoded = base::decode_cp932(pair);
      if (base::encode_cp932(decoded) == pair) {
        ++i;
        continue;
      }
      if (decoded.starts_with("\xEF\xBF\xBD")) return 0;
      if (lead >= 0xF0 && lead <= 0xF9) return 1;
      const base::Utf8Step one = base::utf8_decode_one(decoded);
      const std::string again = base::encode_cp932(decoded);
      // A pair that decodes to a single character whose own encoding is a different two-byte pair.
      if (one.len == decoded.size() && again.size() == 2) return 2;
      return 3;
    }
    return -1;
  };
  // Counts the results that did not come back byte for byte, in total and by class.
  std::uint64_t exceptions = 0;
  std::array<std::uint64_t, 3> by_class{};
  for (int round = 0; round < 100'000; ++round) {
    std::string text;
    std::size_t chars = 0;
    // From 0 to 9 characters; chars is the character count that builtin 6 must return.
    for (std::size_t k = rng() % 10; k > 0; --k, ++chars) text += pool[rng() % pool.size()];
    const std::string bytes = base::encode_cp932(text);
    // Start runs from -1 to size + 2, so starts below 1 and past the end are both tried.
    const std::int64_t start = static_cast<std::int64_t>(rng() % (bytes.size() + 4)) - 1;
    const bool has_count = rng() % 4 != 0;
    // Count runs from -1 to size + 1; a quarter of the rounds give no count at all.
    const std::int64_t count = static_cast<std::int64_t>(rng() % (bytes.size() + 3)) - 1;
    // Reserved first: growing a two-element list trips a false -Warray-bounds in g++ 12's
    // optimised builds.
    std::vector<BuiltinArg> args;
    args.reserve(3);
    args.push_back({std::nullopt, VmValue::str(text)});
    args.push_back({std::nullopt, VmValue::integer(start)});
    if (has_count) args.push_back({std::nullopt, VmValue::integer(count)});

    // Converts the 1-based start to a clamped 0-based offset: start -1 gives 0, and start 3 gives
    // 2.
    const std::size_t s = static_cast<std::size_t>(std::clamp<std::int64_t>(start - 1, 0, static_cast<std::int64_t>(bytes.size())));
    // No count means to the end, and a negative count takes nothing; substr and erase clip a count
    // that runs past the end.
    const std::size_t c = !has_count ? bytes.size() : static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    std::string taken = bytes.substr(s, c);
    std::string kept = bytes;
    kept.erase(s, c);

    // Builtin 7's result is checked against the taken bytes, and builtin 9's against the kept
    // bytes, with the same arguments.
    const auto copied = vm.call_builtin(7, args, host);
    const auto deleted = vm.call_builtin(9, args, host);
    ASSERT_TRUE(copied && deleted);
    // Every result must be valid UTF-8 and encode back to its expected bytes, unless those bytes
    // contain a lossy pair of class 0 to 2.
    for (const auto& [result, want] : {std::pair{&*copied, &taken}, std::pair{&*deleted, &kept}}) {
      ASSERT_TRUE(base::is_valid_utf8(result->as_str()));
      if (base::encode_cp932(result->as_str()) == *want) continue;
      const int cls = lossy_pair_in(*want);
      ASSERT_TRUE(cls >= 0 && cls <= 2) << "lost bytes of " << text;
      ++by_class[static_cast<std::size_t>(cls)];
      ++exceptions;
    }
    const std::vector<BuiltinArg> one = {{std::nullopt, VmValue::str(text)}};
    // Builtin 5 must give the encoded byte length and builtin 6 the character count of the whole
    // text.
    ASSERT_EQ(vm.call_builtin(5, one, host)->as_int(), static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(vm.call_builtin(6, one, host)->as_int(), static_cast<std::int64_t>(chars));
  }
  // The pool holds duplicates (NEC and IBM pairs) and lead bytes as placeholders, so some cuts
  // do form lossy pairs; they stay a small share.
  EXPECT_GT(exceptions, 0u);
  EXPECT_LT(exceptions, 40'000u);
  // The counts by class are recorded in the test report without being asserted.
  RecordProperty("unmapped_pairs", static_cast<int>(by_class[0]));
  RecordProperty("user_defined_pairs", static_cast<int>(by_class[1]));
  RecordProperty("duplicate_pairs", static_cast<int>(by_class[2]));
}

}  // namespace
}  // namespace brv::vm
