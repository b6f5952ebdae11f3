// Saved records described once for every JSON road. A record's members (names, order, which
// may be absent) and its variants are written down in one function,
//
//   template <> struct JsonDescribe<Rec> {
//     template <class Io, class R> static void visit(Io& io, R& rec) {   // R: Rec or const Rec
//       io.record(kInfo, [&](auto& m) { m("a", rec.a); m("b", rec.b); });
//     }
//   };
//
// and four back ends run it: the text writer (compact JSON appended to a string), the value
// builder (a JsonValue), the text reader (straight from the text with JsonTextReader, every
// error positioned) and the value reader (from a JsonValue, errors without position). The two
// writers print the same characters. The two readers build the same record from a document
// both take; the text reader takes more (a struct variant's data also in the array form, and
// it refuses what the parsed value would silently drop, a repeated name), and on shapes both
// refuse their first error may differ (members are met in text order or in name order).
// JsonTextForms::ValueReader limits the text reader to the value reader's forms.
//
// Shapes and their saved forms:
//   bool, integers, float, double, std::string   JSON scalars (a non-finite float is null and
//                                                reads back as NaN)
//   std::vector<T>                               array
//   std::map<std::string, T>                     object, keys in the map's order; a repeated
//                                                name keeps its later value
//   std::optional<T>                             null when empty; a record member of this type
//                                                may be absent
//   record (io.record)                           object with members in declaration order;
//                                                read also from the array form; unknown members
//                                                are read over, repeated ones refused
//   tagged union (io.variant)                    {"Name":payload}, or "Name" for a unit variant
//   json_unit_enum(e, names, fallback)           "Name"
//   tuple (io.tuple)                             array of a fixed number of elements, each of
//                                                its own shape; no object form
//   json_usize(x), json_prop(...), json_alt<I>(v), json_required(opt),
//   json_defaulted(x, d), json_foreign(x, write, read)  adaptors, see below
//
// A record member is required, optional (a std::optional: may be absent or null) or defaulted
// (json_defaulted: absent, or cut off at the end of the array form, it takes its default and
// the following members are still read, so a later required one reports its own position).
// A record has at most kJsonMaxRecordMembers members.
//
// Readers stop at the first error and keep it (the description needs no error handling); the
// record being read is then partly filled and is dropped by the entry points. Member and
// variant names are plain identifiers (the text writer prints them without escaping).
#pragma once

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "brenvoria/base/json.h"

namespace brv::base {

// How a record is named in error texts ("struct OpeData", "struct OpeData with 4 elements").
struct JsonRecordInfo {
  std::string_view struct_text;
  std::string_view array_text;
};

// The variants of a tagged union: their names, and which carry no payload (written as a bare
// name) or a record payload (a struct variant; every other one is a newtype variant).
struct JsonVariantInfo {
  std::span<const std::string_view> names;
  std::uint64_t unit_mask = 0;
  std::uint64_t struct_mask = 0;
  [[nodiscard]] bool is_unit(std::size_t i) const { return ((unit_mask >> i) & 1u) != 0; }
  [[nodiscard]] bool is_struct(std::size_t i) const { return ((struct_mask >> i) & 1u) != 0; }
};

// The index of a variant name, or the unknown-variant error.
[[nodiscard]] std::expected<std::size_t, JsonError> json_match_variant(std::string_view name,
                                                                       std::span<const std::string_view> names);

// The most members one record may describe (the widest saved record has 102).
inline constexpr std::size_t kJsonMaxRecordMembers = 128;

// Specialise for each record or tagged union (see the file comment).
template <class T>
struct JsonDescribe;

namespace json_detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
// A map-like type of the caller's own (a wrapper around a string-keyed map) opts in with a
// member `using json_string_map = void;`.
template <class T>
  requires requires { typename T::json_string_map; }
struct IsStringMap<T> : std::true_type {};
template <class T>
struct IsDefaulted : std::false_type {};
template <class T>
  requires requires { typename T::json_defaulted; }
struct IsDefaulted<T> : std::true_type {};
template <class T>
concept Scalar = std::same_as<T, bool> || std::is_arithmetic_v<T> || std::same_as<T, std::string>;

// A member the object form left out: a defaulted one takes its default, an optional one stays
// empty, any other fails with "missing field". Shared by both readers.
template <class Io, class M>
void take_missing_member(Io& io, std::string_view name, M& x) {
  if constexpr (IsDefaulted<M>::value) {
    x.apply_default();
  } else if constexpr (!IsOptional<M>::value) {
    io.fail(json_missing_field(name));
  }
}
// A member the array form cut off (member `index` counted from 0): a defaulted one takes its
// default, any other fails with the record's length text. Shared by both readers.
template <class Io, class M>
void take_cut_member(Io& io, std::size_t index, const JsonRecordInfo& info, M& x) {
  if constexpr (IsDefaulted<M>::value) {
    x.apply_default();
  } else {
    io.fail(json_invalid_length(index, info.array_text));
  }
}
}  // namespace json_detail

