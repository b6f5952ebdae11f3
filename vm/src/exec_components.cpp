// The component commands: the 22 creating kinds, SetProp, GetProp, ObjDel, MenuClose and the
// two cabinet commands. They evaluate their expressions and call the host; what a property
// means is the runtime's business. The VM keeps two side effects of its own: message streams
// follow their window's renames, page changes and deletes, and the cabinet record map remembers
// the members of each cabinet's last save.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/try.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/vm.h"
#include "exec_text.h"
#include "handler_text.h"

namespace brv::vm {

namespace {

using qrx::CommandKind;

// The class of each creating kind, indexed by kind number minus 9 (ImgNew .. PrevMenuNew);
// every other kind number gives "TBox".
constexpr std::uint8_t kFirstClassKind = 9;
// Built at compile time: every slot starts as "TBox", then each listed kind overwrites slot (kind
// number − 9). A kind numbered 9 fills slot 0, so every listed kind must have a number from 9 to
// 56.
constexpr std::array<std::string_view, 48> kClassByKind = [] {
  std::array<std::string_view, 48> t{};
  for (auto& c : t) c = "TBox";
  auto put = [&](CommandKind k, std::string_view cls) { t[static_cast<std::uint8_t>(k) - kFirstClassKind] = cls; };
  put(CommandKind::ImgNew, "TImage");
  put(CommandKind::MesNew, "TMes");
  put(CommandKind::Timer, "TTimer");
  put(CommandKind::Movie, "TMovie");
  put(CommandKind::Cinema, "TCinema");
  put(CommandKind::Caption, "TCaption");
  put(CommandKind::Menu, "TMenu");
  put(CommandKind::Button, "TButton");
  put(CommandKind::ParticleNew, "TParticle");
  put(CommandKind::FireNew, "TFire");
  put(CommandKind::Sound, "TSound");
  put(CommandKind::EditNew, "TEdit");
  put(CommandKind::MemoNew, "TMemo");
  put(CommandKind::MapImgNew, "TMapImg");
  put(CommandKind::WaveNew, "TWave");
  put(CommandKind::TileNew, "TTile");
  put(CommandKind::SliderNew, "TSlider");
  put(CommandKind::ScrollbarNew, "TScrollbar");
  put(CommandKind::GaugeNew, "TGauge");
  put(CommandKind::CGCaption, "TCGCaption");
  put(CommandKind::PrevMenuNew, "TPrevMenu");
  return t;
}();

// The bounds test runs before indexing, so kinds outside the table never reach it. Kind 5 fails
// the first test and gives "TBox"; it never reaches the unsigned subtraction, which would wrap.
// Kind 57 gives 57 − 9 = 48, which is at least the size 48, so it also gives "TBox".
std::string_view class_of(CommandKind kind) {
  const std::size_t k = static_cast<std::uint8_t>(kind);
  if (k < kFirstClassKind || k - kFirstClassKind >= kClassByKind.size()) return "TBox";
  return kClassByKind[k - kFirstClassKind];
}

// The property ids that creating commands treat apart.
constexpr std::uint8_t kNameId = 0;
// The name is recognised only as the first property. The parent is recognised only directly after
// the name, or first when there is no name. Any later property with these ids is set like any
// other.
constexpr std::uint8_t kParentId = 1;

// A menu's "onclosed" runs later from the queue, its "onclosing" (or "onopening") at once.
void queue_later(Vm& vm, std::string_view component, std::string handler) {
  // Blank handler texts are dropped. A queued entry carries the component, the handler text, no
  // arguments, the flag true and the event depth at queueing time.
  if (!is_handler(handler)) return;
  vm.handler_queue.push_back(
      HandlerQueueEntry{QueuedCall{std::string(component), std::move(handler), {}}, true, vm.event_depth});
}
// The handler's result is discarded, so a failing handler does not stop the command that ran it.
void run_now(Vm& vm, std::string_view component, const std::string& handler, HostInterface& host) {
  if (is_handler(handler)) (void)vm.call_handler(component, handler, {}, host);
}

// Properties are taken in order: optional name, optional parent, then the rest. An expression that
// fails after create_component returns at once. The component then stays created with the
// properties set so far, and ip is not advanced.
StepResult new_component(Vm& vm, CommandKind kind, const qrx::body::NewComponent& body, HostInterface& host) {
  const auto& props = body.props;
  std::size_t next = 0;
  std::string name;
  if (!props.empty() && props[0].id == kNameId) {
    next = 1;
    if (!props[0].expr.ops.empty()) {
      BRV_TRY_ASSIGN(name, eval_text(vm, props[0].expr, host));
    }
  }
  // The unnamed fallback depends only on ip. At ip 42 the name is "__anon_42", and running the
  // same command again gives the same name.
  if (name.empty()) name = fmt::format("__anon_{}", vm.ip);
  std::optional<VmValue> parent;
  std::optional<std::string> parent_name;
  // The parent value is kept whole. Its text goes to create_component, and the value itself is
  // then set again as the "parent" property.
  if (next < props.size() && props[next].id == kParentId) {
    if (!props[next].expr.ops.empty()) {
      BRV_TRY_ASSIGN(parent, vm.eval_ops(props[next].expr.ops, host));
      parent_name = parent->to_text();
    }
    ++next;
  }
  host.create_component(class_of(kind), name, parent_name);
  if (parent) (void)host.set_prop(name, "parent", std::move(*parent));
  for (; next < props.size(); ++next) {
    // An empty expression is skipped, so that property keeps whatever the host gave it on
    // creation.
    if (props[next].expr.ops.empty()) continue;
    BRV_TRY_ASSIGN(VmValue v, vm.eval_ops(props[next].expr.ops, host));
    (void)host.set_prop(name, qrx::property_name_of_id(props[next].id), std::move(v));
  }
  vm.ip += 1;
  // The onopened text is read and queued before onopening runs. A change to onopened made by the
  // onopening code does not affect this opening.
  if (kind == CommandKind::Menu) {
    const std::string on_opening = handler_text(host, name, "onopening");
    queue_later(vm, name, handler_text(host, name, "onopened"));
    run_now(vm, name, on_opening, host);
  }
  return std::nullopt;
}

// Every property expression is evaluated, even those that are not the name. If several carry id 0,
// the last one gives the name. Members with empty text are dropped. With an empty name nothing
// reaches the host, but ip still advances. Only a save touches cabinet_records; a load leaves them
// as they are.
StepResult cabinet(Vm& vm, CommandKind kind, const qrx::body::Cabinet& body, HostInterface& host) {
  std::string name;
  for (const auto& p : body.props) {
    if (p.expr.ops.empty()) continue;
    BRV_TRY_ASSIGN(const VmValue v, vm.eval_ops(p.expr.ops, host));
    if (p.id == kNameId) name = v.to_text();
  }
  bool invert = false;
  if (!body.expr1.ops.empty()) {
    BRV_TRY_ASSIGN(const VmValue v, vm.eval_ops(body.expr1.ops, host));
    invert = v.to_bool();
  }
  std::vector<std::string> members;
  for (const auto& e : body.exprs) {
    if (e.ops.empty()) continue;
    BRV_TRY_ASSIGN(std::string member, eval_text(vm, e, host));
    if (!member.empty()) members.push_back(std::move(member));
  }
  if (!name.empty()) {
    if (kind == CommandKind::CabinetSave) {
      host.cabinet_save(name, invert, members);
      // The record replaces whatever an earlier save under the same name stored.
      vm.cabinet_records.insert_or_assign(std::move(name), std::move(members));
    } else {
      host.cabinet_load(name, invert, members);
    }
  }
  vm.ip += 1;
  return std::nullopt;
}

}  // namespace

// The body's layout picks the branch. The kind only picks the class of a created component and
// whether a cabinet command saves or loads.
StepResult execute_component_command(Vm& vm, CommandKind kind, const qrx::CommandBody& body, HostInterface& host) {
  namespace b = qrx::body;
  if (const auto* c = qrx::body_if<b::NewComponent>(body)) return new_component(vm, kind, *c, host);
  if (const auto* c = qrx::body_if<b::Cabinet>(body)) return cabinet(vm, kind, *c, host);
  if (const auto* c = qrx::body_if<b::SetProp>(body)) {
    BRV_TRY_ASSIGN(const std::string component, eval_text(vm, c->object, host));
    BRV_TRY_ASSIGN(const VmValue prop, vm.eval_ops(c->property.ops, host));
    BRV_TRY_ASSIGN(const VmValue value, vm.eval_ops(c->value.ops, host));
    const std::string name = property_name_from_value(prop);
    // The VM's own bookkeeping (stream renames and page jumps) follows only when the host reports
    // the property as set.
    if (host.set_prop(component, name, value)) vm.set_component_property(component, name, value, host);
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::GetProp>(body)) {
    BRV_TRY_ASSIGN(const std::string component, eval_text(vm, c->object, host));
    BRV_TRY_ASSIGN(const VmValue prop, vm.eval_ops(c->property.ops, host));
    auto value = host.get_prop(component, property_name_from_value(prop));
    // A property the host does not return is stored as a Null value.
    BRV_TRY(vm.assign_variable(c->var, value ? std::move(*value) : VmValue()));
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::ObjDel>(body)) {
    BRV_TRY_ASSIGN(const std::string component, eval_text(vm, c->object, host));
    vm.delete_component(component, host);
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::MenuClose>(body)) {
    BRV_TRY_ASSIGN(const std::string menu, eval_text(vm, c->object, host));
    const std::string on_closing = handler_text(host, menu, "onclosing");
    std::string on_closed = handler_text(host, menu, "onclosed");
    // Both handler texts are read before the close request. If the close fails, neither handler is
    // queued or run, and ip stays put.
    BRV_TRY(host.menu_item(menu, MenuItemOp{MenuItemOp::Kind::Close, 0, false, {}}));
    vm.ip += 1;
    // onclosed is queued before onclosing runs, so it runs later from the queue even if onclosing
    // changes the property.
    queue_later(vm, menu, std::move(on_closed));
    run_now(vm, menu, on_closing, host);
    return std::nullopt;
  }
  // A body this kind does not carry: nothing to do.
  vm.ip += 1;
  return std::nullopt;
}

void Vm::set_component_property(std::string_view component, std::string_view prop, const VmValue& value,
                                HostInterface& host) {
  // The property is normalised so several spellings match. For example, " PR_Index " becomes
  // "index". Each branch also accepts the numeric id as text ("0", "44").
  std::string name = base::to_ascii_lower(base::trim_white_space(prop));
  if (name.starts_with("pr_")) name.erase(0, 3);
  const std::string key = stream_key(component);
  if (name == "name" || name == "0") {
    std::string new_name = value.to_text();
    std::string new_key = stream_key(new_name);
    // Keys are trimmed and lowercased, so renaming "Win" to "win " keeps the same key and leaves
    // obj_name untouched.
    if (new_key == key) return;
    auto node = mes_streams.extract(key);
    if (node.empty()) return;
    node.mapped().obj_name = std::move(new_name);
    // A stream already stored under the new key is overwritten by the renamed one.
    mes_streams.insert_or_assign(std::move(new_key), std::move(node.mapped()));
    return;
  }
  if (name == "index" || name == "44") {
    const std::int64_t n = value.to_int();
    // Negative indexes become 0. With 3 pages, index 5 is ignored by the next test. Choosing the
    // page that is already playing is also ignored; any other choice restarts the page from its
    // first node with no collected text.
    const std::uint64_t index = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    auto it = mes_streams.find(key);
    if (it == mes_streams.end()) return;
    MesStreamState& s = it->second;
    if (index >= s.pages.size()) return;
    if (index == s.page_index && s.playing) return;
    s.page_index = index;
    s.page_text_accum.clear();
    s.node_cursor = 0;
    s.playing = true;
    s.playstart_pending = true;
    const std::string window = s.obj_name;
    host.clear_message(window);
    (void)host.set_prop(window, "playing", VmValue::boolean(true));
    (void)host.set_prop(window, "textpaused", VmValue::boolean(false));
  }
}

void Vm::delete_component(std::string_view component, HostInterface& host) {
  // The component's own stream goes first. The streams of its descendants are handled below.
  mes_streams.erase(stream_key(component));
  // The host deletes the descendants too; a window among them whose stream went on playing
  // would be created again by its next append. Streams whose window did not exist yet (a
  // TextIns creates its window at the first append) are kept.
  std::vector<std::string> shown;
  for (const auto& [key, s] : mes_streams) {
    // Only streams whose window exists before the delete are candidates for removal.
    if (host.exists(s.obj_name)) shown.push_back(key);
  }
  host.delete_object(component);
  for (const auto& key : shown) {
    auto it = mes_streams.find(key);
    // A stream is erased only if its window existed before the delete and is gone after it.
    if (it != mes_streams.end() && !host.exists(it->second.obj_name)) mes_streams.erase(it);
  }
}

}  // namespace brv::vm
