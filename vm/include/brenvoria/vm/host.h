// HostInterface: the 41 operations through which the script machine reaches components, text,
// media, files, random numbers, time, events, saving and loading, and the records they take.
// The component runtime implements it; the VM only ever sees this abstract class, so it never
// includes the runtime. Every operation that can fail returns std::expected<..., VmError>;
// runtime failures arrive as VmError::Host carrying the runtime's message.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/qrx/tp_word.h"
#include "brenvoria/vm/error.h"
#include "brenvoria/vm/event.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

using base::Bytes;
template <class T>
using VmResult = std::expected<T, VmError>;

// A screen transition asked for by a Flip command.
struct FlipRequest {
  std::string effect;                 // effect name ("fade", "wipe_21", ...)
  std::vector<VmValue> effect_params; // the last two entries are the effect's two parameters
  std::vector<std::string> targets;   // component names the flip is about
  std::optional<std::string> rule_image;
  std::int64_t invert_targets = 0;    // 0: the targets are selected; else all top-level others
  std::uint32_t duration_ms = 0;      // 0: no transition
  bool delete_targets = false;        // selected components are deleted instead of hidden
};

// A property motion asked for by a PropMotion command.
struct PropMotionRequest {
  std::string name;    // the motion's own name
  std::string target;  // component name, as given
  std::string prop;    // property name, as given
  VmValue value;       // target value
  std::uint32_t duration_ms = 0;
  std::int32_t motion_type = 0;  // 1 ease-in, 2 ease-out, else linear
  bool relative = false;         // the value is added to the start value
};

// Sound requests of the runtime.
struct AudioPlay {
  std::string channel;
  std::string path;
  float volume = 1.0f;  // 0..1
  std::uint32_t fade_ms = 0;
  bool looped = false;
};
struct AudioStop {
  std::string channel;
  std::uint32_t fade_ms = 0;
};
struct AudioSetVolume {
  std::string channel;
  float volume = 1.0f;
  std::uint32_t fade_ms = 0;
};
using AudioRequest = std::variant<AudioPlay, AudioStop, AudioSetVolume>;

// A question about or change of one menu item; the tag selects the operation.
struct MenuItemOp {
  enum class Kind : std::uint8_t {
    GetChecked = 0, SetChecked = 1, GetEnabled = 2, SetEnabled = 3, GetVisible = 4, SetVisible = 5,
    GetSelected = 6, SetSelected = 7, GetGroupIndex = 8, GetCaption = 9, IndexOfCaption = 10, Close = 11,
  };
  Kind kind = Kind::Close;
  std::int32_t index = 0;   // the Get*/Set* operations
  bool value = false;       // the Set* operations
  std::string caption;      // IndexOfCaption
};

// A component's handler: the component's name and the handler text.
struct HandlerRef {
  std::string component;
  std::string handler;
  bool operator==(const HandlerRef&) const = default;
};

// A menu closed by a right click, with its "onclosing" and "onclosed" handler texts.
struct ScrappedMenu {
  std::string name;
  std::string on_closing;
  std::string on_closed;
  bool operator==(const ScrappedMenu&) const = default;
};

class HostInterface {
 public:
  virtual ~HostInterface() = default;

