// Readers of operands, operations and expressions, and the property and effect names.
#include "brenvoria/qrx/expr.h"

#include <array>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/try.h"

namespace brv::qrx {
namespace {

// Smallest file size of one entry, so a reservation never exceeds what the data could hold.
constexpr std::uint64_t kMinParamBytes = 2;       // Flag: tag and one byte
// Nine bytes are one operator byte, the u32 length of an empty name and the u32 argument count.
constexpr std::uint64_t kMinOpeDataBytes = 9;     // operator, empty name, count
// An empty expression is only its u32 count of zero.
constexpr std::uint64_t kMinOpeListBytes = 4;     // an empty expression

// Indexed by property id. qrx_property_name and property_name_of_id both check the id against
// kPropertyIdCount before indexing, and property_name_of_id relies on every entry starting with
// the three characters "PR_".
constexpr std::array<std::string_view, kPropertyIdCount> kPropertyNames = {
    "PR_NAME", "PR_PARENT", "PR_SOURCE", "PR_LEFT", "PR_TOP", "PR_WIDTH", "PR_HEIGHT", "PR_ZOOMX",
    "PR_COLOR", "PR_BORDERWIDTH", "PR_BORDERCOLOR", "PR_ALPHA", "PR_PRIORITY", "PR_OFFSETX",
    "PR_OFFSETY", "PR_FONTNAME", "PR_FONTHEIGHT", "PR_FONTSTYLE", "PR_LINESPACE", "PR_FONTCOLOR",
    "PR_FONTLINKCOLOR", "PR_FONTBORDERCOLOR", "PR_FONTHOVERCOLOR", "PR_FONTHOVERSTYLE",
    "PR_HOVERCOLOR", "PR_ANTIALIAS", "PR_DELAY", "PR_PAUSED", "PR_VOLUME", "PR_REPEAT",
    "PR_BALANCE", "PR_ANGLE", "PR_ONPLAYING", "PR_ONNOTIFY", "PR_ONMOUSEMOVE", "PR_ONMOUSEOUT",
    "PR_ONLBTNDOWN", "PR_ONLBTNUP", "PR_ONRBTNDOWN", "PR_ONRBTNUP", "PR_ONWHEELDOWN",
    "PR_ONWHEELUP", "PR_BRIGHTNESS", "PR_ONPLAYEND", "PR_INDEX", "PR_COUNT", "PR_ONLINK",
    "PR_VISIBLE", "PR_COLCOUNT", "PR_ROWCOUNT", "PR_TEXT", "PR_MARGINX", "PR_MARGINY",
    "PR_HALIGN", "PR_BORDERSOURCETL", "PR_BORDERSOURCETC", "PR_BORDERSOURCETR",
    "PR_BORDERSOURCECL", "PR_BORDERSOURCECC", "PR_BORDERSOURCECR", "PR_BORDERSOURCEBL",
    "PR_BORDERSOURCEBC", "PR_BORDERSOURCEBR", "PR_BORDERHALIGNT", "PR_BORDERHALIGNC",
    "PR_BORDERHALIGNB", "PR_BORDERVALIGNL", "PR_BORDERVALIGNC", "PR_BORDERVALIGNR",
    "PR_SCROLLSOURCE", "PR_CHECKSOURCE", "PR_AUTOSCRAP", "PR_ONSELECT", "PR_RCLICKSCRAP",
    "PR_ONOPENING", "PR_ONOPENED", "PR_ONCLOSING", "PR_ONCLOSED", "PR_CARETX", "PR_CARETY",
    "PR_IGNOREMOUSE", "PR_TEXTPAUSED", "PR_TEXTDELAY", "PR_HOVERSOURCE", "PR_PRESSEDSOURCE",
    "PR_GROUPINDEX", "PR_ALLOWALLUP", "PR_SELECTED", "PR_CAPTUREMASK", "PR_POWER",
    "PR_ORIGWIDTH", "PR_ORIGHEIGHT", "PR_APPEARX", "PR_APPEARY", "PR_PARTMOTION", "PR_PARAM1",
    "PR_PARAM2", "PR_TOPINDEX", "PR_READONLY", "PR_CURSOR", "PR_POSZOOMED", "PR_ONPLAYSTART",
    "PR_PARAM3", "PR_ONMOUSEIN", "PR_ONMAPIN", "PR_ONMAPOUT", "PR_MAPSOURCE", "PR_AMP",
    "PR_WAVELEN", "PR_SCROLLX", "PR_SCROLLY", "PR_FLIPH", "PR_FLIPV", "PR_ONIDLE",
    "PR_DISTANCEX", "PR_DISTANCEY", "PR_CLIPLEFT", "PR_CLIPTOP", "PR_CLIPWIDTH", "PR_CLIPHEIGHT",
    "PR_DURATION", "PR_THUMBSOURCE", "PR_BUTTONSOURCE", "PR_MIN", "PR_MAX", "PR_VALUE",
    "PR_ORIENTATION", "PR_SMALLCHANGE", "PR_LARGECHANGE", "PR_MAPTEXT", "PR_GLYPHWIDTH",
    "PR_GLYPHHEIGHT", "PR_ZOOMY", "PR_CLICKEDSOURCE", "PR_ANIPAUSED", "PR_ONHOLD",
    "PR_ONRELEASE", "PR_REVERSE", "PR_PLAYING", "PR_REWINDONLOAD", "PR_COMPOTYPE",
    "PR_FONTSHADOWCOLOR", "PR_FONTBORDER", "PR_FONTSHADOW", "PR_ONKEYDOWN", "PR_ONKEYUP",
    "PR_ONKEYREPEAT", "PR_HANDLEKEY", "PR_ONFOCUSIN", "PR_ONFOCUSOUT", "PR_OVERLAY", "PR_TAG",
    "PR_CAPTURELINK", "PR_FONTHOVERBORDER", "PR_FONTHOVERBORDERCOLOR", "PR_FONTHOVERSHADOW",
    "PR_FONTHOVERSHADOWCOLOR", "PR_BARSIZE", "PR_MUTEONLOAD", "PR_PLUSX", "PR_PLUSY",
    "PR_CARETHEIGHT", "PR_REPEATPOS", "PR_BLURSPAN", "PR_BLURDELAY", "PR_FONTCHANGEABLED",
    "PR_IMEMODE", "PR_FLOATANGLE", "PR_FLOATZOOMX", "PR_FLOATZOOMY", "PR_CAPMASKLEVEL",
    "PR_PADDINGLEFT", "PR_PADDINGRIGHT",
};

// Indexed by the operator byte. read_ope_data rejects any byte at or past kOperatorCount, so every
// Operator it builds has an entry here.
constexpr std::array<const char*, kOperatorCount> kOperatorNames = {
    "None", "To", "Plus", "Minus", "Mul", "Div", "Mod", "Or", "And", "Xor", "DimTo",
    "Func", "Equal", "Big", "Small", "EBig", "ESmall", "ShiftL", "ShiftR", "ComboStr", "NEqual",
};

}  // namespace

// Out-of-range values, which only a cast can produce, yield "?" instead of reading past the array.
const char* operator_name(Operator op) noexcept {
  const auto i = static_cast<std::uint8_t>(op);
  return i < kOperatorCount ? kOperatorNames[i] : "?";
}

// The tag picks the Param alternative: 1 is an i32, 2 is an 80-bit float converted to double, 3 is
// one byte where any nonzero value is true, and 4 is a string. Any other tag, 0 included, becomes
// a variable reference that keeps the tag and reads a name. For example, tag 7 followed by a
// length-prefixed name gives VarRef{7, name}.
QrxResult<Param> read_param(QrxReader& r) {
  BRV_TRY_ASSIGN(const std::uint8_t tag, r.read_u8());
  switch (tag) {
    case 1: {
      BRV_TRY_ASSIGN(const std::int32_t v, r.read_i32());
      return Param(std::in_place_index<0>, v);
    }
    case 2: {
      BRV_TRY_ASSIGN(const double v, r.read_f80());
      return Param(std::in_place_index<1>, v);
    }
    case 3: {
      BRV_TRY_ASSIGN(const std::uint8_t v, r.read_u8());
      return Param(std::in_place_index<2>, v != 0);
    }
    case 4: {
      BRV_TRY_ASSIGN(std::string s, r.read_string());
      return Param(std::in_place_index<3>, std::move(s));
    }
    default: {
      BRV_TRY_ASSIGN(std::string name, r.read_string());
      return Param(std::in_place_index<4>, VarRef{tag, std::move(name)});
    }
  }
}

QrxResult<OpeData> read_ope_data(QrxReader& r) {
  OpeData d;
  // The position is taken before the read so that an unknown-operator error points at the operator
  // byte itself, not one past it.
  const std::uint64_t op_offset = r.position();
  BRV_TRY_ASSIGN(const std::uint8_t op, r.read_u8());
  if (op >= kOperatorCount) return std::unexpected(QrxError::unknown_operator(op, op_offset));
  d.op = static_cast<Operator>(op);
  BRV_TRY_ASSIGN(d.target_var, r.read_string());
  BRV_TRY_ASSIGN(const std::uint32_t n, r.read_u32());
  // Only Func carries the extra func_id byte, which sits after the count and before the arguments.
  if (d.op == Operator::Func) {
    BRV_TRY_ASSIGN(d.func_id, r.read_u8());
  }
  // n comes from the file, so the reservation is bounded by the bytes left and the two-byte
  // minimum per argument rather than trusted outright; 10 remaining bytes can hold at most 5
  // arguments.
  d.args.reserve(reserve_count(n, kReserveListEntries, r.remaining(), kMinParamBytes));
  for (std::uint32_t i = 0; i < n; ++i) {
    // Each entry first passes take_record; if it fails, the read stops before that entry is
    // parsed.
    BRV_TRY(r.take_record());
    BRV_TRY_ASSIGN(Param p, read_param(r));
    d.args.push_back(std::move(p));
  }
  return d;
}

// An expression is a u32 count followed by that many operations, each read by read_ope_data.
QrxResult<BrenParser> read_ope_list(QrxReader& r) {
  BrenParser e;
  BRV_TRY_ASSIGN(const std::uint32_t n, r.read_u32());
  e.ops.reserve(reserve_count(n, kReserveOperations, r.remaining(), kMinOpeDataBytes));
  for (std::uint32_t i = 0; i < n; ++i) {
    BRV_TRY(r.take_record());
    BRV_TRY_ASSIGN(OpeData d, read_ope_data(r));
    e.ops.push_back(std::move(d));
  }
  return e;
}

// A list of expressions is a u32 count followed by that many expressions; the 4-byte size of an
// empty expression bounds the reservation.
QrxResult<std::vector<BrenParser>> read_ope_list_list(QrxReader& r) {
  std::vector<BrenParser> list;
  BRV_TRY_ASSIGN(const std::uint32_t n, r.read_u32());
  list.reserve(reserve_count(n, kReserveListEntries, r.remaining(), kMinOpeListBytes));
  for (std::uint32_t i = 0; i < n; ++i) {
    BRV_TRY(r.take_record());
    BRV_TRY_ASSIGN(BrenParser e, read_ope_list(r));
    list.push_back(std::move(e));
  }
  return list;
}

// Unknown ids return an empty view, unlike property_name_of_id, which makes up a name.
std::string_view qrx_property_name(std::uint16_t id) noexcept {
  return id < kPropertyIdCount ? kPropertyNames[id] : std::string_view();
}

// Known ids drop the "PR_" prefix and are lowercased, so PR_FONTCOLOR becomes "fontcolor". An id N
// at or past kPropertyIdCount becomes "prop_N".
std::string property_name_of_id(std::uint16_t id) {
  if (id >= kPropertyIdCount) return base::message("prop_{}", id);
  return base::to_ascii_lower(kPropertyNames[id].substr(3));
}

// Codes fall into fixed bands: 0, 1–2, 3–6, 7–10, 11–14 and 15–20. Anything else, negatives
// included, is rendered with its number, so 21 gives "wipe_21" and -1 gives "wipe_-1".
std::string effect_name_of_code(std::int64_t code) {
  if (code == 0) return "none";
  if (code >= 1 && code <= 2) return "fade";
  if (code >= 3 && code <= 6) return "wipe";
  if (code >= 7 && code <= 10) return "slide";
  if (code >= 11 && code <= 14) return "blinds";
  if (code >= 15 && code <= 20) return "rule";
  return base::message("wipe_{}", code);
}

}  // namespace brv::qrx
