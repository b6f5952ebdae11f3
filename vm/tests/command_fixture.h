// A VM on the mock host for the dispatch, component-command and message-stream tests, with a
// handler script "h.qrx" whose labels each run one command and return, so a test sees which
// handler started (script, label, sender, arguments) and what stands in the handler queue.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

inline void PrintTo(const RunOutcome& o, std::ostream* os) {
  *os << "RunOutcome(" << static_cast<int>(o.kind) << ", " << o.ms << ", " << o.name << ")";
}

namespace test {

namespace qx = tools::qx;
namespace tw = tools::tw;
using qrx::CommandKind;
using tools::ScriptBuilder;

// The labels of h.qrx; each is followed by "handled = handled + 1" and an Exit.
inline const std::vector<std::string> kHandlerLabels = {"a", "b", "c", "d", "e", "f"};

inline qrx::BrenParser truth(bool v) { return qx::value(qx::flag_p(v)); }

// A page of the given nodes (version 105).
inline qrx::TpWord page_of(std::vector<qrx::WdNode> nodes) {
  qrx::TpWord p;
  p.version = 105;
  p.nodes = std::move(nodes);
  return tools::canonical_tp_word(std::move(p));
}
// The nodes of an ASCII text (line feeds become non-waiting breaks).
inline std::vector<qrx::WdNode> chars(std::string_view text) { return tw::ascii_page(text).nodes; }
inline std::vector<qrx::WdNode> operator+(std::vector<qrx::WdNode> a, std::vector<qrx::WdNode> b) {
  a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
  return a;
}
inline std::vector<qrx::WdNode> one(qrx::WdNode n) { return {std::move(n)}; }

struct CommandFixture : ::testing::Test {
  tools::MockHost host;
  Vm vm{256, 12000};
  int scripts_ = 0;

  void SetUp() override {
    ScriptBuilder h;
    for (const auto& l : kHandlerLabels) {
      h.label(l);
      h.calc(qx::binary(qrx::Operator::Plus, qx::var_p("handled"), qx::int_p(1), "handled"));
      h.add(CommandKind::Exit, qrx::body::Exit{});
    }
    for (std::uint32_t i = 0; i < h.size(); ++i) h.at(i).keep_running = true;
    put("h.qrx", h);
  }

  void put(const std::string& name, const ScriptBuilder& b) { host.files[name] = b.bytes(); }
  // Puts the script under a name of its own (the VM's program cache keeps what it loaded)
  // and enters it.
  void enter(ScriptBuilder& b, bool keep_running = true) {
    if (keep_running) {
      for (std::uint32_t i = 0; i < b.size(); ++i) b.at(i).keep_running = true;
    }
    const std::string name = "main" + std::to_string(++scripts_) + ".qrx";
    put(name, b);
    auto r = vm.enter_script(host, name, 0);
    ASSERT_TRUE(r) << r.error().message();
  }
  // Enters a script that waits for input for ever (a Wait whose time is 0).
  void enter_waiting() {
    ScriptBuilder b;
    b.wait(qx::int_e(0));
    enter(b);
  }
  RunOutcome tick() {
    auto r = vm.tick(host);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : RunOutcome::halted();
  }
  void step() {
    auto r = vm.run(host);
    ASSERT_TRUE(r) << r.error().message();
  }
  void dispatch(const VmEvent& e) { ASSERT_TRUE(vm.dispatch_input_event(e, host)); }

  // The label at which the running handler started, or "" when none runs.
  std::string started() const {
    if (vm.event_depth == 0 || vm.script_path != "h.qrx") return "";
    const std::uint64_t label = vm.ip / 3;
    return vm.ip % 3 == 0 && label < kHandlerLabels.size() ? kHandlerLabels[label] : "?";
  }
  // The queued calls as "component:handler(args)" texts, other entries by kind.
  std::vector<std::string> queue() const {
    std::vector<std::string> out;
    for (const auto& e : vm.handler_queue) {
      if (const auto* c = std::get_if<QueuedCall>(&e.action)) {
        std::string args;
        for (const auto& a : c->args) args += (args.empty() ? "" : ",") + a;
        out.push_back(c->component + ":" + c->handler + "(" + args + ")");
      } else if (const auto* m = std::get_if<QueuedMenuClose>(&e.action)) {
        out.push_back("close " + m->component);
      } else {
        out.push_back("input wait");
      }
    }
    return out;
  }
  // A property as the mock host keeps it (Null when not set).
  VmValue prop_of(const std::string& component, const std::string& name) {
    auto it = host.props.find({tools::MockHost::key(component), name});
    return it == host.props.end() ? VmValue() : it->second;
  }
  std::string text_var(std::string_view name) {
    auto v = vm.read_variable(name);
    return v ? v->to_text() : "<none>";
  }
};

}  // namespace test
}  // namespace brv::vm
