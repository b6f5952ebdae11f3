// Fixture writer for compiled scripts (QRX): byte-exact writing of the container, of every
// command in any file version, of expressions, 80-bit floats and rich-text (TpWord) blocks of
// any block version, plus ScriptBuilder, which lays out a script from structured calls
// (indents of if-chains and loops, label and loop targets, property bitmaps) and gives both the
// file bytes and the QrxScript record the reader must return for them.
//
// Texts in records are written as their bytes, unchanged: write them in the encoding the test
// reads with (ASCII is the same under every encoding).
//
// Version rules: a field that the version lacks is not written; a field that the version has
// but the record leaves empty (nullopt) is written as its empty form (an empty expression, 0,
// an empty text). `canonical_for_version` gives the record exactly as the reader returns it.
// Misuse — a property the kind's bitmap lacks, a TextRef of the wrong form for the block
// version, a label that is never defined — throws std::invalid_argument.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/qrx/command.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/qrx/script.h"
#include "brenvoria/qrx/tp_word.h"

namespace brv::tools {

// The newest file version whose layout the writer knows.
inline constexpr std::uint32_t kQrxLatestVersion = 117;

// One primitive that the writer wrote: its offset and size. A reader of a prefix of the bytes
// must fail with UnexpectedEof at the first field that the prefix cuts (at its offset, needing
// its size, having what is left of it).
struct WrittenField {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

class QrxWriter {
 public:
  explicit QrxWriter(std::uint32_t version = kQrxLatestVersion) : version_(version) {}

  [[nodiscard]] std::uint32_t version() const noexcept { return version_; }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return out_; }
  [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(out_); }
  [[nodiscard]] std::size_t size() const noexcept { return out_.size(); }
  // Every primitive written, in order (a text is two: its length and its bytes; a rich-text
  // block is its length and the block as one field).
  [[nodiscard]] const std::vector<WrittenField>& fields() const noexcept { return fields_; }

  // Primitives, little-endian.
  QrxWriter& u8(std::uint8_t v);
  QrxWriter& u16(std::uint16_t v);
  QrxWriter& u32(std::uint32_t v);
  QrxWriter& i32(std::int32_t v);
  QrxWriter& f80(double v);
  QrxWriter& f80_raw(std::uint64_t mantissa, std::uint16_t sign_exponent);
  QrxWriter& raw(std::span<const std::uint8_t> bytes);
  QrxWriter& raw(std::string_view bytes);
  QrxWriter& text(std::string_view bytes);  // u32 length, then the bytes

  // Expressions.
  QrxWriter& param(const qrx::Param& p);
  QrxWriter& ope_data(const qrx::OpeData& d);  // func_id written for Func (0 when empty)
  QrxWriter& ope_list(const qrx::BrenParser& e);
  QrxWriter& ope_list_list(const std::vector<qrx::BrenParser>& list);

  // A rich-text block with its u32 length, in the page's own version (the default page is
  // written as length 0).
  QrxWriter& tp_word(const qrx::TpWord& page);

  // The container header: version, flag byte, N records of S bytes (the first min(S, 22) bytes
  // of each slot for records below 64, zeros elsewhere), then the command count.
  QrxWriter& header(std::uint8_t flag_byte, const qrx::PropertyBitmaps& bitmaps, std::uint32_t n,
                    std::uint32_t s, std::uint32_t command_count);

  // One command in the writer's version. Component and cabinet commands must list exactly the
  // ids of their kind's bitmap, in ascending order.
  QrxWriter& command(const qrx::Command& cmd, const qrx::PropertyBitmaps& bitmaps);

 private:
  void field(std::size_t size) { fields_.push_back(WrittenField{out_.size() - size, size}); }