// Visits any value of a described shape with one back end.
template <class Io, class T>
void json_visit(Io& io, T&& x) {
  using U = std::remove_cvref_t<T>;
  if constexpr (requires { x.json_visit_with(io); }) {
    x.json_visit_with(io);
  } else if constexpr (json_detail::Scalar<U>) {
    io.scalar(x);
  } else if constexpr (json_detail::IsVector<U>::value) {
    io.sequence(x, [&io](auto& e) { json_visit(io, e); });
  } else if constexpr (json_detail::IsStringMap<U>::value) {
    io.map(x);
  } else if constexpr (json_detail::IsOptional<U>::value) {
    io.optional(x);
  } else {
    JsonDescribe<U>::visit(io, x);
  }
}

// ---- adaptors ----

// An unsigned 64-bit count saved as a "usize" (the name its error texts use).
template <class T>
struct JsonUsize {
  T& ref;
  template <class Io>
  void json_visit_with(Io& io) {
    io.usize(ref);
  }
};
template <class T>
JsonUsize<T> json_usize(T& x) {
  return {x};
}

// An enumeration (or index) saved as one of `names`; an out-of-range value writes
// names[fallback].
template <class T>
struct JsonUnitEnum {
  T& ref;
  std::span<const std::string_view> names;
  std::size_t fallback;
  template <class Io>
  void json_visit_with(Io& io) {
    if constexpr (Io::kReads) {
      std::size_t i = 0;
      io.unit_enum(names, i);
      if (io.ok()) ref = static_cast<std::remove_const_t<T>>(i);
    } else {
      const auto i = static_cast<std::size_t>(ref);
      io.enum_name(i < names.size() ? names[i] : names[fallback]);
    }
  }
};
template <class T>
JsonUnitEnum<T> json_unit_enum(T& x, std::span<const std::string_view> names, std::size_t fallback = 0) {
  return {x, names, fallback};
}

// A member held behind accessors: written from get(owner), read into a V and stored with
// set(owner, V&&).
template <class V, class Owner, class Get, class Set>
struct JsonProp {
  Owner& owner;
  Get get;
  Set set;
  template <class Io>
  void json_visit_with(Io& io) {
    if constexpr (Io::kReads) {
      V v{};
      json_visit(io, v);
      if (io.ok()) set(owner, std::move(v));
    } else {
      json_visit(io, get(owner));
    }
  }
};
template <class V, class Owner, class Get, class Set>
JsonProp<V, Owner, Get, Set> json_prop(Owner& owner, Get get, Set set) {
  return {owner, std::move(get), std::move(set)};
}

// Alternative I of a std::variant: a reader makes it the active one first.
template <std::size_t I, class Variant>
struct JsonAlt {
  Variant& v;
  template <class Io>
  void json_visit_with(Io& io) {
    if constexpr (Io::kReads) {
      json_visit(io, v.template emplace<I>());
    } else {
      json_visit(io, std::get<I>(v));
    }
  }
};
template <std::size_t I, class Variant>
JsonAlt<I, Variant> json_alt(Variant& v) {
  return {v};
}

// A std::optional member that the saved form always holds: written as the value (null when
// empty), read as a value (null refused) and required in a record.
template <class Opt>
struct JsonRequired {
  Opt& ref;
  template <class Io>
  void json_visit_with(Io& io) {
    if constexpr (Io::kReads) {
      json_visit(io, ref.emplace());
    } else {
      json_visit(io, ref);
    }
  }
};
template <class Opt>
JsonRequired<Opt> json_required(Opt& x) {
  return {x};
}

// A record member that may be left out: absent from the object form, or cut off at the end of
// the array form, it takes `fallback`. Written like the value itself.
template <class T>
struct JsonDefaulted {
  using json_defaulted = void;
  T& ref;
  std::remove_const_t<T> fallback;
  template <class Io>
  void json_visit_with(Io& io) {
    json_visit(io, ref);
  }
  void apply_default() { ref = std::move(fallback); }
};
template <class T, class D>
JsonDefaulted<T> json_defaulted(T& x, D&& fallback) {
  return {x, std::remove_const_t<T>(std::forward<D>(fallback))};
}

// A value whose saved form belongs to another module's text-road functions: written with
// write(x, out) (appending to the text), read with read(reader) giving std::expected<T,
// JsonError>. Text road only.
template <class T, class W, class R>
struct JsonForeign {
  T& ref;
  W write;
  R read;
  template <class Io>
  void json_visit_with(Io& io) {
    if constexpr (Io::kReads) {
      io.foreign(ref, read);
    } else {
      io.foreign(ref, write);
    }
  }
};
template <class T, class W, class R>
JsonForeign<T, W, R> json_foreign(T& x, W write, R read) {
  return {x, std::move(write), std::move(read)};
}

// ---- the text writer ----

// Writes compact text. With kSortMembers, every record's members come out in byte-wise name
// order (a repeated name keeps its later value), which is the text the value builder's object
// gives through write_json. The writer also keeps the deepest nesting of arrays and objects it
// wrote (a byte list counts as one level), as write_json's depth check counts it.
template <bool kSortMembers>
class JsonTextWriterIoT {
 public:
  static constexpr bool kReads = false;
  explicit JsonTextWriterIoT(std::string& out) : out_(out) {}
  [[nodiscard]] static constexpr bool ok() { return true; }
  [[nodiscard]] std::uint32_t max_depth() const { return max_depth_; }

