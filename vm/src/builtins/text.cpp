// Text builtins (40): measuring, cutting and comparing text in CP932 bytes or in characters,
// converting numbers, case and width, building and replacing text, moving text between script
// arrays and single texts, file names and loading a text file.
//
// This family's builtins: inttostr, inttohex, length, jlength, copy, jcopy, delete, jdelete,
// insert, jinsert, comparestr, comparetext, pos, jpos, trim, jtrim, ArrayToString, StringToArray,
// IndexOfStr, SortStr, FixStr, LoadTextFile, LowerCase, UpperCase, ExtractFilePath,
// ExtractFileName, ExtractFileExt, IsPathDelimiter, AddBackSlash, ChangeFileExt, IsDelimiter,
// StringOfChar, StringReplace, HanToZen, ZenToHan, AddDelimiter, StrToIntDef, StrToFloatDef, Chr,
// Ord.
//
// Two byte forms of a text are in use, and which one a builtin takes is part of its behaviour:
//  - the lossless form (encode_cp932 / decode_cp932): a byte that is not a whole character
//    travels as a placeholder character, so cutting and joining bytes loses nothing (length,
//    copy, delete, insert);
//  - the plain form (encode_shift_jis): what the platform's encoder writes, an unencodable
//    character (placeholders included) as a "&#N;" reference (comparestr, pos, FixStr,
//    IsDelimiter, Ord, IsPathDelimiter).
// The j builtins and the array builtins count and compare UTF-8 text directly.
//
// Some builtins choose their form by the number of arguments written (args.size()), not by a
// Null value: the counts of copy, jcopy, delete and jdelete, the digits of inttostr and
// inttohex, the flags of StringReplace and IndexOfStr, the separator of ArrayToString, the
// delimiter of StringToArray and the order of SortStr.
//
// Every text a builtin builds is at most limits::kMaxBuiltinTextBytes; sizes that depend on
// counts in the arguments are computed with checked arithmetic before anything is allocated.
// Arrays built from pieces of a text stay within limits::kMaxScriptArrayElements, refused with
// the error declare_with_dims gives. Files are read only through HostInterface::load_text_file.
#include "builtins/text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vars.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

using Result = std::expected<VmValue, VmError>;

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000

const VmValue& arg(std::span<const BuiltinArg> args, std::size_t i) noexcept { return builtin_arg(args, i).value; }
std::string text_arg(std::span<const BuiltinArg> args, std::size_t i) { return arg(args, i).to_text(); }
std::int64_t int_arg(std::span<const BuiltinArg> args, std::size_t i) { return arg(args, i).to_int(); }

// The variable an argument names when it was written as a plain variable reference.
const std::string* source_name(std::span<const BuiltinArg> args, std::size_t i) noexcept {
  return i < args.size() && args[i].source_name ? &*args[i].source_name : nullptr;
}

// A 1-based position as a 0-based offset; positions below 1 count as 1.
std::uint64_t offset_of(std::int64_t position) noexcept {
  return position < 1 ? 0 : static_cast<std::uint64_t>(position) - 1;
}