  std::uint32_t version_;
  std::vector<std::uint8_t> out_;
  std::vector<WrittenField> fields_;
};

// The bytes of a rich-text block without its length prefix.
[[nodiscard]] std::vector<std::uint8_t> tp_word_block(const qrx::TpWord& page);

// A whole file from a record (its version, flag byte, N, S, bitmaps and commands).
// `fields`, when given, receives the primitives written (see WrittenField).
[[nodiscard]] std::vector<std::uint8_t> write_qrx_script(const qrx::QrxScript& script,
                                                         std::vector<WrittenField>* fields = nullptr);

// The record as the reader returns it after writing it in `version`: optional fields that the
// version lacks become nullopt, those it has become present (empty when they were nullopt), and
// rich-text pages are canonical for their own block version (see canonical_tp_word).
[[nodiscard]] qrx::Command canonical_for_version(qrx::Command cmd, std::uint32_t version);

// A page as the reader returns it: fields of its block version present (zero or empty when they
// were nullopt), the others nullopt; Char and Img references present. `ch` is left as given.
[[nodiscard]] qrx::TpWord canonical_tp_word(qrx::TpWord page);

// Bitmap helpers.
void set_property_bit(qrx::PropertyBitmap& bitmap, std::uint8_t id);
[[nodiscard]] bool has_property_bit(const qrx::PropertyBitmap& bitmap, std::uint8_t id);

// ---- Building expressions ----
namespace qx {

[[nodiscard]] inline qrx::Param int_p(std::int32_t v) { return qrx::Param(std::in_place_index<0>, v); }
[[nodiscard]] inline qrx::Param float_p(double v) { return qrx::Param(std::in_place_index<1>, v); }
[[nodiscard]] inline qrx::Param flag_p(bool v) { return qrx::Param(std::in_place_index<2>, v); }
[[nodiscard]] inline qrx::Param str_p(std::string v) { return qrx::Param(std::in_place_index<3>, std::move(v)); }
[[nodiscard]] inline qrx::Param var_p(std::string name, std::uint8_t raw_tag = 0) {
  return qrx::Param(std::in_place_index<4>, qrx::VarRef{raw_tag, std::move(name)});
}

// One operation.
[[nodiscard]] qrx::OpeData op(qrx::Operator o, std::string target, std::vector<qrx::Param> args = {});
// A builtin call.
[[nodiscard]] qrx::OpeData func(std::uint8_t id, std::string target, std::vector<qrx::Param> args = {});
// An expression of the given operations.
[[nodiscard]] qrx::BrenParser expr(std::vector<qrx::OpeData> ops);
// The one-operation expression To(target, p): the value p stored in target.
[[nodiscard]] qrx::BrenParser value(qrx::Param p, std::string target = "");
// Shorthands of value().
[[nodiscard]] inline qrx::BrenParser int_e(std::int32_t v) { return value(int_p(v)); }
[[nodiscard]] inline qrx::BrenParser str_e(std::string v) { return value(str_p(std::move(v))); }
[[nodiscard]] inline qrx::BrenParser var_e(std::string name) { return value(var_p(std::move(name))); }
// A two-operand comparison or arithmetic expression: op(target, a, b).
[[nodiscard]] qrx::BrenParser binary(qrx::Operator o, qrx::Param a, qrx::Param b, std::string target = "");

}  // namespace qx

// ---- Building rich text ----
namespace tw {

// Nodes without the block-version fields; canonical_tp_word fills them for the page's version.
[[nodiscard]] qrx::WdNode ch(std::uint16_t code, std::string text, std::uint32_t cond_idx = 0);
[[nodiscard]] qrx::WdNode ret(std::uint8_t wait_flag = 0);
[[nodiscard]] qrx::WdNode event(std::string name);
[[nodiscard]] qrx::WdNode name_var(std::string var, bool hist_char = false);
// A page of the given version holding the ASCII characters of `text` (line feeds become
// OpeReturn nodes), canonical for that version.
[[nodiscard]] qrx::TpWord ascii_page(std::string_view text, std::uint32_t version = 105);
// A page of the characters of Shift_JIS bytes (a lead byte 81-9F or E0-FC takes the next byte
// into a two-byte code; line feeds become OpeReturn nodes), with `ch` as decode_cp932_char gives
// it, which is what a read under encoding 0 returns for Japanese text. Use
// base::encode_shift_jis to get the bytes of a UTF-8 text.
[[nodiscard]] qrx::TpWord sjis_page(std::string_view sjis, std::uint32_t version = 105);

}  // namespace tw

// ---- Laying out whole scripts ----
class ScriptBuilder {
 public:
  explicit ScriptBuilder(std::uint32_t version = kQrxLatestVersion, std::uint8_t flag_byte = 0);