  void scalar(bool b) { out_.append(b ? "true" : "false"); }
  void scalar(double v) { append_json_f64(out_, v); }
  void scalar(float v) { append_json_f32(out_, v); }
  void scalar(const std::string& s) { append_json_string(out_, s); }
  template <std::integral T>
  void scalar(T v) {
    if constexpr (std::is_signed_v<T>) {
      append_json_i64(out_, v);
    } else {
      append_json_u64(out_, v);
    }
  }
  void usize(std::uint64_t v) { append_json_u64(out_, v); }
  void enum_name(std::string_view name) { append_name(name); }
  template <class T, class W>
  void foreign(const T& x, W& write) {
    write(x, out_);
  }

  template <class V, class F>
  void sequence(const V& items, F&& element) {
    const Level level(*this);
    if constexpr (std::same_as<V, std::vector<std::uint8_t>>) {  // byte lists (saved blobs) in one pass
      append_json_bytes(out_, items);
      return;
    }
    out_.push_back('[');
    bool first = true;
    for (const auto& e : items) {
      if (!first) out_.push_back(',');
      first = false;
      element(e);
    }
    out_.push_back(']');
  }
  template <class M>
  void map(const M& m) {
    const Level level(*this);
    out_.push_back('{');
    bool first = true;
    for (const auto& [name, item] : m) {
      if (!first) out_.push_back(',');
      first = false;
      append_json_string(out_, name);
      out_.push_back(':');
      json_visit(*this, item);
    }
    out_.push_back('}');
  }
  template <class T>
  void optional(const std::optional<T>& v) {
    if (v) {
      json_visit(*this, *v);
    } else {
      out_.append("null");
    }
  }

  struct Members {
    JsonTextWriterIoT& io;
    bool first = true;
    template <class T>
    void operator()(std::string_view name, T&& x) {
      io.out_.push_back(first ? '{' : ',');
      first = false;
      io.append_name(name);
      io.out_.push_back(':');
      json_visit(io, x);
    }
  };
  // A record's member names as its description gives them, gathered before any is written.
  struct MemberNames {
    JsonTextWriterIoT& io;
    template <class T>
    void operator()(std::string_view name, T&& /*x*/) {
      io.names_.push_back(name);
    }
  };
  // Writes only the member at place `pick` of the description's order.
  struct PickedMember {
    JsonTextWriterIoT& io;
    std::size_t pick;
    bool comma;
    std::size_t at = 0;
    template <class T>
    void operator()(std::string_view name, T&& x) {
      if (at++ != pick) return;
      if (comma) io.out_.push_back(',');
      io.append_name(name);
      io.out_.push_back(':');
      json_visit(io, x);
    }
  };
  template <class F>
  void record(const JsonRecordInfo&, F&& members) {
    const Level level(*this);
    if constexpr (kSortMembers) {
      // The names first; then each member is written straight into place in name order, by
      // running the description once per member and writing only the one picked, so no
      // member's text is ever moved.
      const std::size_t base = names_.size();
      MemberNames names{*this};
      members(names);
      const std::size_t n = names_.size() - base;
      bool ordered = true;
      for (std::size_t i = base + 1; i < names_.size() && ordered; ++i) ordered = names_[i - 1] < names_[i];
      if (ordered) {
        names_.resize(base);
        Members m{*this};
        members(m);
        out_.append(m.first ? "{}" : "}");
        return;
      }
      // Places in name order. Insertion sort: stable, so of a repeated name the later member
      // comes last, and that one is written.
      const std::size_t order_base = order_.size();
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = order_.size();
        order_.push_back(i);
        for (; j > order_base && names_[base + i] < names_[base + order_[j - 1]]; --j) order_[j] = order_[j - 1];
        order_[j] = i;
      }
      out_.push_back('{');
      bool comma = false;
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order_[order_base + k];
        if (k + 1 < n && names_[base + order_[order_base + k + 1]] == names_[base + i]) continue;
        PickedMember m{*this, i, comma};
        members(m);
        comma = true;
      }
      out_.push_back('}');
      order_.resize(order_base);
      names_.resize(base);
    } else {
      Members m{*this};
      members(m);
      out_.append(m.first ? "{}" : "}");
    }
  }

  struct Elements {
    JsonTextWriterIoT& io;
    bool first = true;
    template <class T>
    void operator()(T&& x) {
      io.out_.push_back(first ? '[' : ',');
      first = false;
      json_visit(io, x);
    }
  };
  template <class F>
  void tuple(std::string_view /*expected*/, F&& elements) {
    const Level level(*this);
    Elements e{*this};
    elements(e);
    out_.append(e.first ? "[]" : "]");
  }

  struct Payload {
    JsonTextWriterIoT& io;
    void unit() {}
    template <class T>
    void payload(T&& x) {
      json_visit(io, x);
    }
  };
  template <class F>
  void variant(const JsonVariantInfo& info, std::size_t i, F&& body) {
    if (info.is_unit(i)) {
      append_name(info.names[i]);
      return;
    }
    const Level level(*this);
    out_.push_back('{');
    append_name(info.names[i]);
    out_.push_back(':');
    Payload p{*this};
    body(p, i);
    out_.push_back('}');
  }

 private:
  // One more level of nesting for as long as it lives.
  struct Level {
    JsonTextWriterIoT& io;
    explicit Level(JsonTextWriterIoT& w) : io(w) {
      if (++io.depth_ > io.max_depth_) io.max_depth_ = io.depth_;
    }
    ~Level() { --io.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  };

  // Variant and member names are plain identifiers: written without escaping.
  void append_name(std::string_view name) {
    out_.push_back('"');
    out_.append(name);
    out_.push_back('"');
  }

  std::string& out_;
  std::uint32_t depth_ = 0;
  std::uint32_t max_depth_ = 0;
  // The member names and name-order places of the records being written, innermost last.
  std::vector<std::string_view> names_;
  std::vector<std::size_t> order_;
};
using JsonTextWriterIo = JsonTextWriterIoT<false>;
using JsonSortedTextWriterIo = JsonTextWriterIoT<true>;

