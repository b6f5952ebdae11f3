// MockHost: a test-only HostInterface for the script machine's tests. It keeps a property
// store, a map of game files (scripts and text files), a log of every call, failure injection
// per operation, menus with items, map regions, one Edit box, queued events and fixed answers
// for the clock, random numbers, system variables and handlers. Deleting a component deletes
// its descendants (by their "parent" property), as the runtime does.
//
// Component names are compared trimmed and ASCII-lower-cased, as the runtime does. Every call
// appends "operation(arguments)" to `calls`; `fail(op, error)` makes every later call of a
// fallible operation return that error until `succeed(op)`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/vm/host.h"

namespace brv::tools {

struct MockMenuItem {
  std::string caption;
  bool checked = false, enabled = true, visible = true, selected = false;
  std::int32_t group_index = 0;
};

class MockHost : public vm::HostInterface {
 public:
  // A Set request grows a menu up to this item index, as the runtime does; a larger index
  // changes nothing.
  static constexpr std::size_t kMaxGrownMenuIndex = 4096;

  // ---- Test set-up and inspection ----
  std::map<std::string, vm::Bytes> files;  // by exact name
  base::TextEncoding encoding = base::TextEncoding::ShiftJis;
  std::map<std::pair<std::string, std::string>, vm::VmValue> props;  // (component key, property)
  std::set<std::string> components;                                 // component keys
  std::map<std::string, vm::VmValue> system_values;                 // answers of system_var
  std::map<std::string, std::vector<MockMenuItem>> menus;           // by component key
  std::map<std::string, std::string> message_text;                   // by component key
  std::optional<std::string> edit_name;                              // the one Edit box
  std::string edit_text;
  std::vector<vm::VmEvent> pending_events;
  std::map<std::string, vm::HandlerRef> key_handlers;                // by event name
  std::map<std::string, vm::HandlerRef> pointer_handlers;            // by event name, any point
  std::vector<vm::HandlerRef> idle;
  std::vector<vm::ScrappedMenu> scrap_menus;
  std::map<std::int32_t, std::pair<std::string, vm::Bytes>> saves;  // slot -> (title, state)
  vm::Bytes host_snapshot;
  std::map<std::string, std::vector<std::string>> cabinets;
  std::vector<vm::FlipRequest> flips;
  std::vector<vm::PropMotionRequest> motions;
  std::vector<vm::AudioRequest> audio;
  std::uint64_t now = 0;
  std::uint32_t next_random = 0;  // random(n) gives next_random % n (0 for n = 0)
  std::vector<std::string> calls;
  std::vector<vm::MenuItemOp> menu_ops;  // every menu_item request, in order
  bool logging = true;  // off: calls are not logged (benchmarks)
  // Maps and preview menus: their clickable regions' ids, by component key. Such a component
  // answers "count" (unless set) and the item questions with its regions as items: each
  // visible, enabled, unselected and of group 0, its region id as caption.
  std::map<std::string, std::vector<std::string>> map_regions;

  void fail(std::string op, vm::VmError error) { failures_[std::move(op)] = std::move(error); }
  void succeed(const std::string& op) { failures_.erase(op); }
  void add_component(std::string_view name) { components.insert(key(name)); }
  void put_prop(std::string_view component, std::string_view prop, vm::VmValue v);
  // How many logged calls begin with the text.
  [[nodiscard]] std::size_t count_calls(std::string_view prefix) const;

  [[nodiscard]] static std::string key(std::string_view name);

  // ---- HostInterface ----
  vm::VmResult<vm::Bytes> load_script_bytes(std::string_view name) override;
  base::TextEncoding script_encoding() override;
  vm::VmResult<vm::VmValue> get_prop(std::string_view component, std::string_view prop) override;
  vm::VmResult<void> set_prop(std::string_view component, std::string_view prop, vm::VmValue value) override;
  void create_object(std::string_view class_name, std::string_view name) override;
  void create_component(std::string_view class_name, std::string_view name,
                        std::optional<std::string_view> parent) override;
  void delete_object(std::string_view name) override;
  bool exists(std::string_view name) override;
  std::vector<std::string> list_component_names(std::optional<std::string_view> parent) override;
  std::vector<std::string> list_component_names_alt(std::string_view ignored,
                                                    std::optional<std::string_view> parent) override;
  vm::VmResult<void> start_flip(const vm::FlipRequest& request) override;
  void notify_wait(std::uint32_t ms, bool flag) override;
  vm::VmResult<void> append_message_text(std::string_view component, std::string_view text, bool flag) override;
  vm::VmResult<void> append_message_tpword(std::string_view component, const qrx::TpWord& page) override;
  void clear_message(std::string_view component) override;
  vm::VmResult<void> audio_request(const vm::AudioRequest& request) override;
  vm::VmResult<void> media_play(std::string_view component, bool play, std::uint32_t fade_ms, bool flag1,
                                bool flag2) override;
  vm::VmResult<void> prop_motion(const vm::PropMotionRequest& request) override;
  vm::VmResult<vm::VmValue> menu_item(std::string_view menu, const vm::MenuItemOp& op) override;
  vm::VmResult<vm::Bytes> load_text_file(std::string_view name) override;
  bool file_exists(std::string_view name) override;
  std::vector<vm::ScrappedMenu> rclick_scrap_menus() override;
  std::vector<vm::VmEvent> take_pending_events() override;
  vm::VmResult<std::optional<vm::VmValue>> system_var(std::string_view name) override;
  std::uint64_t now_ms() override;
  std::uint32_t random(std::uint32_t n) override;
  void reset() override;
  vm::VmResult<void> save_game(std::int32_t slot, std::string_view title, std::span<const std::uint8_t> state) override;
  vm::VmResult<std::optional<vm::Bytes>> load_game_state(std::int32_t slot) override;
  std::optional<std::string> save_caption(std::int32_t slot) override;
  vm::VmResult<vm::Bytes> save_host_snapshot() override;
  vm::VmResult<void> restore_host_snapshot(std::span<const std::uint8_t> bytes) override;
  vm::VmResult<void> capture_screen_image(std::string_view name, std::optional<std::uint32_t> width,
                                          std::optional<std::uint32_t> height) override;
  void cabinet_save(std::string_view cabinet, bool invert, std::span<const std::string> names) override;
  void cabinet_load(std::string_view cabinet, bool invert, std::span<const std::string> names) override;
  bool in_cabinet(std::string_view cabinet, std::string_view component) override;
  std::optional<vm::HandlerRef> pointer_handler_at(std::int32_t x, std::int32_t y, std::string_view event) override;
  std::optional<vm::HandlerRef> key_handler(std::string_view event) override;
  std::vector<vm::HandlerRef> idle_handlers() override;
  std::optional<std::string> edit_at_point(std::int32_t x, std::int32_t y) override;
  bool edit_key_input(std::optional<std::string_view> edit, std::uint32_t key) override;

 private:
  // The injected failure of an operation, if any.
  [[nodiscard]] std::optional<vm::VmError> failure(std::string_view op) const;
  [[nodiscard]] static vm::VmValue region_item(const std::vector<std::string>& regions, const vm::MenuItemOp& op);
  template <class... Args>
  void log(fmt::format_string<Args...> format, Args&&... args) {
    if (logging) calls.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  std::map<std::string, vm::VmError, std::less<>> failures_;
};

}  // namespace brv::tools
