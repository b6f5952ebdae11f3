// Fuzz target for the input slots: a small game (a waiting script and two buttons, one with a
// right-click handler) is booted on a fresh engine, and the input drives it through the slot
// table with a sequence of input records (any kind, code, value and coordinates, NaN and
// infinities included), host commands, lifecycle events, view changes, shortcut texts, ticks,
// input resets and frame reads. A crash, a hang or a broken invariant is a fault:
//  - the handle's pointer stays finite and never negative;
//  - the wheel accumulator stays within its range;
//  - no step faults the engine.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/input_codes.h"
#include "brenvoria/runtime/component.h"
#include "brenvoria/text/font_probe.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/qrx_writer.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using brv::fuzz::check;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::int32_t i8() { return static_cast<std::int8_t>(u8()); }
  std::int32_t i16() { return static_cast<std::int16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u8() | (std::uint32_t{u8()} << 8) | (std::uint32_t{u8()} << 16) | (std::uint32_t{u8()} << 24); }

  // A float from a short list of telling values, or the next four bytes as they are.
  float f32() {
    constexpr float kValues[] = {0.0f,    0.4f,     -0.5f,  0.5f,   -0.7f,    0.7f,     24.0f,     25.0f,
                                 100.0f, -100.0f,  5000.0f, -3.0f, 1e30f,   -1e30f,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    const std::uint8_t pick = u8();
    if (pick < std::size(kValues)) return kValues[pick];
    if (pick < 128) return static_cast<float>(static_cast<std::int8_t>(u8()));
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A code: small values near the tables most of the time, any 32-bit value sometimes.
  std::int32_t code() {
    const std::uint8_t pick = u8();
    if (pick < 200) return pick;
    if (pick < 250) return 999;
    return static_cast<std::int32_t>(u32());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory holding the game, an empty font root and the save root, removed at exit.
// It is on the memory file system where there is one: the engine flushes every file it writes
// to the disk (the Status file at start and on lifecycle events), a disk's flush costs more
// than the rest of an input, and a flush on memory costs nothing and checks the same.
struct Scratch {
  fs::path root;
  Scratch() {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "brv-fuzz-input-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    fs::create_directories(root / "game");
    fs::create_directories(root / "fonts");
    brv::tools::QjnFixture project;
    project.entry_script = "start.qrx";
    project.title = "Input fuzz";
    project.screen_width = 64;
    project.screen_height = 48;
    write_file(root / "game" / "game.qjn", brv::tools::write_qjn(project));
    brv::tools::ScriptBuilder script;
    script.wait(brv::tools::qx::int_e(1'000'000));
    write_file(root / "game" / "start.qrx", script.bytes());
    brv::text::set_font_root(root / "fonts");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void add_button(brv::runtime::Runtime& rt, const char* name, float x, const char* rclick) {
  auto c = brv::runtime::ComponentState::make(brv::runtime::ComponentKind::Id::Button, name);
  c.x = x;
  c.y = 4;
  c.width = 16;
  c.height = 16;
  if (rclick != nullptr) c.set_prop("onrbtnup", brv::vm::VmValue::str(rclick));
  rt.components.insert(std::move(c));
}

constexpr int kMaxSteps = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::capi;
  static const Scratch scratch;
  Bytes in(data, size);

  SessionParams params;
  params.game_dir = (scratch.root / "game").string();
  params.game_root = params.game_dir;
  params.save_root = (scratch.root / "save").string();
  auto owned = build_handle(std::move(params), nullptr, (in.u8() & 1) != 0, 60);
  PluginHandle* h = owned.get();
  const EnginePluginDescriptor& d = descriptor();
  // Some runs send input before the game starts.
  const bool start_first = (in.u8() & 1) != 0;
  const auto start = [&] {
    (void)d.start(h);
    auto s = h->cell->engine.lock();
    if (!s->runtime) return;
    add_button(*s->runtime, "first", 2, nullptr);
    add_button(*s->runtime, "second", 30, "close");
  };
  if (start_first) start();

  for (int step = 0; step < kMaxSteps && !in.done(); ++step) {
    switch (in.u8() % 9) {
      case 0:
      case 1: {
        InputEvent e{};
        e.kind = in.u8() % 13;  // 11 and 12 are unknown kinds
        e.code = in.code();
        e.value = in.i8();
        e.x = in.f32();
        e.y = in.f32();
        e.axis = in.f32();
        d.input(h, &e);
        break;
      }
      case 2: {
        // Ids around the table (-2..31), the second mute id, or any 32-bit value.
        const std::uint8_t pick = in.u8();
        const std::int32_t id = pick < 240 ? pick % 34 - 2 : pick < 250 ? 999 : static_cast<std::int32_t>(in.u32());
        (void)d.command(h, id, in.i8());
        break;
      }
      case 3:
        d.lifecycle(h, in.u8() % 10);
        break;
      case 4:
        (void)d.set_view(h, in.i16(), in.i16(), in.i16(), in.f32());
        break;
      case 5: {
        std::string text(in.u8() % 24, '\0');
        for (char& c : text) c = static_cast<char>(in.u8());
        d.send_keys(h, text.c_str());
        break;
      }
      case 6: {
        constexpr double kSteps[] = {0.0, 0.016, 0.25, 1.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
        (void)d.tick(h, kSteps[in.u8() % std::size(kSteps)]);
        break;
      }
      case 7:
        d.reset_input(h);
        break;
      default: {
        HostFrame frame{};
        (void)d.acquire_frame(h, &frame);
        EngineStatus status{};
        d.get_status(h, &status);
        if (!start_first && !h->started.load()) start();
        break;
      }
    }
    {
      auto view = h->view.lock();
      check(std::isfinite(view->pointer_x) && std::isfinite(view->pointer_y), "the pointer is finite");
      check(view->pointer_x >= 0 && view->pointer_y >= 0, "the pointer is never negative");
      check(std::fabs(view->wheel_accumulator) <= brv::capi::kWheelAccumulatorLimit, "the wheel stays in range");
    }
    check(!h->cell->engine.lock()->fault_message.has_value(), "input never faults the engine");
  }
  h->cell->engine.lock()->halted = true;  // nothing to persist on the way out
  d.destroy(owned.release());
  return 0;
}