// ---- the value builder ----

class JsonValueWriterIo {
 public:
  static constexpr bool kReads = false;
  explicit JsonValueWriterIo(JsonValue& out) : out_(&out) {}
  [[nodiscard]] static constexpr bool ok() { return true; }

  void scalar(bool b) { *out_ = JsonValue(b); }
  void scalar(double v) { *out_ = std::isfinite(v) ? JsonValue(v) : JsonValue(); }
  void scalar(float v) { *out_ = std::isfinite(v) ? JsonValue::f32(v) : JsonValue(); }
  void scalar(const std::string& s) { *out_ = JsonValue(s); }
  template <std::integral T>
  void scalar(T v) {
    if constexpr (std::is_signed_v<T>) {
      *out_ = JsonValue(static_cast<long long>(v));
    } else {
      *out_ = JsonValue(static_cast<unsigned long long>(v));
    }
  }
  void usize(std::uint64_t v) { *out_ = JsonValue(static_cast<unsigned long long>(v)); }
  void enum_name(std::string_view name) { *out_ = JsonValue(name); }

  template <class V, class F>
  void sequence(const V& items, F&& element) {
    if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
      // Byte lists (snapshots carried as bytes) stay compact: one byte per element, not a node.
      *out_ = JsonValue::bytes(items);
      return;
    }
    JsonArray arr;
    arr.reserve(items.size());
    JsonValue* outer = out_;
    for (const auto& e : items) {
      out_ = &arr.emplace_back();
      element(e);
    }
    out_ = outer;
    *out_ = JsonValue(std::move(arr));
  }
  template <class M>
  void map(const M& m) {
    JsonObject obj;
    JsonValue* outer = out_;
    for (const auto& [name, item] : m) {
      out_ = &obj.emplace_hint(obj.end(), name, JsonValue())->second;
      json_visit(*this, item);
    }
    out_ = outer;
    *out_ = JsonValue(std::move(obj));
  }
  template <class T>
  void optional(const std::optional<T>& v) {
    if (v) {
      json_visit(*this, *v);
    } else {
      *out_ = JsonValue();
    }
  }

  struct Members {
    JsonValueWriterIo& io;
    JsonObject obj;
    template <class T>
    void operator()(std::string_view name, T&& x) {
      io.out_ = &obj.insert_or_assign(std::string(name), JsonValue()).first->second;
      json_visit(io, x);
    }
  };
  template <class F>
  void record(const JsonRecordInfo&, F&& members) {
    JsonValue* outer = out_;
    Members m{*this, {}};
    members(m);
    out_ = outer;
    *out_ = JsonValue(std::move(m.obj));
  }

  struct Elements {
    JsonValueWriterIo& io;
    JsonArray arr;
    template <class T>
    void operator()(T&& x) {
      io.out_ = &arr.emplace_back();
      json_visit(io, x);
    }
  };
  template <class F>
  void tuple(std::string_view /*expected*/, F&& elements) {
    JsonValue* outer = out_;
    Elements e{*this, {}};
    elements(e);
    out_ = outer;
    *out_ = JsonValue(std::move(e.arr));
  }

  struct Payload {
    JsonValueWriterIo& io;
    void unit() {}
    template <class T>
    void payload(T&& x) {
      json_visit(io, x);
    }
  };
  template <class F>
  void variant(const JsonVariantInfo& info, std::size_t i, F&& body) {
    if (info.is_unit(i)) {
      *out_ = JsonValue(info.names[i]);
      return;
    }
    JsonObject obj;
    JsonValue* outer = out_;
    out_ = &obj.emplace(std::string(info.names[i]), JsonValue()).first->second;
    Payload p{*this};
    body(p, i);
    out_ = outer;
    *out_ = JsonValue(std::move(obj));
  }

 private:
  JsonValue* out_;
};

// ---- the text reader ----

// The forms the text reader takes: All, every form of the text road; ValueReader, only those
// the value reader takes as well (a struct variant's data as an object, not as an array), for
// a caller that reads text in the value reader's stead and gives way to it on any failure.
enum class JsonTextForms : std::uint8_t { All, ValueReader };

