// Fuzz target for running a script's commands: the input is a program of builder steps that
// the fixture writer turns into a compiled script (calculations with any operators and builtin
// calls, variables, if-chains, loops with breaks and continues, labels, jumps and calls with
// arguments, properties, messages, waits, component-creating commands with any property ids,
// saves, jumps into a second script, handlers set as properties), and flags that every command
// gets (keep running, skippable). The script is the entry of a
// small in-memory game and runs on a real runtime for a bounded number of ticks, its waits
// skipped and a handler called between them. A crash, a hang or a broken invariant is a fault:
//  - every tick either runs or gives an error with a text;
//  - the machine and runtime stay usable: they snapshot, and the state reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <expected>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vfs.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace qrx = brv::qrx;
namespace qx = brv::tools::qx;
namespace vm = brv::vm;
using brv::fuzz::check;

constexpr int kMaxBuilderSteps = 96;
constexpr int kMaxTicks = 12;
// The Vm takes this as its second constructor argument, alongside the call depth below, so that a
// looping or jumping script cannot hang a tick.
constexpr std::uint64_t kMaxStepsPerTick = 400;
constexpr std::uint64_t kMaxCallDepth = 32;

// Reads the input front to back; once it runs out, every read gives zero, so an input of any
// length builds a finished script.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Assembles four bytes little-endian: bytes 01 02 00 00 give 0x0201, that is 513.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
    return v;
  }
  // The length is the first byte modulo max + 1, so text(12) after a length byte of 30 has 30 % 13
  // = 4 characters, each any byte including NUL.
  std::string text(std::size_t max) {
    std::string s(u8() % (max + 1), '\0');
    for (char& c : s) c = static_cast<char>(u8());
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Files held in memory, as a game's archive would hold them.
class MemorySource final : public brv::archive::VfsSource {
 public:
  void add(const std::string& name, std::vector<std::uint8_t> bytes) {
    files_.insert_or_assign(brv::archive::lookup_key(name),
                            std::pair(brv::archive::normalize_vfs_path(name), std::move(bytes)));
  }
  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool contains(std::string_view key) const override { return files_.contains(std::string(key)); }
  [[nodiscard]] std::expected<brv::archive::Bytes, brv::archive::ArchiveError> read(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    // A key with no file gives a not_found error that carries the key.
    if (it == files_.end()) return std::unexpected(brv::archive::ArchiveError::not_found(std::string(key)));
    return it->second.second;
  }
  [[nodiscard]] std::vector<brv::archive::VfsEntryInfo> list() const override {
    std::vector<brv::archive::VfsEntryInfo> out;
    for (const auto& [key, entry] : files_) out.push_back({entry.second.size(), entry.first, name_, entry.second.size()});
    return out;
  }
  [[nodiscard]] brv::base::TextEncoding name_encoding() const override { return brv::base::TextEncoding::ShiftJis; }

 private:
  std::string name_ = "memory";
  std::map<std::string, std::pair<std::string, std::vector<std::uint8_t>>> files_;
};

// A scratch save directory and an empty font root (no machine font is parsed), removed at exit.
struct Scratch {
  brv::fuzz::ScratchDir dir{"brv-fuzz-run"};
  fs::path root = dir.root();
  Scratch() {
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "save");
    brv::text::set_font_root(root / "fonts");
  }
};

const char* const kVars[] = {"a", "b", "s", "arr", "r", "_tmp"};
const char* const kLabels[] = {"L0", "L1", "L2", "L3"};
const char* const kObjects[] = {"Btn", "Pic", "Msg", "none", ""};
const char* const kProps[] = {"x", "y", "width", "text", "visible", "onclick", "alpha", "onrbtnup", "zorder", "path"};

// Builds script pieces from the input.
class Maker {
 public:
  explicit Maker(Bytes& in) : in_(in) {}

