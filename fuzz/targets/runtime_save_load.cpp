// Fuzz target for the script's load road through a real runtime: the input is put in place as
// a slot file and loaded as GameLoad loads it (the runtime's slot read, the state's text
// reader, the Vm restore with the runtime snapshot inside), and is then handed to the restore
// a second time as the runtime snapshot of a good state. Whatever the bytes, nothing crashes
// and the Vm and runtime stay usable: they snapshot again, and the snapshot reads back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "brenvoria/base/file.h"
#include "brenvoria/runtime/runtime.h"
#include "brenvoria/runtime/save_slots.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/vm/save_state.h"
#include "brenvoria/vm/vm.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

using brv::fuzz::check;
namespace runtime = brv::runtime;
namespace vm = brv::vm;

// One scratch directory for the whole run, removed at exit: the save directory, and an empty
// font root, so that no runtime parses the machine's fallback fonts (loading a save never draws
// text). It is on the memory file system where there is one, since every input is written there
// as a slot file.
struct Scratch {
  brv::fuzz::ScratchDir dir{"brv-fuzz-saves", brv::fuzz::ScratchPlace::Memory};
  std::string root = dir.root().string();
  Scratch() {
    std::error_code ec;
    std::filesystem::create_directory(dir.root() / "fonts", ec);
    check(!ec, "a scratch font root can be made");
    brv::text::set_font_root(dir.root() / "fonts");
  }
};

const std::string& save_root() {
  static const Scratch scratch;
  return scratch.root;
}

void check_usable(vm::Vm& machine, runtime::Runtime& rt) {
  auto host_text = rt.save_host_snapshot();
  check(host_text.has_value(), "the runtime snapshots after a load");
  check(rt.restore_host_snapshot(*host_text).has_value(), "the runtime's own snapshot restores");
  auto state = machine.snapshot_state(rt);
  if (!state) {
    // Only a variable nested deeper than a save can hold refuses to snapshot.
    check(state.error().message().find("recursion limit exceeded") != std::string::npos, "a Vm snapshots");
    return;
  }
  auto text = state->write_json();
  if (!text) return;
  check(vm::VmSaveState::read_json(*text).has_value(), "a saved state reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string& root = save_root();  // before the runtime, which reads the font root
  runtime::Runtime rt(brv::archive::Vfs(), 64, 48, std::make_shared<brv::text::TextLayoutSnapshot>());
  rt.save_root = root;
  rt.components.create("TImage", "Pic", std::nullopt);
  vm::Vm machine(256, 1000);

  // As a slot file.
  if (!brv::base::write_file_atomic(std::filesystem::path(save_root()) / runtime::save_file_name(1), bytes)) return 0;
  auto loaded = rt.load_game_state(1);
  check(loaded.has_value() && loaded->has_value(), "a slot file always gives a state");
  const std::string_view state_text(reinterpret_cast<const char*>((*loaded)->data()), (*loaded)->size());
  if (auto state = vm::VmSaveState::read_json(state_text)) (void)machine.restore_state(*state, rt);
  check_usable(machine, rt);

  // As the runtime snapshot inside a good state.
  auto state = machine.snapshot_state(rt);
  if (!state) return 0;
  state->host_blob.assign(bytes.begin(), bytes.end());
  (void)machine.restore_state(*state, rt);
  check_usable(machine, rt);
  return 0;
}