  // 0: bytes of a game file (a missing file gives ScriptNotFound).
  virtual VmResult<Bytes> load_script_bytes(std::string_view name) = 0;
  // 1: the encoding of script strings.
  virtual base::TextEncoding script_encoding() = 0;
  // 2, 3: read and write a component property.
  virtual VmResult<VmValue> get_prop(std::string_view component, std::string_view prop) = 0;
  virtual VmResult<void> set_prop(std::string_view component, std::string_view prop, VmValue value) = 0;
  // 4, 5: create (or replace) a component; the second for a creating command.
  virtual void create_object(std::string_view class_name, std::string_view name) = 0;
  virtual void create_component(std::string_view class_name, std::string_view name,
                                std::optional<std::string_view> parent) = 0;
  // 6: delete a component with its descendants.
  virtual void delete_object(std::string_view name) = 0;
  // 7: a component or motion of that name exists.
  virtual bool exists(std::string_view name) = 0;
  // 8, 9: all names, or the children of a parent (9 ignores its first argument).
  virtual std::vector<std::string> list_component_names(std::optional<std::string_view> parent) = 0;
  virtual std::vector<std::string> list_component_names_alt(std::string_view ignored,
                                                            std::optional<std::string_view> parent) = 0;
  // 10: capture the screen and start a transition.
  virtual VmResult<void> start_flip(const FlipRequest& request) = 0;
  // 11: notice of a Wait command; no effect.
  virtual void notify_wait(std::uint32_t ms, bool flag) = 0;
  // 12, 13: append plain text or a rich-text page to a message window.
  virtual VmResult<void> append_message_text(std::string_view component, std::string_view text, bool flag) = 0;
  virtual VmResult<void> append_message_tpword(std::string_view component, const qrx::TpWord& page) = 0;
  // 14: clear a message window's text.
  virtual void clear_message(std::string_view component) = 0;
  // 15: play, stop or change the volume of a channel.
  virtual VmResult<void> audio_request(const AudioRequest& request) = 0;
  // 16: start or stop the media of a component; the two flags are not used by the runtime.
  virtual VmResult<void> media_play(std::string_view component, bool play, std::uint32_t fade_ms, bool flag1,
                                    bool flag2) = 0;
  // 17: start a property motion.
  virtual VmResult<void> prop_motion(const PropMotionRequest& request) = 0;
  // 18: query or change a menu item.
  virtual VmResult<VmValue> menu_item(std::string_view menu, const MenuItemOp& op) = 0;
  // 19: the same as load_script_bytes, for text files.
  virtual VmResult<Bytes> load_text_file(std::string_view name) = 0;
  // 20: the game has the file.
  virtual bool file_exists(std::string_view name) = 0;
  // 21: close the menus a right click scraps.
  virtual std::vector<ScrappedMenu> rclick_scrap_menus() = 0;
  // 22: drain the runtime's event queue.
  virtual std::vector<VmEvent> take_pending_events() = 0;
  // 23: a runtime system variable (the runtime never fails it).
  virtual VmResult<std::optional<VmValue>> system_var(std::string_view name) = 0;
  // 24: the runtime clock in milliseconds.
  virtual std::uint64_t now_ms() = 0;
  // 25: a random number below n.
  virtual std::uint32_t random(std::uint32_t n) = 0;
  // 26: clear all components and visual state.
  virtual void reset() = 0;
  // 27..29: save files.
  virtual VmResult<void> save_game(std::int32_t slot, std::string_view title, std::span<const std::uint8_t> state) = 0;
  virtual VmResult<std::optional<Bytes>> load_game_state(std::int32_t slot) = 0;
  virtual std::optional<std::string> save_caption(std::int32_t slot) = 0;
  // 30, 31: the runtime's saveable state as JSON bytes.
  virtual VmResult<Bytes> save_host_snapshot() = 0;
  virtual VmResult<void> restore_host_snapshot(std::span<const std::uint8_t> bytes) = 0;
  // 32: render the screen into the image cache under a name.
  virtual VmResult<void> capture_screen_image(std::string_view name, std::optional<std::uint32_t> width,
                                              std::optional<std::uint32_t> height) = 0;
  // 33..35: cabinets.
  virtual void cabinet_save(std::string_view cabinet, bool invert, std::span<const std::string> names) = 0;
  virtual void cabinet_load(std::string_view cabinet, bool invert, std::span<const std::string> names) = 0;
  virtual bool in_cabinet(std::string_view cabinet, std::string_view component) = 0;
  // 36..38: handlers for pointer, key and idle events.
  virtual std::optional<HandlerRef> pointer_handler_at(std::int32_t x, std::int32_t y, std::string_view event) = 0;
  virtual std::optional<HandlerRef> key_handler(std::string_view event) = 0;
  virtual std::vector<HandlerRef> idle_handlers() = 0;
  // 39, 40: Edit components.
  virtual std::optional<std::string> edit_at_point(std::int32_t x, std::int32_t y) = 0;
  virtual bool edit_key_input(std::optional<std::string_view> edit, std::uint32_t key) = 0;
};

}  // namespace brv::vm