  // The first byte modulo 6 picks the form: a small or full 32-bit integer, a float, a flag, a
  // text or a variable with an index from 0 to 3. Case 2 divides by 7 so that most floats are not
  // whole: 10 gives about 1.43.
  qrx::Param param() {
    switch (in_.u8() % 6) {
      case 0:
        return qx::int_p(static_cast<std::int8_t>(in_.u8()));
      case 1:
        return qx::int_p(static_cast<std::int32_t>(in_.u32()));
      case 2:
        return qx::float_p(static_cast<double>(static_cast<std::int32_t>(in_.u32())) / 7.0);
      case 3:
        return qx::flag_p((in_.u8() & 1) != 0);
      case 4:
        return qx::str_p(pick_text());
      default: {
        const char* name = kVars[in_.u8() % std::size(kVars)];
        return qx::var_p(name, in_.u8() % 4);
      }
    }
  }
  // Byte ranges choose the source: 0–63 an object name, 64–127 a label, 128–159 a property name,
  // and 160 or more free text of up to 12 bytes. For example, 70 picks kLabels[70 % 4], L2.
  std::string pick_text() {
    const std::uint8_t k = in_.u8();
    if (k < 64) return kObjects[k % std::size(kObjects)];
    if (k < 128) return kLabels[k % std::size(kLabels)];
    if (k < 160) return kProps[k % std::size(kProps)];
    return in_.text(12);
  }
  // A byte below 64 gives an empty target, about a quarter of inputs; any other byte picks a
  // variable.
  std::string target() {
    const std::uint8_t k = in_.u8();
    return k < 64 ? std::string() : kVars[k % std::size(kVars)];
  }
  // Builds 0 to 3 operations. For each one, the arguments are read before the function id or
  // operator and before the target, so the byte order is fixed. A pick divisible by 4 makes a
  // builtin call; any other pick makes an operator, taken modulo the operator count.
  qrx::BrenParser expr() {
    std::vector<qrx::OpeData> ops;
    const int n = in_.u8() % 4;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t pick = in_.u8();
      std::vector<qrx::Param> args;
      const int argc = in_.u8() % 4;
      for (int k = 0; k < argc; ++k) args.push_back(param());
      if (pick % 4 == 0) {
        const std::uint8_t id = in_.u8();
        ops.push_back(qx::func(id, target(), std::move(args)));
      } else {
        ops.push_back(qx::op(static_cast<qrx::Operator>(pick % qrx::kOperatorCount), target(), std::move(args)));
      }
    }
    return qx::expr(std::move(ops));
  }
  // Records the label in used_ so that build_script can later give every label that is referred to
  // but never placed a landing point.
  std::string label() {
    std::string name = kLabels[in_.u8() % std::size(kLabels)];
    used_.insert(name);
    return name;
  }
  // Ids strictly ascend from 0, each step adding 1 to 40: bytes 5 and 10 give ids 6 and 17. The
  // list stops early at the first id that reaches the property-id count.
  std::vector<qrx::PropExpr> props() {
    std::vector<qrx::PropExpr> out;
    std::uint8_t last = 0;
    const int n = in_.u8() % 5;
    for (int i = 0; i < n; ++i) {
      // Ascending ids, as a kind's bitmap lists them.
      const int id = last + 1 + in_.u8() % 40;
      if (id >= brv::qrx::kPropertyIdCount) break;
      last = static_cast<std::uint8_t>(id);
      out.push_back({last, expr()});  // the id is read before the expression
    }
    return out;
  }
  // Labels already placed in the body by a label step, as against used_, the labels that jumps,
  // calls and saves refer to.
  std::map<std::string, bool> defined;
  std::set<std::string> used_;

 private:
  Bytes& in_;
};