// A count argument: everything when it is not written, otherwise negatives as 0.
std::uint64_t count_arg(std::span<const BuiltinArg> args, std::size_t i) {
  if (args.size() <= i) return kUnlimited;
  const std::int64_t n = arg(args, i).to_int();
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// The range [begin, end) of at most `count` items from `offset` in a sequence of `size` items.
struct Cut {
  std::size_t begin;
  std::size_t end;
};
Cut cut(std::size_t size, std::uint64_t offset, std::uint64_t count) noexcept {
  const std::size_t begin = offset < size ? static_cast<std::size_t>(offset) : size;
  const std::size_t end = count < size - begin ? begin + static_cast<std::size_t>(count) : size;
  return {begin, end};
}

// The byte offset reached from `at` after `n` characters (or at the end).
std::size_t skip_chars(std::string_view text, std::size_t at, std::uint64_t n) noexcept {
  for (; n > 0 && at < text.size(); --n) at += base::utf8_decode_one(text.substr(at)).len;
  return at;
}

// Checked against the text cap: the size, or the error that names the builtin and the size
// (an overflowing size shows as the largest 64-bit number).
std::expected<std::size_t, VmError> text_size(std::string_view builtin, std::optional<std::size_t> bytes) {
  if (bytes && *bytes <= base::limits::kMaxBuiltinTextBytes) return *bytes;
  const std::uint64_t shown = bytes ? *bytes : std::numeric_limits<std::uint64_t>::max();
  return std::unexpected(VmError::host(fmt::format("{}: a text of {} bytes is over the limit of {} bytes", builtin,
                                                   shown, base::limits::kMaxBuiltinTextBytes)));
}

// The result as a Str, also assigned to the variable that argument i names (when it names one);
// a failed assignment is the result instead.
Result write_back(Vm& vm, std::span<const BuiltinArg> args, std::size_t i, std::string text) {
  VmValue value = VmValue::str(std::move(text));
  if (const std::string* name = source_name(args, i)) BRV_TRY(vm.assign_variable(*name, value));
  return value;
}

// An argument's text without a copy when it is a Str (large texts are measured and searched
// in place); other values are converted. Neither copied nor moved: the view may point into it.
class ArgText {
 public:
  explicit ArgText(const VmValue& value) {
    if (value.is_str()) {
      view_ = value.as_str();
    } else {
      owned_ = value.to_text();
      view_ = owned_;
    }
  }
  ArgText(const ArgText&) = delete;
  ArgText& operator=(const ArgText&) = delete;
  [[nodiscard]] std::string_view view() const noexcept { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// The byte count of the lossless form, encoded a block at a time: the encoder has no state
// between characters, and blocks end before a byte that starts a UTF-8 sequence (or an ASCII
// byte), so no character or malformed sequence is split.
std::size_t lossless_size(std::string_view text) {
  constexpr std::size_t kBlock = 16 * 1024;
  std::size_t total = 0;
  while (!text.empty()) {
    std::size_t end = std::min(kBlock, text.size());
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (end == 0) end = std::min(kBlock, text.size());
    total += base::encode_cp932(text.substr(0, end)).size();
    text.remove_prefix(end);
  }
  return total;
}

std::int64_t sign_of(int c) noexcept { return c < 0 ? -1 : c > 0 ? 1 : 0; }

std::string_view element_text(const VmValue& v, std::string& scratch) {
  if (v.is_str()) return v.as_str();
  scratch = v.to_text();
  return scratch;
}

// ---- Pieces of a text (StringToArray, LoadTextFile) ----

enum class Split : std::uint8_t {
  Delimiter,  // at every occurrence of a non-empty delimiter, empty pieces kept
  Chars,      // one piece per character
  Lines,      // at every line feed, trailing carriage returns dropped, the empty last piece kept
  FileLines,  // as Lines, but a final line feed starts no empty last line
};

// Calls piece(std::string_view) for each piece in order and gives their number. An empty text
// has no pieces.
template <class F>
std::uint64_t for_each_piece(std::string_view text, Split mode, std::string_view delimiter, F&& piece) {
  if (text.empty()) return 0;
  std::uint64_t n = 0;
  if (mode == Split::Chars) {
    for (std::size_t at = 0; at < text.size(); ++n) {
      const std::size_t len = base::utf8_decode_one(text.substr(at)).len;
      piece(text.substr(at, len));
      at += len;
    }
    return n;
  }
  const bool lines = mode != Split::Delimiter;
  const std::string_view sep = lines ? std::string_view("\n") : delimiter;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = text.find(sep, at);
    std::string_view p = text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
    const bool last = hit == std::string_view::npos;
    if (last && mode == Split::FileLines && p.empty()) break;
    if (lines) {
      while (p.ends_with('\r')) p.remove_suffix(1);
    }
    piece(p);
    ++n;
    if (last) break;
    at = hit + sep.size();
  }
  return n;
}

// Makes the variable `name` a one-dimensional array of the pieces as Str values (declared as a
// new global Str array when there is no such variable), keeping its declared type and scope.
// Too many pieces are refused before anything changes.
std::expected<std::uint64_t, VmError> store_pieces(Vm& vm, const std::string& name, std::string_view text, Split mode,
                                                   std::string_view delimiter) {
  const std::uint64_t n = for_each_piece(text, mode, delimiter, [](std::string_view) {});
  VarSlot fresh;
  fresh.var_type = static_cast<std::uint8_t>(VarType::Str);
  BRV_TRY(declare_with_dims(fresh, {n}));
  std::size_t i = 0;
  for_each_piece(text, mode, delimiter, [&](std::string_view p) { fresh.data[i++] = VmValue::str(p); });
  VarSlot* slot = vm.find_var_slot_mut(name);
  if (slot == nullptr) {
    VarSlot declared;
    declared.var_type = static_cast<std::uint8_t>(VarType::Str);
    declared.scope = static_cast<std::uint8_t>(VarScope::Global);
    declared.dims = {0};
    slot = &vm.global_slots.insert_or_assign(name, std::move(declared)).first->second;
  }
  slot->dims = {n};
  slot->data = std::move(fresh.data);
  return n;
}

// ---- Replacement ----

// The text with the occurrences of `needle` in `hay` (a copy of the text of the same length,
// perhaps case-folded) replaced by `with`: all of them, or only the first.
std::expected<std::string, VmError> replace_in(std::string_view text, std::string_view hay, std::string_view needle,
                                               std::string_view with, bool all) {
  std::size_t count = 0;
  for (std::size_t p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + needle.size())) {
    ++count;
    if (!all) break;
  }
  if (count == 0) return std::string(text);
  const auto added = base::checked_mul(count, with.size());
  BRV_TRY_ASSIGN(const std::size_t size,
                 text_size("StringReplace", added ? base::checked_add(text.size() - count * needle.size(), *added)
                                                  : std::nullopt));
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  for (std::size_t done = 0; done < count; ++done) {
    const std::size_t p = hay.find(needle, at);
    out.append(text.substr(at, p - at));
    out.append(with);
    at = p + needle.size();
  }
  out.append(text.substr(at));
  return out;
}

std::expected<std::string, VmError> replace_ascii_case_insensitive(std::string_view text, std::string_view old,
                                                                   std::string_view with, bool all) {
  // Lowering A-Z keeps every length and character boundary, so offsets found in the lowered
  // copy hold in the text.
  const std::string hay = base::to_ascii_lower(text);
  const std::string needle = base::to_ascii_lower(old);
  return replace_in(text, hay, needle, with, all);
}

// ---- File names ----

std::string_view directory_part(std::string_view name) noexcept {
  const auto sep = find_last_path_separator(name);
  return sep ? name.substr(0, *sep + 1) : std::string_view{};
}

std::string_view file_name_part(std::string_view name) noexcept {
  const auto sep = find_last_path_separator(name);
  return sep ? name.substr(*sep + 1) : name;
}

std::string_view extension_of(std::string_view part) noexcept {
  const std::size_t dot = part.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : part.substr(dot);
}

// "", "." and ".." have an empty stem; a part without a full stop, or whose last full stop is
// its first character, is its own stem.
std::string_view stem_of(std::string_view part) noexcept {
  if (part.empty() || part == "." || part == "..") return {};
  const std::size_t dot = part.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? part : part.substr(0, dot);
}

bool is_path_separator(char c) noexcept { return c == '\\' || c == '/'; }

// The first character of the plain form's bytes, or none for an empty text. Only the first
// character is encoded: the rest cannot change the first byte.
std::string plain_first_char(std::string_view text) {
  if (text.empty()) return {};
  return base::encode_shift_jis(text.substr(0, base::utf8_decode_one(text).len));
}

}  // namespace

