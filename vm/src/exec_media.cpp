// The commands that hand work to the runtime: Flip starts a screen transition and waits for it
// (two phases, like Wait), MediaPlay and MovieStop start and stop a sound, movie or cinema
// component, and PropMotion starts a property motion.
#include <limits>
#include <string>
#include <utility>

#include "brenvoria/base/num.h"
#include "brenvoria/base/try.h"
#include "brenvoria/qrx/expr.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {

// A time in milliseconds: below 1 gives 0, beyond 32 bits saturates rather than wrapping into
// a short time.
std::uint32_t ms_of(const VmValue& v) {
  const std::int64_t raw = v.to_int();
  return raw < 1 ? 0 : base::saturate_cast<std::uint32_t>(raw);
}

// An expression where empty stands for Null (it is not evaluated).
std::expected<VmValue, VmError> eval_or_null(Vm& vm, const qrx::BrenParser& e, HostInterface& host) {
  if (e.ops.empty()) return VmValue();
  return vm.eval_ops(e.ops, host);
}

StepResult execute_flip(Vm& vm, const qrx::body::Flip& c, HostInterface& host) {
  if (vm.cmd_prepared) {  // the transition's wait has ended
    vm.cmd_prepared = false;
    vm.ip += 1;
    return std::nullopt;
  }
  FlipRequest request;
  BRV_TRY_ASSIGN(const VmValue effect, vm.eval_ops(c.effect.ops, host));
  BRV_TRY_ASSIGN(const VmValue time, vm.eval_ops(c.time.ops, host));
  BRV_TRY_ASSIGN(const VmValue invert, vm.eval_ops(c.expr4.ops, host));
  request.effect = qrx::effect_name_of_code(effect.to_int());
  request.duration_ms = ms_of(time);
  request.invert_targets = invert.to_int();
  for (const auto& p : c.params) {
    if (p.ops.empty()) continue;
    BRV_TRY_ASSIGN(VmValue v, vm.eval_ops(p.ops, host));
    std::string text = v.to_text();
    request.effect_params.push_back(std::move(v));
    if (!text.empty()) request.targets.push_back(std::move(text));
  }
  BRV_TRY_ASSIGN(const VmValue del, eval_or_null(vm, c.expr5, host));
  request.delete_targets = del.to_bool();
  BRV_TRY_ASSIGN(VmValue p6, eval_or_null(vm, c.expr6, host));
  BRV_TRY_ASSIGN(VmValue p7, eval_or_null(vm, c.expr7, host));
  request.effect_params.push_back(std::move(p6));
  request.effect_params.push_back(std::move(p7));
  if (c.expr8 && !c.expr8->ops.empty()) {
    BRV_TRY_ASSIGN(const VmValue rule, vm.eval_ops(c.expr8->ops, host));
    if (!rule.is_null() && !rule.is_bool()) {
      std::string text = rule.to_text();
      if (!text.empty()) request.rule_image = std::move(text);
    }
  }
  const bool skippable = c.skippable ? eval_condition_or_true(vm, c.skippable->ops, host) : true;

  BRV_TRY(host.start_flip(request));
  if (vm.update_count < std::numeric_limits<std::uint64_t>::max()) vm.update_count += 1;
  if (request.duration_ms == 0) {
    vm.ip += 1;
    return std::nullopt;
  }
  vm.cmd_prepared = true;
  vm.pending_wait = PendingWait::transition(request.duration_ms, skippable);
  return RunOutcome::wait_transition();
}

StepResult execute_movie_stop(Vm& vm, const qrx::body::MovieStop& c, HostInterface& host) {
  BRV_TRY_ASSIGN(const VmValue object, vm.eval_ops(c.object.ops, host));
  BRV_TRY_ASSIGN(const VmValue time, vm.eval_ops(c.time.ops, host));
  BRV_TRY_ASSIGN(const VmValue first, vm.eval_ops(c.expr3.ops, host));
  const bool second = c.expr4 ? eval_condition_or_true(vm, c.expr4->ops, host) : true;
  BRV_TRY(host.media_play(object.to_text(), false, ms_of(time), first.to_bool(), second));
  vm.ip += 1;
  return std::nullopt;
}

StepResult execute_prop_motion(Vm& vm, const qrx::body::PropMotion& c, HostInterface& host) {
  PropMotionRequest request;
  BRV_TRY_ASSIGN(const VmValue name, vm.eval_ops(c.name.ops, host));
  BRV_TRY_ASSIGN(const VmValue object, vm.eval_ops(c.object.ops, host));
  BRV_TRY_ASSIGN(const VmValue property, vm.eval_ops(c.property.ops, host));
  BRV_TRY_ASSIGN(request.value, vm.eval_ops(c.value.ops, host));
  BRV_TRY_ASSIGN(const VmValue duration, vm.eval_ops(c.duration.ops, host));
  BRV_TRY_ASSIGN(const VmValue motion_type, vm.eval_ops(c.motion_type.ops, host));
  request.name = name.to_text();
  request.target = object.to_text();
  request.prop = property_name_from_value(property);
  request.duration_ms = ms_of(duration);
  // The type is passed on as the script gave it (negative included); only its width is cut.
  request.motion_type = base::saturate_cast<std::int32_t>(motion_type.to_int());
  request.relative = c.relative ? eval_optional_condition(vm, c.relative->ops, host) : false;
  BRV_TRY(host.prop_motion(request));
  vm.ip += 1;
  return std::nullopt;
}

}  // namespace

StepResult execute_media_command(Vm& vm, const qrx::CommandBody& body, HostInterface& host) {
  namespace b = qrx::body;
  if (const auto* c = qrx::body_if<b::Flip>(body)) return execute_flip(vm, *c, host);
  if (const auto* c = qrx::body_if<b::MediaPlay>(body)) {
    BRV_TRY_ASSIGN(const VmValue object, vm.eval_ops(c->object.ops, host));
    BRV_TRY(host.media_play(object.to_text(), true, 0, false, true));
    vm.ip += 1;
    return std::nullopt;
  }
  if (const auto* c = qrx::body_if<b::MovieStop>(body)) return execute_movie_stop(vm, *c, host);
  if (const auto* c = qrx::body_if<b::PropMotion>(body)) return execute_prop_motion(vm, *c, host);
  vm.ip += 1;  // a command of another layout: no effect
  return std::nullopt;
}

}  // namespace brv::vm