// The open stack keeps the blocks nested: else and elseif only follow an open if, an end closes
// the innermost block with its own kind, and break or continue need an enclosing loop.
std::vector<std::uint8_t> build_script(Bytes& in) {
  brv::tools::ScriptBuilder b;
  Maker m(in);
  // Commands that keep running go on within a tick; the others end it (as a frame would).
  const std::uint8_t flags = in.u8();
  std::vector<char> open;  // 'i' an if-chain, 'w' a loop
  for (int step = 0; step < kMaxBuilderSteps && !in.done(); ++step) {
    // Twenty cases, with calc on both 0 and 1, so a calculation is twice as likely as any other
    // step; 19 falls to a comment.
    switch (in.u8() % 20) {
      case 0:
      case 1:
        b.calc(m.expr());
        break;
      case 2: {
        const char* name = kVars[in.u8() % std::size(kVars)];
        const std::uint8_t type = in.u8() % 4;
        qrx::BrenParser init = m.expr();
        b.var_new(name, type, std::move(init), in.u8() % 4);
        break;
      }
      case 3:
        b.if_(m.expr());
        open.push_back('i');
        break;
      case 4:
        if (!open.empty() && open.back() == 'i') {
          if ((in.u8() & 1) != 0) {
            b.elseif(m.expr());
          } else {
            b.else_();
          }
        }
        break;
      case 5:
        if (!open.empty()) {
          // A loop closed by an input step gets an end expression; the loops closed after the body
          // below get none.
          open.back() == 'i' ? b.endif() : b.end_while(m.expr());
          open.pop_back();
        }
        break;
      case 6: {
        qrx::BrenParser cond = m.expr();
        std::optional<qrx::BrenParser> init;
        if ((in.u8() & 1) != 0) init = m.expr();
        b.while_(std::move(cond), std::move(init));
        open.push_back('w');
        break;
      }
      case 7:
        // Any open loop counts, not just the innermost block, so a break can sit inside an if
        // within a loop.
        if (std::find(open.begin(), open.end(), 'w') != open.end()) {
          if ((in.u8() & 1) != 0) {
            b.break_(m.expr());
          } else {
            b.continue_(m.expr());
          }
        }
        break;
      case 8: {
        const std::string name = kLabels[in.u8() % std::size(kLabels)];
        // Each label is placed at most once; a repeated label step writes nothing.
        if (!m.defined.contains(name)) {
          b.label(name);
          m.defined[name] = true;
        }
        break;
      }
      case 9: {
        std::string target = m.label();
        // The target may not be placed yet, or ever; stubs added after the body cover it.
        b.jump(std::move(target), m.expr());
        break;
      }
      case 10: {
        std::vector<qrx::BrenParser> args;
        const int n = in.u8() % 3;
        for (int i = 0; i < n; ++i) args.push_back(m.expr());
        std::string target = m.label();
        b.call(std::move(target), std::move(args), m.target());
        break;
      }
      case 11: {
        const char* object = kObjects[in.u8() % std::size(kObjects)];
        const char* prop = kProps[in.u8() % std::size(kProps)];
        qrx::BrenParser value;
        if ((in.u8() & 1) != 0) {
          value = qx::str_e(kLabels[in.u8() % std::size(kLabels)]);
        } else {
          value = m.expr();
        }
        b.set_prop(qx::str_e(object), qx::str_e(prop), std::move(value));
        break;
      }
      case 12: {
        qrx::BrenParser object = m.expr();
        qrx::BrenParser prop = m.expr();
        b.get_prop(std::move(object), std::move(prop), kVars[in.u8() % std::size(kVars)]);
        break;
      }
      case 13: {
        qrx::TpWord page = brv::tools::tw::ascii_page(in.text(16));
        const char* object = kObjects[in.u8() % std::size(kObjects)];
        qrx::BrenParser record = m.expr();
        b.text(std::move(page), qx::str_e(object), std::move(record), m.expr());
        break;
      }
      case 14: {
        qrx::BrenParser time = m.expr();
        b.wait(std::move(time), m.expr());
        break;
      }
      case 15: {
        // Component kinds: BoxNew, ImgNew, MesNew, Button, and any other creating kind.
        constexpr qrx::CommandKind kKinds[] = {qrx::CommandKind::BoxNew, qrx::CommandKind::ImgNew,
                                               qrx::CommandKind::MesNew, qrx::CommandKind::Button};
        const std::uint8_t k = in.u8();
        qrx::CommandKind kind = kKinds[k % std::size(kKinds)];
        // A byte of 128 or more switches to the kind at that byte modulo the kind count, if that
        // kind is a component kind; otherwise the byte picks one of the four listed kinds: 130
        // gives kKinds[2], MesNew.
        if (k >= 128 && qrx::is_component_kind(static_cast<qrx::CommandKind>(k % qrx::kCommandKindCount))) {
          kind = static_cast<qrx::CommandKind>(k % qrx::kCommandKindCount);
        }
        b.component(kind, m.props());
        break;
      }
      case 16:
        b.add(qrx::CommandKind::Exit, qrx::body::Exit{m.expr()});
        break;
      case 17: {
        qrx::BrenParser slot = m.expr();
        std::string resume = m.label();
        b.game_save(std::move(slot), std::move(resume), m.expr());
        break;
      }
      case 18: {
        const std::uint32_t at = in.u8() % 4;
        // sub_script holds four commands, so an index from 0 to 3 lands on each of them.
        b.jump_to("sub.qrx", at, m.expr());
        break;
      }
      default:
        b.comment(in.text(8));
        break;
    }
  }
  // Closes any blocks left open, innermost first, so the script stays well nested.
  while (!open.empty()) {
    open.back() == 'i' ? b.endif() : b.end_while();
    open.pop_back();
  }
  // Ends the body so that its flow never falls into the label stubs that follow.
  b.add(qrx::CommandKind::Exit, qrx::body::Exit{});
  // Each referenced but unplaced label gets a stub that adds 1 to r and exits, so every jump, call
  // and save resume has somewhere to land.
  for (const std::string& name : m.used_) {
    if (!m.defined.contains(name)) {
      b.label(name);
      b.calc(qx::binary(qrx::Operator::Plus, qx::var_p("r"), qx::int_p(1), "r"));
      b.add(qrx::CommandKind::Exit, qrx::body::Exit{});
    }
  }
  // Bit 1 sets the first flag and a clear bit 0 sets the second, on every command, stubs and final
  // exit included.
  for (std::uint32_t i = 0; i < b.size(); ++i) b.set_flags(i, (flags & 2) != 0, (flags & 1) == 0);
  return b.bytes();
}