// ---- Text rules ----

std::size_t count_chars(std::string_view text) noexcept {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const auto b = static_cast<unsigned char>(text[at]);
    at += b < 0x80 ? 1 : base::utf8_decode_one(text.substr(at)).len;
  }
  return n;
}

std::string_view trim_ascii_controls(std::string_view text) noexcept {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string_view trim_ascii_controls_and_ideographic_space(std::string_view text) noexcept {
  while (true) {
    if (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  while (true) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographicSpace)) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      break;
    }
  }
  return text;
}

namespace {

// Each character whose code point lies in [from, to] (or equals `space_from`) shifted to its
// width-changed partner; every other character, and any invalid byte, copied.
std::string shift_width(std::string_view text, char32_t from, char32_t to, std::int32_t delta, char32_t space_from,
                        char32_t space_to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step st = base::utf8_decode_one(text.substr(at));
    if (st.valid && st.cp >= from && st.cp <= to) {
      base::utf8_append(out, static_cast<char32_t>(static_cast<std::int32_t>(st.cp) + delta));
    } else if (st.valid && st.cp == space_from) {
      base::utf8_append(out, space_to);
    } else {
      out.append(text.substr(at, st.len));
    }
    at += st.len;
  }
  return out;
}

constexpr std::int32_t kFullWidthOffset = 0xFEE0;

}  // namespace

