// System builtins (11): the platform's display mode, and the builtins that have no effect on this
// platform and return a fixed value.
//
// This family's builtins: GetDisplayMode, SetWallPaper, OpenUrl, SelectOpenFile, SelectSaveFile,
// SelectDirectory, ExtractFile, CopyFile, GetImeOpened, SetImeOpened, Alert.
//
// The platform has one display mode, index 0: the engine's screen (the host's "screenwidth" and
// "screenheight", 800 by 600 when it has none) at 32 bits per pixel and 60 Hz. The inert
// builtins (wallpaper, web pages, file dialogs, file copies, the input method, message boxes)
// read no argument, ask the host nothing and change nothing.
//
// Each is a BuiltinFn declared in system.h and listed there by its table name.
#include "builtins/system.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "brenvoria/vm/host.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using Result = std::expected<VmValue, VmError>;
using Args = std::span<const BuiltinArg>;

constexpr std::int64_t kDefaultScreenWidth = 800;
constexpr std::int64_t kDefaultScreenHeight = 600;
constexpr std::int64_t kDisplayBitsPerPixel = 32;
constexpr std::int64_t kDisplayRefreshRate = 60;

// The host's system variable as an integer, or the fallback when the host has none.
std::expected<std::int64_t, VmError> screen_size(HostInterface& host, std::string_view name, std::int64_t fallback) {
  auto v = host.system_var(name);
  if (!v) return std::unexpected(std::move(v.error()));
  return *v ? (*v)->to_int() : fallback;
}

}  // namespace

Result builtin_get_display_mode(Vm& vm, Args args, HostInterface& host) {
  if (builtin_arg(args, 0).value.to_int() != 0) return VmValue::boolean(false);
  const auto width = screen_size(host, "screenwidth", kDefaultScreenWidth);
  if (!width) return std::unexpected(width.error());
  const auto height = screen_size(host, "screenheight", kDefaultScreenHeight);
  if (!height) return std::unexpected(height.error());
  const std::int64_t parts[] = {*width, *height, kDisplayBitsPerPixel, kDisplayRefreshRate};
  for (std::size_t i = 0; i < std::size(parts) && i + 1 < args.size(); ++i) {
    const auto& name = args[i + 1].source_name;
    if (!name) continue;
    if (auto r = vm.assign_variable(*name, VmValue::integer(parts[i])); !r) return std::unexpected(r.error());
  }
  return VmValue::boolean(true);
}

Result builtin_set_wall_paper(Vm&, Args, HostInterface&) { return VmValue::boolean(true); }
Result builtin_open_url(Vm&, Args, HostInterface&) { return VmValue::boolean(true); }
Result builtin_extract_file(Vm&, Args, HostInterface&) { return VmValue::boolean(true); }
Result builtin_copy_file(Vm&, Args, HostInterface&) { return VmValue::boolean(true); }
Result builtin_alert(Vm&, Args, HostInterface&) { return VmValue::boolean(true); }
Result builtin_select_open_file(Vm&, Args, HostInterface&) { return VmValue::str(std::string()); }
Result builtin_select_save_file(Vm&, Args, HostInterface&) { return VmValue::str(std::string()); }
Result builtin_select_directory(Vm&, Args, HostInterface&) { return VmValue::str(std::string()); }
Result builtin_get_ime_opened(Vm&, Args, HostInterface&) { return VmValue::boolean(false); }
Result builtin_set_ime_opened(Vm&, Args, HostInterface&) { return VmValue::boolean(false); }

}  // namespace brv::vm