class JsonTextReaderIo {
 public:
  static constexpr bool kReads = true;
  explicit JsonTextReaderIo(JsonTextReader& r, JsonTextForms forms = JsonTextForms::All) : r_(r), forms_(forms) {}
  [[nodiscard]] bool ok() const { return !failed_; }
  [[nodiscard]] JsonError take_error() { return std::move(err_); }
  // Fails with `text` at the current position.
  void fail(std::string text) { fail_with(r_.error(std::move(text))); }

  template <class T>
    requires json_detail::Scalar<T>
  void scalar(T& x) {
    if (failed_) return;
    take(read_scalar<T>(), x);
  }
  void usize(std::uint64_t& x) {
    if (failed_) return;
    take(r_.read_usize(), x);
  }
  template <class T, class R>
  void foreign(T& x, R& read) {
    if (failed_) return;
    take(read(r_), x);
  }
  void unit_enum(std::span<const std::string_view> names, std::size_t& index);
  // Opens the one-member object of a variant written as {"Name": payload} and matches its key;
  // none after recording the failure.
  std::optional<std::size_t> open_variant_object(std::span<const std::string_view> names);

  template <class V, class F>
  void sequence(V& items, F&& element) {
    if (failed_ || !expect_open(JsonPeek::Array, "a sequence")) return;
    if constexpr (std::same_as<V, std::vector<std::uint8_t>>) {
      // Byte lists (saved blobs) in one pass, with the errors of the element-wise read.
      take(r_.read_byte_list(), items);
      return;
    }
    if (!step(r_.begin_array())) return;
    items.clear();
    for (bool first = true;; first = false) {
      auto more = r_.next_element(first);
      if (!more) return fail_with(std::move(more).error());
      if (!*more) return;
      element(items.emplace_back());
      if (failed_) return;
    }
  }
  template <class M>
  void map(M& m) {
    if (failed_ || !expect_open(JsonPeek::Object, "a map")) return;
    if (!step(r_.begin_object())) return;
    m.clear();
    for (bool first = true;; first = false) {
      auto key = r_.next_key(first);
      if (!key) return fail_with(std::move(key).error());
      if (!key->has_value()) return;
      typename M::mapped_type item{};
      json_visit(*this, item);
      if (failed_) return;
      m.insert_or_assign(std::move(**key), std::move(item));
    }
  }
  template <class T>
  void optional(std::optional<T>& v) {
    if (failed_) return;
    if (r_.peek() == JsonPeek::Null) {
      step(r_.read_value());
      v.reset();
      return;
    }
    json_visit(*this, v.emplace());
  }

  // Record members. Object form: a first pass walks the members in declaration order and
  // takes each one whose name is the member just read, then reads the next name, so an object
  // written in declaration order (as the writers write it) is read in one pass; whatever is
  // left (members out of order, unknown or repeated) is then read one name at a time, each
  // call looking at the one member just read. Array form: each call reads the next element. A
  // last pass reports a missing member.
  struct Members {
    enum class Mode : std::uint8_t { InOrder, Key, Array, Missing };
    JsonTextReaderIo& io;
    const JsonRecordInfo& info;
    Mode mode;
    std::string key;
    std::size_t ordinal = 0;
    std::bitset<kJsonMaxRecordMembers> seen{};
    bool matched = false;
    bool ended = false;  // the closing bracket or brace has been read
    // Reads the next member name into `key`; false at the closing brace or on an error.
    bool next_key(bool first) {
      auto more = io.r_.next_key_into(first, key);
      if (!more) {
        io.fail_with(std::move(more).error());
        return false;
      }
      ended = !*more;
      return *more;
    }
    template <class T>
    void operator()(std::string_view name, T&& x) {
      const std::size_t i = ordinal++;
      if (io.failed_) return;
      switch (mode) {
        case Mode::InOrder:
          if (ended || name != key) return;
          seen[i] = true;
          json_visit(io, x);
          if (!io.failed_) next_key(false);
          return;
        case Mode::Key:
          if (matched || name != key) return;
          matched = true;
          if (seen[i]) return io.fail(json_duplicate_field(name));
          seen[i] = true;
          json_visit(io, x);
          return;
        case Mode::Array: {
          if (!ended) {
            auto more = io.r_.next_element(i == 0);
            if (!more) return io.fail_with(std::move(more).error());
            if (*more) return json_visit(io, x);
            ended = true;
          }
          return json_detail::take_cut_member(io, i, info, x);
        }
        case Mode::Missing:
          if (!seen[i]) json_detail::take_missing_member(io, name, x);
          return;
      }
    }
  };
  template <class F>
  void record(const JsonRecordInfo& info, F&& members) {
    if (failed_) return;
    switch (r_.peek()) {
      case JsonPeek::Object: {
        if (!step(r_.begin_object())) return;
        Members m{*this, info, Members::Mode::InOrder, {}};
        if (m.next_key(true)) members(m);
        if (failed_) return;
        m.mode = Members::Mode::Key;
        while (!m.ended) {
          m.matched = false;
          m.ordinal = 0;
          members(m);
          if (failed_) return;
          if (!m.matched && !step(r_.read_value())) return;  // an unknown member is read over
          if (!m.next_key(false) && failed_) return;
        }
        m.mode = Members::Mode::Missing;
        m.ordinal = 0;
        members(m);
        return;
      }
      case JsonPeek::Array: {
        if (!step(r_.begin_array())) return;
        Members m{*this, info, Members::Mode::Array, {}};
        members(m);
        if (failed_ || m.ended) return;
        auto more = r_.next_element(false);
        if (!more) return fail_with(std::move(more).error());
        if (*more) fail("trailing characters");
        return;
      }
      case JsonPeek::End: return fail("EOF while parsing a value");
      default: return fail_type(info.struct_text);
    }
  }