std::string han_to_zen(std::string_view text) {
  return shift_width(text, 0x21, 0x7E, kFullWidthOffset, 0x20, 0x3000);
}

std::string zen_to_han(std::string_view text) {
  return shift_width(text, 0xFF01, 0xFF5E, -kFullWidthOffset, 0x3000, 0x20);
}

std::optional<std::size_t> find_last_path_separator(std::string_view text) noexcept {
  const std::size_t at = text.find_last_of("\\/");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// ---- Numbers ----

Result builtin_inttostr(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::int64_t v = int_arg(args, 0);
  if (args.size() < 2) return VmValue::str(fmt::format("{}", v));
  const std::int64_t digits = std::clamp<std::int64_t>(int_arg(args, 1), 0, base::limits::kMaxNumberTextPadding);
  // The magnitude in unsigned arithmetic, so that of the smallest Int64 is exact.
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return VmValue::str(fmt::format("{}{:0{}}", v < 0 ? "-" : "", magnitude, digits));
}

Result builtin_inttohex(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(int_arg(args, 0)));
  const std::int64_t digits = args.size() < 2 ? 0 : int_arg(args, 1);
  if (digits < 2) return VmValue::str(fmt::format("{:X}", low));
  const std::int64_t width = std::min<std::int64_t>(digits, base::limits::kMaxNumberTextPadding);
  return VmValue::str(fmt::format("{:0{}X}", low, width));
}

Result builtin_str_to_int_def(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  if (const auto n = base::try_parse_int_text(text_arg(args, 0))) return VmValue::integer(*n);
  return VmValue::integer(int_arg(args, 1));
}

Result builtin_str_to_float_def(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  if (const auto f = base::try_parse_float_text(text_arg(args, 0))) return VmValue::flt(*f);
  return VmValue::flt(arg(args, 1).to_float());
}

