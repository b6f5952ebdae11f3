// The run step allocates nothing of its own: once warm, a loop whose script allocates nothing
// runs through Vm::tick without a single allocation, with the recent-operations ring, the read
// positions and the expression temporaries all in use.
#include <gtest/gtest.h>

#include "brenvoria/test_support/alloc_probe.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using qrx::Operator;
namespace qx = tools::qx;

// The mock host without the call log on the two operations every tick makes, so that what is
// counted is the engine's own.
struct QuietHost : tools::MockHost {
  std::vector<VmEvent> take_pending_events() override { return {}; }
  std::vector<HandlerRef> idle_handlers() override { return {}; }
};

TEST(StepAllocationTest, WhileLoopWithCalcBodyAllocatesNothingOnceWarm) {
  // while (i < 1000000) { out = ((((a + 3) * 7 - b) / 2) % 1000) ^ 5 } with i = i + 1 as the
  // loop's step, all commands marked to keep running.
  tools::ScriptBuilder b;
  b.var_new("a", 1, qx::int_e(12345));
  b.var_new("b", 1, qx::int_e(678));
  b.var_new("out", 1);
  b.var_new("i", 1);
  b.while_(qx::binary(Operator::Small, qx::var_p("i"), qx::int_p(1'000'000)));
  b.calc(qrx::BrenParser{{qx::op(Operator::Plus, "____1", {qx::var_p("a"), qx::int_p(3)}),
                          qx::op(Operator::Mul, "____2", {qx::var_p("____1"), qx::int_p(7)}),
                          qx::op(Operator::Minus, "____3", {qx::var_p("____2"), qx::var_p("b")}),
                          qx::op(Operator::Div, "____4", {qx::var_p("____3"), qx::int_p(2)}),
                          qx::op(Operator::Mod, "____5", {qx::var_p("____4"), qx::int_p(1000)}),
                          qx::op(Operator::Xor, "out", {qx::var_p("____5"), qx::int_p(5)})}});
  b.end_while(qx::binary(Operator::Plus, qx::var_p("i"), qx::int_p(1), "i"));
  for (std::uint32_t k = 0; k < b.size(); ++k) b.at(k).keep_running = true;

  QuietHost host;
  host.files["a_rather_long_script_name.qrx"] = b.bytes();  // longer than a short-string buffer
  constexpr std::uint64_t kStepsPerTick = 3000;
  Vm vm(256, kStepsPerTick);
  ASSERT_TRUE(vm.enter_script(host, "a_rather_long_script_name.qrx", 0));
  // Warm-up: the declarations, the first iterations (which make the temporaries and read
  // positions) and a full turn of the recent-operations ring.
  auto warm = vm.tick(host);
  ASSERT_TRUE(warm) << warm.error().message();
  ASSERT_EQ(warm->kind, RunOutcome::Kind::Yield);

  const std::uint64_t steps_before = vm.step_count;
  const std::uint64_t allocations_before = test_support::counted_allocations();
  {
    test_support::AllocationScope counting;
    for (int t = 0; t < 10; ++t) {
      auto r = vm.tick(host);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->kind, RunOutcome::Kind::Yield);
    }
  }
  EXPECT_EQ(vm.step_count - steps_before, 10 * kStepsPerTick);
  EXPECT_EQ(test_support::counted_allocations() - allocations_before, 0u);
  EXPECT_EQ(vm.read_variable("out"), VmValue::integer((((12345 + 3) * 7 - 678) / 2) % 1000 ^ 5));
  EXPECT_EQ(vm.read_variable("i"), VmValue::integer(static_cast<std::int64_t>(11 * kStepsPerTick - 4) / 3));
}

}  // namespace
}  // namespace brv::vm