  // Any command at the current indent; returns its index.
  std::uint32_t add(qrx::CommandKind kind, qrx::CommandBody body);

  // If-chains: If and Elseif open a block one level deeper; Elseif, Else and Endif close the
  // block before them. Endif sits at the If's level.
  std::uint32_t if_(qrx::BrenParser cond);
  std::uint32_t elseif(qrx::BrenParser cond);
  std::uint32_t else_();
  std::uint32_t endif();

  // Loops: [WhileInit init] While cond ... WhileLoop step. While's target is the command after
  // the WhileLoop, WhileLoop's the While; Break leaves the loop, Continue goes to the WhileLoop.
  std::uint32_t while_(qrx::BrenParser cond, std::optional<qrx::BrenParser> init = std::nullopt);
  std::uint32_t break_(qrx::BrenParser cond = {});
  std::uint32_t continue_(qrx::BrenParser cond = {});
  std::uint32_t end_while(qrx::BrenParser step = {});

  // Labels and jumps: a target named by label is resolved when the script is built.
  std::uint32_t label(std::string name);
  std::uint32_t jump(std::string label, qrx::BrenParser cond = {});
  std::uint32_t jump_to(std::string page, std::uint32_t target, qrx::BrenParser cond = {});
  std::uint32_t call(std::string label, std::vector<qrx::BrenParser> args = {}, std::string result_var = "");
  std::uint32_t game_save(qrx::BrenParser slot, std::string resume_label, qrx::BrenParser title = {});

  // Frequent bodies.
  std::uint32_t calc(qrx::BrenParser expr);
  std::uint32_t comment(std::string text);
  std::uint32_t var_new(std::string name, std::uint8_t var_type, qrx::BrenParser init = {},
                        std::uint8_t scope = 0);
  std::uint32_t set_prop(qrx::BrenParser object, qrx::BrenParser property, qrx::BrenParser value);
  std::uint32_t get_prop(qrx::BrenParser object, qrx::BrenParser property, std::string var);
  std::uint32_t text(qrx::TpWord page, qrx::BrenParser object, qrx::BrenParser record_hist = {},
                     qrx::BrenParser wait_finish = {});
  std::uint32_t wait(qrx::BrenParser time, qrx::BrenParser cond = {});
  // A component-creating command; the kind's bitmap becomes the union of the ids used, and a
  // command without one of them carries it as an empty expression.
  std::uint32_t component(qrx::CommandKind kind, std::vector<qrx::PropExpr> props);
  // Fixes a kind's bitmap instead of the union.
  void set_bitmap(qrx::CommandKind kind, std::initializer_list<std::uint8_t> ids);

  // Flags of an added command.
  void set_flags(std::uint32_t index, bool skip, bool keep_running);
  qrx::Command& at(std::uint32_t index) { return commands_.at(index); }

  [[nodiscard]] std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(commands_.size()); }
  [[nodiscard]] std::uint32_t indent() const noexcept { return indent_; }

  // The record the reader returns for bytes() (labels resolved, bitmaps set, canonical).
  [[nodiscard]] qrx::QrxScript script() const;
  [[nodiscard]] std::vector<std::uint8_t> bytes() const;

 private:
  struct Loop {
    std::uint32_t while_index;
    std::vector<std::uint32_t> breaks;
    std::vector<std::uint32_t> continues;
  };
  struct Fixup {
    std::uint32_t command;
    std::string label;
  };

  std::uint32_t version_;
  std::uint8_t flag_byte_;
  std::uint32_t indent_ = 0;
  std::vector<qrx::Command> commands_;
  std::vector<Loop> loops_;
  std::vector<std::uint32_t> if_indents_;
  std::vector<Fixup> fixups_;
  std::map<std::string, std::uint32_t> labels_;
  std::map<std::uint8_t, qrx::PropertyBitmap> fixed_bitmaps_;
};

}  // namespace brv::tools