// The second script: a few steps a jump can land on.
std::vector<std::uint8_t> sub_script() {
  brv::tools::ScriptBuilder b;
  b.calc(qx::value(qx::int_p(7), "b"));
  b.set_prop(qx::str_e("Btn"), qx::str_e("x"), qx::var_e("b"));
  b.wait(qx::int_e(10));
  b.add(qrx::CommandKind::Exit, qrx::body::Exit{});
  return b.bytes();
}

// The runtime must snapshot. The Vm may refuse, but only with a message. A state that fails to
// write is accepted, but any text that is written must read back.
void check_usable(vm::Vm& machine, brv::runtime::Runtime& rt) {
  auto host_text = rt.save_host_snapshot();
  check(host_text.has_value(), "the runtime snapshots after a run");
  auto state = machine.snapshot_state(rt);
  if (!state) {
    check(!state.error().message().empty(), "a refused snapshot says why");
    return;
  }
  auto text = state->write_json();
  if (!text) return;
  check(vm::VmSaveState::read_json(*text).has_value(), "a saved state reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both statics are made on the first input and shared by every later one.
  static const Scratch scratch;
  static const std::vector<std::uint8_t> sub = sub_script();
  Bytes in(data, size);
  std::vector<std::uint8_t> script;
  // The builder may throw on a step the writer refuses; such inputs end here.
  try {
    script = build_script(in);
  } catch (const std::exception&) {
    return 0;  // a builder step the writer refuses is no engine fault
  }
  auto source = std::make_unique<MemorySource>();
  source->add("start.qrx", std::move(script));
  source->add("sub.qrx", sub);
  brv::archive::Vfs vfs;
  vfs.sources.push_back(std::move(source));
  brv::runtime::Runtime rt(std::move(vfs), 64, 48, std::make_shared<brv::text::TextLayoutSnapshot>());
  rt.save_root = (scratch.root / "save").string();
  vm::Vm machine(kMaxCallDepth, kMaxStepsPerTick);
  // A script the Vm will not enter ends the input quietly.
  if (!machine.enter_script(rt, "start.qrx", 0)) return 0;

  // An error ends the run after its message is checked, and a halt ends it too. Ticks 1, 4, 7 and
  // 10 call the Btn onclick handler, whatever it returns. Every tick advances the clock by 1000
  // and skips the wait, and ticks 3, 7 and 11 also force a skip.
  for (int tick = 0; tick < kMaxTicks; ++tick) {
    auto outcome = machine.tick(rt);
    if (!outcome) {
      check(!outcome.error().message().empty(), "an error has a text");
      break;
    }
    if (outcome->kind == vm::RunOutcome::Kind::Halted) break;
    if (tick % 3 == 1) (void)machine.call_handler("Btn", "onclick", {}, rt);
    machine.advance_clock(1000);
    machine.skip_wait();
    if (tick % 4 == 3) machine.force_skip();
  }
  // Runs however the loop ended: by error, halt or the tick bound.
  check_usable(machine, rt);
  return 0;
}