  // Tuple elements: each call reads the next element of the array.
  struct Elements {
    JsonTextReaderIo& io;
    std::string_view expected;
    std::size_t ordinal = 0;
    template <class T>
    void operator()(T&& x) {
      const std::size_t i = ordinal++;
      if (io.failed_) return;
      auto more = io.r_.next_element(i == 0);
      if (!more) return io.fail_with(std::move(more).error());
      if (!*more) return io.fail(json_invalid_length(i, expected));
      json_visit(io, x);
    }
  };
  template <class F>
  void tuple(std::string_view expected, F&& elements) {
    if (failed_ || !expect_open(JsonPeek::Array, expected)) return;
    if (!step(r_.begin_array())) return;
    Elements e{*this, expected};
    elements(e);
    if (failed_) return;
    auto more = r_.next_element(e.ordinal == 0);
    if (!more) return fail_with(std::move(more).error());
    if (*more) fail("trailing characters");
  }

  struct Payload {
    JsonTextReaderIo& io;
    bool bare;  // the variant was a bare name: there is no payload to read
    void unit();
    template <class T>
    void payload(T&& x) {
      json_visit(io, x);
    }
  };
  template <class F>
  void variant(const JsonVariantInfo& info, std::size_t /*written*/, F&& body) {
    if (failed_) return;
    switch (r_.peek()) {
      case JsonPeek::End: return fail("EOF while parsing a value");
      case JsonPeek::String: {
        auto i = bare_variant(info);
        if (!i) return;
        Payload p{*this, true};
        body(p, *i);
        return;
      }
      case JsonPeek::Object: {
        auto i = open_variant_object(info.names);
        if (!i) return;
        if (forms_ == JsonTextForms::ValueReader && info.is_struct(*i) && r_.peek() != JsonPeek::Object) {
          return fail_type("struct variant");
        }
        Payload p{*this, false};
        body(p, *i);
        if (!failed_) step(r_.end_single_member_object());
        return;
      }
      default: return fail("expected value");
    }
  }

 private:
  void fail_with(JsonError e) {
    if (failed_) return;
    failed_ = true;
    err_ = std::move(e);
  }
  template <class T>
  bool step(std::expected<T, JsonError>&& r) {
    if (!r) fail_with(std::move(r).error());
    return !failed_;
  }
  template <class T, class U>
  void take(std::expected<T, JsonError>&& r, U& x) {
    if (!r) return fail_with(std::move(r).error());
    x = std::move(*r);
  }
  template <class T>
  std::expected<T, JsonError> read_scalar() {
    if constexpr (std::same_as<T, bool>) return r_.read_bool();
    else if constexpr (std::same_as<T, std::string>) return r_.read_string();
    else if constexpr (std::same_as<T, double>) return r_.read_f64();
    else if constexpr (std::same_as<T, float>) return r_.read_f32();
    else if constexpr (std::same_as<T, std::uint8_t>) return r_.read_u8();
    else if constexpr (std::same_as<T, std::uint16_t>) return r_.read_u16();
    else if constexpr (std::same_as<T, std::uint32_t>) return r_.read_u32();
    else if constexpr (std::same_as<T, std::uint64_t>) return r_.read_u64();
    else if constexpr (std::same_as<T, std::int8_t>) return r_.read_i8();
    else if constexpr (std::same_as<T, std::int16_t>) return r_.read_i16();
    else if constexpr (std::same_as<T, std::int32_t>) return r_.read_i32();
    else if constexpr (std::same_as<T, std::int64_t>) return r_.read_i64();
    else static_assert(sizeof(T) == 0, "no JSON reading for this scalar");
  }
  // The next value must open an array/object; else the error for `expected`.
  bool expect_open(JsonPeek kind, std::string_view expected);
  void fail_type(std::string_view expected);
  std::optional<std::size_t> bare_variant(const JsonVariantInfo& info);

  JsonTextReader& r_;
  JsonTextForms forms_;
  JsonError err_;
  bool failed_ = false;
};

// ---- the value reader ----

class JsonValueReaderIo {
 public:
  static constexpr bool kReads = true;
  explicit JsonValueReaderIo(const JsonValue& v) : cur_(&v) {}
  [[nodiscard]] bool ok() const { return !failed_; }
  [[nodiscard]] JsonError take_error() { return std::move(err_); }
  void fail(std::string text) { fail_with(JsonError::bare(std::move(text))); }