Result builtin_chr(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const auto byte = static_cast<std::uint8_t>(static_cast<std::uint64_t>(int_arg(args, 0)) & 0xFF);
  std::string out;
  // A byte of 0x80 or above travels as its placeholder, so the lossless form gives it back.
  if (byte >= 0x80) {
    base::utf8_append(out, base::kPlaceholderBase + byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
  return VmValue::str(std::move(out));
}

Result builtin_ord(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string plain = plain_first_char(text_arg(args, 0));
  return VmValue::integer(plain.empty() ? 0 : static_cast<unsigned char>(plain.front()));
}

// ---- Measuring and cutting ----

Result builtin_length(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const ArgText text(arg(args, 0));
  return VmValue::integer(static_cast<std::int64_t>(lossless_size(text.view())));
}

Result builtin_jlength(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const VmValue& v = arg(args, 0);
  std::string scratch;
  return VmValue::integer(static_cast<std::int64_t>(count_chars(element_text(v, scratch))));
}

Result builtin_copy(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const ArgText text(arg(args, 0));
  const std::string bytes = base::encode_cp932(text.view());
  const Cut c = cut(bytes.size(), offset_of(int_arg(args, 1)), count_arg(args, 2));
  return VmValue::str(base::decode_cp932(std::string_view(bytes).substr(c.begin, c.end - c.begin)));
}

Result builtin_jcopy(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string text = text_arg(args, 0);
  const std::size_t begin = skip_chars(text, 0, offset_of(int_arg(args, 1)));
  const std::size_t end = skip_chars(text, begin, count_arg(args, 2));
  return VmValue::str(text.substr(begin, end - begin));
}

Result builtin_delete(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  std::string bytes = base::encode_cp932(text_arg(args, 0));
  const Cut c = cut(bytes.size(), offset_of(int_arg(args, 1)), count_arg(args, 2));
  bytes.erase(c.begin, c.end - c.begin);
  return write_back(vm, args, 0, base::decode_cp932(bytes));
}

Result builtin_jdelete(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  std::string text = text_arg(args, 0);
  const std::size_t begin = skip_chars(text, 0, offset_of(int_arg(args, 1)));
  const std::size_t end = skip_chars(text, begin, count_arg(args, 2));
  text.erase(begin, end - begin);
  return write_back(vm, args, 0, std::move(text));
}

Result builtin_insert(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string source = base::encode_cp932(text_arg(args, 0));
  std::string target = base::encode_cp932(text_arg(args, 1));
  BRV_TRY(text_size("insert", base::checked_add(source.size(), target.size())));
  const std::uint64_t offset = std::min<std::uint64_t>(offset_of(int_arg(args, 2)), target.size());
  target.insert(static_cast<std::size_t>(offset), source);
  return write_back(vm, args, 1, base::decode_cp932(target));
}

Result builtin_jinsert(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string source = text_arg(args, 0);
  std::string target = text_arg(args, 1);
  BRV_TRY(text_size("jinsert", base::checked_add(source.size(), target.size())));
  target.insert(skip_chars(target, 0, offset_of(int_arg(args, 2))), source);
  return write_back(vm, args, 1, std::move(target));
}

Result builtin_trim(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(trim_ascii_controls(text_arg(args, 0)));
}

Result builtin_jtrim(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(trim_ascii_controls_and_ideographic_space(text_arg(args, 0)));
}

Result builtin_fix_str(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string text = text_arg(args, 0);
  const std::int64_t w = int_arg(args, 1);
  const std::uint64_t width = w < 0 ? 0 : static_cast<std::uint64_t>(w);
  const std::string plain = base::encode_shift_jis(text);
  if (plain.size() >= width) {
    // The cut bytes are read as a text file would be: a leading byte-order mark chooses the
    // decoder, a character cut in half at the end becomes U+FFFD.
    return VmValue::str(base::decode_text_file(std::string_view(plain).substr(0, static_cast<std::size_t>(width))).text);
  }
  const std::uint64_t pad = width - plain.size();
  const auto size = pad > std::numeric_limits<std::size_t>::max() ? std::nullopt
                                                                  : base::checked_add(static_cast<std::size_t>(pad), text.size());
  BRV_TRY(text_size("FixStr", size));
  std::string out(static_cast<std::size_t>(pad), ' ');
  out += text;
  return VmValue::str(std::move(out));
}

// ---- Comparing and searching ----

Result builtin_comparestr(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string a = base::encode_shift_jis(text_arg(args, 0));
  const std::string b = base::encode_shift_jis(text_arg(args, 1));
  return VmValue::integer(sign_of(a.compare(b)));
}

Result builtin_comparetext(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string a = base::to_ascii_lower(text_arg(args, 0));
  const std::string b = base::to_ascii_lower(text_arg(args, 1));
  return VmValue::integer(sign_of(a.compare(b)));
}

Result builtin_pos(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const ArgText needle_text(arg(args, 0));
  if (needle_text.view().empty()) return VmValue::integer(0);
  const std::string needle = base::encode_shift_jis(needle_text.view());
  const ArgText hay_text(arg(args, 1));
  const std::string hay = base::encode_shift_jis(hay_text.view());
  // Byte windows: a match may begin on the trail byte of a two-byte character.
  const std::size_t at = hay.find(needle);
  return VmValue::integer(at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1);
}

Result builtin_jpos(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string needle = text_arg(args, 0);
  if (needle.empty()) return VmValue::integer(0);
  const std::string hay = text_arg(args, 1);
  // UTF-8 is self-synchronising: a byte match of a whole text starts on a character.
  const std::size_t at = hay.find(needle);
  if (at == std::string::npos) return VmValue::integer(0);
  return VmValue::integer(static_cast<std::int64_t>(count_chars(std::string_view(hay).substr(0, at))) + 1);
}

Result builtin_is_delimiter(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string delimiters = base::encode_shift_jis(text_arg(args, 0));
  const std::string text = base::encode_shift_jis(text_arg(args, 1));
  const std::uint64_t at = offset_of(int_arg(args, 2));
  if (at >= text.size()) return VmValue::boolean(false);
  return VmValue::boolean(delimiters.find(text[static_cast<std::size_t>(at)]) != std::string::npos);
}

// ---- Case, width and building ----

Result builtin_lower_case(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(base::to_ascii_lower(text_arg(args, 0)));
}

Result builtin_upper_case(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(base::to_ascii_upper(text_arg(args, 0)));
}

Result builtin_han_to_zen(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(han_to_zen(text_arg(args, 0)));
}

Result builtin_zen_to_han(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(zen_to_han(text_arg(args, 0)));
}

Result builtin_string_of_char(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string text = text_arg(args, 0);
  const std::int64_t n = int_arg(args, 1);
  if (text.empty() || n <= 0) return VmValue::str("");
  const std::string_view ch = std::string_view(text).substr(0, base::utf8_decode_one(text).len);
  BRV_TRY_ASSIGN(const std::size_t size, text_size("StringOfChar", base::checked_mul(ch.size(), static_cast<std::uint64_t>(n))));
  // Doubling: a few large copies instead of one append per character.
  std::string out;
  out.reserve(size);
  out.append(ch);
  while (out.size() <= size / 2) out.append(out);
  out.append(out, 0, size - out.size());
  return VmValue::str(std::move(out));
}

Result builtin_string_replace(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string text = text_arg(args, 0);
  const std::string old = text_arg(args, 1);
  if (old.empty()) return VmValue::str(text);
  const std::string with = text_arg(args, 2);
  const bool ignore_case = args.size() >= 4 && arg(args, 3).to_bool();
  const bool all = args.size() < 5 || arg(args, 4).to_bool();
  BRV_TRY_ASSIGN(std::string out, ignore_case ? replace_ascii_case_insensitive(text, old, with, all)
                                              : replace_in(text, text, old, with, all));
  return VmValue::str(std::move(out));
}

Result builtin_add_delimiter(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string delimiter = text_arg(args, 0);
  std::string text = text_arg(args, 1);
  if (text.empty() || delimiter.empty() || text.ends_with(delimiter)) return VmValue::str(std::move(text));
  BRV_TRY(text_size("AddDelimiter", base::checked_add(text.size(), delimiter.size())));
  return VmValue::str(text + delimiter);
}

// ---- Arrays of texts ----

Result builtin_array_to_string(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string separator = args.size() >= 2 ? text_arg(args, 1) : std::string("\r\n");
  const std::string* name = source_name(args, 0);
  const VarSlot* slot = name ? vm.find_var_slot(*name) : nullptr;
  if (slot == nullptr || slot->data.empty()) return VmValue::str("");
  // The size first, so that a long separator between many elements is refused unbuilt.
  std::optional<std::size_t> size = base::checked_mul(separator.size(), slot->data.size() - 1);
  std::string scratch;
  for (const VmValue& e : slot->data) {
    if (size) size = base::checked_add(*size, element_text(e, scratch).size());
  }
  BRV_TRY_ASSIGN(const std::size_t total, text_size("ArrayToString", size));
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < slot->data.size(); ++i) {
    if (i > 0) out += separator;
    out += element_text(slot->data[i], scratch);
  }
  return VmValue::str(std::move(out));
}

Result builtin_string_to_array(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string* name = source_name(args, 1);
  if (args.size() < 2 || name == nullptr) return VmValue::integer(0);
  const std::string text = text_arg(args, 0);
  Split mode = Split::Lines;
  std::string delimiter;
  if (args.size() >= 3) {
    delimiter = text_arg(args, 2);
    mode = delimiter.empty() ? Split::Chars : Split::Delimiter;
  }
  BRV_TRY_ASSIGN(const std::uint64_t n, store_pieces(vm, *name, text, mode, delimiter));
  return VmValue::integer(static_cast<std::int64_t>(n));
}

Result builtin_index_of_str(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string* name = source_name(args, 0);
  if (name == nullptr) return VmValue::integer(-1);
  const std::string text = text_arg(args, 1);
  const bool case_sensitive = args.size() < 3 || arg(args, 2).to_bool();
  const std::int64_t s = args.size() < 4 ? 0 : int_arg(args, 3);
  const std::uint64_t start = s < 0 ? 0 : static_cast<std::uint64_t>(s);
  const VarSlot* slot = vm.find_var_slot(*name);
  if (slot == nullptr) return VmValue::integer(-1);
  std::string scratch;
  for (std::uint64_t i = start; i < slot->data.size(); ++i) {
    const std::string_view e = element_text(slot->data[static_cast<std::size_t>(i)], scratch);
    if (case_sensitive ? e == text : base::ascii_iequals(e, text)) return VmValue::integer(static_cast<std::int64_t>(i));
  }
  return VmValue::integer(-1);
}

Result builtin_sort_str(Vm& vm, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string* name = source_name(args, 0);
  if (name == nullptr) return VmValue::boolean(false);
  const bool descending = args.size() >= 2 && arg(args, 1).to_bool();
  VarSlot* slot = vm.find_var_slot_mut(*name);
  if (slot == nullptr) return VmValue::boolean(false);
  std::vector<VmValue>& data = slot->data;
  // Sort keys that point at the texts: a Str element's own text, else its to_text form kept in
  // `made` (reserved up front, so the keys' views never move).
  std::vector<std::string> made;
  made.reserve(static_cast<std::size_t>(std::count_if(data.begin(), data.end(), [](const VmValue& v) { return !v.is_str(); })));
  struct Key {
    std::string_view text;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i].is_str()) {
      keys.push_back({data[i].as_str(), i});
    } else {
      made.push_back(data[i].to_text());
      keys.push_back({made.back(), i});
    }
  }
  // UTF-8 bytes compared as unsigned bytes, a proper prefix first: code-point order. The sort
  // is stable both ways, so equal texts keep their order when descending too.
  if (descending) {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return b.text < a.text; });
  } else {
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
  }
  std::vector<VmValue> sorted;
  sorted.reserve(data.size());
  for (const Key& k : keys) sorted.push_back(std::move(data[k.index]));
  data = std::move(sorted);
  return VmValue::boolean(true);
}

