// Variables of the script machine: declared types and scopes, the variable slot (dimensions and
// data, last dimension fastest), argument bindings (temporaries and aliases of compiled
// expressions) and the element rules shared by reads and writes.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

enum class VarScope : std::uint8_t { Global = 0, AutoDelete = 1, Local = 2, Status = 3 };

using IndexList = std::vector<std::uint64_t>;

// One declared variable. A scalar holds one element; an array the product of its dimensions.
// A slot whose data is empty reads as Null.
struct VarSlot {
  std::uint8_t var_type = static_cast<std::uint8_t>(VarType::Int);
  std::uint8_t scope = static_cast<std::uint8_t>(VarScope::Global);
  std::vector<std::uint64_t> dims;
  std::vector<VmValue> data;

  // A scalar slot holding the value unconverted.
  [[nodiscard]] static VarSlot scalar(std::uint8_t var_type, std::uint8_t scope, VmValue value);

  bool operator==(const VarSlot&) const = default;
};

// Byte-wise name order (as unsigned bytes, a proper prefix first), compared eight bytes at a
// time without a library call: script names are short and share long prefixes.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x = 0, y = 0;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        // Compared as big-endian numbers, the first differing byte decides.
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y;
      }
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};

// Name equality that rejects on the length and the last byte before comparing the rest: the
// compiler's temporaries ("____1", "____2", ...) differ only at the end.
inline bool same_name(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  if (a.back() != b.back()) return false;
  if (a.size() > 16) return a.compare(b) == 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Moves whenever a slot map anywhere gains or loses a name, is made, replaced or dropped; never
// for a change inside a slot. A cache of slot pointers that saw the same value still holds
// (node-based maps keep a slot where it is until it is erased). Relaxed order suffices: the
// Vm that reads it is the one whose maps change, on the thread that holds it.
inline std::atomic<std::uint64_t> slot_layout_version{0};

// Slots by name, names compared as exact bytes: a std::map whose changes of layout move
// slot_layout_version.
class SlotMap {
  using Map = std::map<std::string, VarSlot, NameLess>;

 public:
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using size_type = Map::size_type;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;
  using json_string_map = void;  // saved as a JSON object, keys in the map's order

  SlotMap() noexcept { changed(); }
  SlotMap(std::initializer_list<value_type> items) : map_(items) { changed(); }
  SlotMap(const SlotMap& o) : map_(o.map_) { changed(); }
  SlotMap(SlotMap&& o) noexcept : map_(std::move(o.map_)) { changed(); }
  SlotMap& operator=(const SlotMap& o) {
    map_ = o.map_;
    changed();
    return *this;
  }
  SlotMap& operator=(SlotMap&& o) noexcept {
    map_ = std::move(o.map_);
    changed();
    return *this;
  }
  ~SlotMap() { changed(); }

  [[nodiscard]] iterator begin() noexcept { return map_.begin(); }
  [[nodiscard]] iterator end() noexcept { return map_.end(); }
  [[nodiscard]] const_iterator begin() const noexcept { return map_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return map_.end(); }
  [[nodiscard]] size_type size() const noexcept { return map_.size(); }
  [[nodiscard]] bool empty() const noexcept { return map_.empty(); }
  [[nodiscard]] iterator find(std::string_view name) { return map_.find(name); }
  [[nodiscard]] const_iterator find(std::string_view name) const { return map_.find(name); }
  [[nodiscard]] bool contains(std::string_view name) const { return map_.find(name) != map_.end(); }

  template <class K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& name, V&& slot) {
    changed();
    return map_.insert_or_assign(std::string(std::forward<K>(name)), std::forward<V>(slot));
  }
  template <class K, class V>
  iterator insert_or_assign(const_iterator hint, K&& name, V&& slot) {
    changed();
    return map_.insert_or_assign(hint, std::string(std::forward<K>(name)), std::forward<V>(slot));
  }
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& name, Args&&... args) {
    changed();
    return map_.emplace(std::string(std::forward<K>(name)), std::forward<Args>(args)...);
  }
  VarSlot& operator[](std::string_view name) {
    changed();
    return map_[std::string(name)];
  }
  iterator erase(const_iterator it) {
    changed();
    return map_.erase(it);
  }
  size_type erase(std::string_view name) {
    auto it = map_.find(name);
    if (it == map_.end()) return 0;
    erase(it);
    return 1;
  }
  void clear() noexcept {
    changed();
    map_.clear();
  }
  template <class Pred>
  friend size_type erase_if(SlotMap& m, Pred pred) {
    m.changed();
    return std::erase_if(m.map_, pred);
  }

  bool operator==(const SlotMap& o) const { return map_ == o.map_; }

 private:
  static void changed() noexcept { slot_layout_version.fetch_add(1, std::memory_order_relaxed); }

  Map map_;
};

// An alias to a variable or one of its elements (empty indices: the caller's indices apply).
struct AliasTarget {
  std::string name;
  IndexList indices;
  bool operator==(const AliasTarget&) const = default;
};

// A binding stands for a value it owns, or for a variable (element).
using BindingTarget = std::variant<VmValue, AliasTarget>;

struct ArgBinding {
  std::string name;
  BindingTarget target;
};

// The declared type a new variable takes from a value: Int for Null and Int, Float, Bool, and
// Str for texts, lists and maps.
[[nodiscard]] VarType var_type_for_value(const VmValue& value) noexcept;

// The default value of a declared type: Int 0 (Alias and Int), Float 0.0, Bool false, Str "".
[[nodiscard]] VmValue type_default(std::uint8_t var_type);

// The element that an index list selects, or IndexOutOfBounds. Never trusts data.size() to
// match the product of the dimensions.
[[nodiscard]] std::expected<const VmValue*, VmError> flat_element_index(const VarSlot& slot,
                                                                       std::span<const std::uint64_t> indices);

// Replaces the selected element by the value converted to the slot's type; on failure the slot
// is unchanged.
[[nodiscard]] std::expected<void, VmError> assign_slot_element(VarSlot& slot, std::span<const std::uint64_t> indices,
                                                               VmValue value);

// Whether an array of `count` elements may be held: nothing when it is within
// base::limits::kMaxScriptArrayElements, else the refusal IndexOutOfBounds (index = the count,
// saturated; len = the cap). Every array that grows asks this before it allocates.
[[nodiscard]] std::expected<void, VmError> check_array_elements(std::uint64_t count);

// Gives a slot new dimensions, keeping its leading elements in storage order. A product of the
// dimensions that overflows or passes base::limits::kMaxScriptArrayElements is refused with
// IndexOutOfBounds (index = the requested count, saturated; len = the cap) before anything is
// allocated, and the slot is unchanged.
[[nodiscard]] std::expected<void, VmError> declare_with_dims(VarSlot& slot, std::vector<std::uint64_t> dims);

}  // namespace brv::vm