  template <class T>
    requires json_detail::Scalar<T>
  void scalar(T& x) {
    if (failed_) return;
    take(read_scalar<T>(), x);
  }
  void usize(std::uint64_t& x) {
    if (failed_) return;
    take(json_read_usize(*cur_), x);
  }
  void unit_enum(std::span<const std::string_view> names, std::size_t& index);

  template <class V, class F>
  void sequence(V& items, F&& element) {
    if (failed_) return;
    if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
      // A compact byte list is taken whole instead of being expanded into nodes.
      if (const auto* b = cur_->as_bytes()) {
        items = *b;
        return;
      }
    }
    const auto* a = cur_->as_array();
    if (a == nullptr) return fail_type("a sequence");
    items.clear();
    items.reserve(a->size());
    Enter in(*this);
    for (const auto& e : *a) {
      cur_ = &e;
      element(items.emplace_back());
      if (failed_) return;
    }
  }
  template <class M>
  void map(M& m) {
    if (failed_) return;
    const auto* o = cur_->as_object();
    if (o == nullptr) return fail_type("a map");
    m.clear();
    Enter in(*this);
    for (const auto& [name, item] : *o) {
      cur_ = &item;
      typename M::mapped_type v{};
      json_visit(*this, v);
      if (failed_) return;
      m.insert_or_assign(m.end(), name, std::move(v));
    }
  }
  template <class T>
  void optional(std::optional<T>& v) {
    if (failed_) return;
    if (cur_->is_null()) {
      v.reset();
      return;
    }
    json_visit(*this, v.emplace());
  }

  // Record members: in object form each call looks at one member of the object (met in the
  // object's byte-wise order); in array form each call takes the next element.
  struct Members {
    enum class Mode : std::uint8_t { Key, Array, Missing };
    JsonValueReaderIo& io;
    const JsonRecordInfo& info;
    Mode mode;
    std::string_view key;
    const JsonValue* item = nullptr;
    const JsonArray* array = nullptr;
    std::size_t ordinal = 0;
    std::bitset<kJsonMaxRecordMembers> seen{};
    template <class T>
    void operator()(std::string_view name, T&& x) {
      const std::size_t i = ordinal++;
      if (io.failed_) return;
      switch (mode) {
        case Mode::Key:
          if (name != key) return;
          seen[i] = true;
          io.cur_ = item;
          json_visit(io, x);
          return;
        case Mode::Array:
          if (i < array->size()) {
            io.cur_ = &(*array)[i];
            json_visit(io, x);
          } else {
            json_detail::take_cut_member(io, i, info, x);
          }
          return;
        case Mode::Missing:
          if (!seen[i]) json_detail::take_missing_member(io, name, x);
          return;
      }
    }
  };
  template <class F>
  void record(const JsonRecordInfo& info, F&& members) {
    if (failed_) return;
    if (const auto* o = cur_->as_object()) {
      Enter in(*this);
      Members m{*this, info, Members::Mode::Key, {}};
      for (const auto& [name, item] : *o) {
        m.key = name;
        m.item = &item;
        m.ordinal = 0;
        members(m);
        if (failed_) return;
      }
      m.mode = Members::Mode::Missing;
      m.ordinal = 0;
      members(m);
      return;
    }
    if (const auto* a = cur_->as_array()) {
      Enter in(*this);
      Members m{*this, info, Members::Mode::Array, {}};
      m.array = a;
      members(m);
      if (failed_) return;
      if (a->size() > m.ordinal) fail(json_invalid_length(a->size(), "fewer elements in array"));
      return;
    }
    fail_type(info.struct_text);
  }

  // Tuple elements: each call takes the next element of the array.
  struct Elements {
    JsonValueReaderIo& io;
    std::string_view expected;
    const JsonArray& array;
    std::size_t ordinal = 0;
    template <class T>
    void operator()(T&& x) {
      const std::size_t i = ordinal++;
      if (io.failed_) return;
      if (i >= array.size()) return io.fail(json_invalid_length(array.size(), expected));
      io.cur_ = &array[i];
      json_visit(io, x);
    }
  };
  template <class F>
  void tuple(std::string_view expected, F&& elements) {
    if (failed_) return;
    const auto* a = cur_->as_array();
    if (a == nullptr) return fail_type(expected);
    Enter in(*this);
    Elements e{*this, expected, *a};
    elements(e);
    if (failed_) return;
    if (a->size() > e.ordinal) fail(json_invalid_length(a->size(), "fewer elements in array"));
  }

  struct Payload {
    JsonValueReaderIo& io;
    bool bare;
    void unit() {
      if (!bare && !io.failed_ && !io.cur_->is_null()) io.fail_type("unit");
    }
    template <class T>
    void payload(T&& x) {
      json_visit(io, x);
    }
  };
  template <class F>
  void variant(const JsonVariantInfo& info, std::size_t /*written*/, F&& body) {
    if (failed_) return;
    // A parsed value is within the nesting limit already; one built in memory may not be.
    if (depth_ > kJsonDepthBudget) return fail("recursion limit exceeded");
    if (const auto* s = cur_->as_string()) {
      auto i = json_match_variant(*s, info.names);
      if (!i) return fail_with(std::move(i).error());
      if (!info.is_unit(*i)) {
        return fail(json_invalid_type("unit variant", info.is_struct(*i) ? "struct variant" : "newtype variant"));
      }
      Payload p{*this, true};
      body(p, *i);
      return;
    }
    if (const auto* o = cur_->as_object()) {
      if (o->size() != 1) return fail(json_invalid_value("map", "map with a single key"));
      auto i = json_match_variant(o->begin()->first, info.names);
      if (!i) return fail_with(std::move(i).error());
      const JsonValue& payload = o->begin()->second;
      // The value road takes a struct variant's members in the named form only.
      if (info.is_struct(*i) && !payload.is_object()) {
        return fail(json_invalid_type(json_unexpected(payload), "struct variant"));
      }
      Enter in(*this);
      cur_ = &payload;
      Payload p{*this, false};
      body(p, *i);
      return;
    }
    fail_type("string or map");
  }

 private:
  // One level down for the duration of a container; restores the current value on leaving.
  struct Enter {
    JsonValueReaderIo& io;
    const JsonValue* saved;
    explicit Enter(JsonValueReaderIo& i) : io(i), saved(i.cur_) { ++io.depth_; }
    ~Enter() {
      --io.depth_;
      io.cur_ = saved;
    }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
  };
  void fail_with(JsonError e) {
    if (failed_) return;
    failed_ = true;
    err_ = std::move(e);
  }
  void fail_type(std::string_view expected) { fail(json_invalid_type(json_unexpected(*cur_), expected)); }
  template <class T, class U>
  void take(std::expected<T, JsonError>&& r, U& x) {
    if (!r) return fail_with(std::move(r).error());
    x = std::move(*r);
  }
  template <class T>
  std::expected<T, JsonError> read_scalar() {
    const JsonValue& v = *cur_;
    if constexpr (std::same_as<T, bool>) return json_read_bool(v);
    else if constexpr (std::same_as<T, std::string>) return json_read_string(v);
    else if constexpr (std::same_as<T, double>) return json_read_f64(v);
    else if constexpr (std::same_as<T, float>) return json_read_f32(v);
    else if constexpr (std::same_as<T, std::uint8_t>) return json_read_u8(v);
    else if constexpr (std::same_as<T, std::uint16_t>) return json_read_u16(v);
    else if constexpr (std::same_as<T, std::uint32_t>) return json_read_u32(v);
    else if constexpr (std::same_as<T, std::uint64_t>) return json_read_u64(v);
    else if constexpr (std::same_as<T, std::int8_t>) return json_read_i8(v);
    else if constexpr (std::same_as<T, std::int16_t>) return json_read_i16(v);
    else if constexpr (std::same_as<T, std::int32_t>) return json_read_i32(v);
    else if constexpr (std::same_as<T, std::int64_t>) return json_read_i64(v);
    else static_assert(sizeof(T) == 0, "no JSON reading for this scalar");
  }

  const JsonValue* cur_;
  std::uint32_t depth_ = 0;
  JsonError err_;
  bool failed_ = false;
};