// ---- File names and text files ----

Result builtin_extract_file_path(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(directory_part(text_arg(args, 0)));
}

Result builtin_extract_file_name(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(file_name_part(text_arg(args, 0)));
}

Result builtin_extract_file_ext(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  return VmValue::str(extension_of(file_name_part(text_arg(args, 0))));
}

Result builtin_is_path_delimiter(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string plain = base::encode_shift_jis(text_arg(args, 0));
  const std::uint64_t at = offset_of(int_arg(args, 1));
  // Single bytes: the trail byte 0x5C of a two-byte character counts as a separator.
  return VmValue::boolean(at < plain.size() && is_path_separator(plain[static_cast<std::size_t>(at)]));
}

Result builtin_add_back_slash(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  std::string text = text_arg(args, 0);
  if (!text.empty() && !is_path_separator(text.back())) text.push_back('\\');
  return VmValue::str(std::move(text));
}

Result builtin_change_file_ext(Vm&, std::span<const BuiltinArg> args, HostInterface&) {
  const std::string name = text_arg(args, 0);
  const std::string ext = text_arg(args, 1);
  std::string out(directory_part(name));
  out += stem_of(file_name_part(name));
  out += ext;
  return VmValue::str(std::move(out));
}

Result builtin_load_text_file(Vm& vm, std::span<const BuiltinArg> args, HostInterface& host) {
  // The variable comes first or second; the other argument is the file name.
  const std::string* name = source_name(args, 0);
  std::size_t file_at = 1;
  if (name == nullptr) {
    name = source_name(args, 1);
    file_at = 0;
  }
  if (name == nullptr) return VmValue::boolean(false);
  const auto bytes = host.load_text_file(text_arg(args, file_at));
  if (!bytes) return VmValue::boolean(false);
  const std::string text =
      base::decode_text_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())).text;
  BRV_TRY(store_pieces(vm, *name, text, Split::FileLines, {}));
  return VmValue::boolean(true);
}

}  // namespace brv::vm