// ---- entry points ----

// Writes any described value (or adaptor) as compact JSON text.
template <class T>
void json_write_text(T&& x, std::string& out) {
  JsonTextWriterIo io(out);
  json_visit(io, x);
}

// Writes the text that write_json(json_build(x)) gives (every record's members in byte-wise
// name order), without building the value; returns the deepest nesting written, as
// write_json's depth check counts it.
template <class T>
std::uint32_t json_write_sorted_text(T&& x, std::string& out) {
  JsonSortedTextWriterIo io(out);
  json_visit(io, x);
  return io.max_depth();
}

// Builds the untyped value of any described value (or adaptor).
template <class T>
JsonValue json_build(T&& x) {
  JsonValue v;
  JsonValueWriterIo io(v);
  json_visit(io, x);
  return v;
}

// Reads a T from text; `read` (optional) visits an adaptor over the T instead of the T itself.
template <class T>
std::expected<T, JsonError> json_read_text(JsonTextReader& r, JsonTextForms forms = JsonTextForms::All) {
  T x{};
  JsonTextReaderIo io(r, forms);
  json_visit(io, x);
  if (!io.ok()) return std::unexpected(io.take_error());
  return x;
}
template <class T, class F>
std::expected<T, JsonError> json_read_text_with(JsonTextReader& r, F&& visit) {
  T x{};
  JsonTextReaderIo io(r);
  visit(io, x);
  if (!io.ok()) return std::unexpected(io.take_error());
  return x;
}

// Reads a T from an untyped value.
template <class T>
std::expected<T, JsonError> json_read_value(const JsonValue& v) {
  T x{};
  JsonValueReaderIo io(v);
  json_visit(io, x);
  if (!io.ok()) return std::unexpected(io.take_error());
  return x;
}
template <class T, class F>
std::expected<T, JsonError> json_read_value_with(const JsonValue& v, F&& visit) {
  T x{};
  JsonValueReaderIo io(v);
  visit(io, x);
  if (!io.ok()) return std::unexpected(io.take_error());
  return x;
}

}  // namespace brv::base
