// Saving and loading by slot: the save record the host's save writes (the script machine's
// state with the runtime snapshot inside, a title, the script position, a time stamp and a
// small PNG of the last published frame), and the load that reads such a record, or a bare
// saved state, back into the running game.
//
// The record is built as an untyped JSON value, so every object in the file, the saved state
// included, has its members in byte-wise key order, and it is written compactly through the
// atomic write: a failure leaves the previous file of the slot whole.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include "brenvoria/base/base64.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/json.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/session.h"
#include "brenvoria/render/surface.h"

namespace brv::capi {

namespace {

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A file failure in words, without the path: the platform's text for its error number, else a
// description of what was wrong with the file.
std::string file_failure_reason(const base::FileError& e) {
  if (e.os_error != 0) return base::os_error_text(e.os_error);
  switch (e.kind) {
    case base::FileError::Kind::PathHasNul:
      return "path contains a NUL byte";
    case base::FileError::Kind::NotRegularFile:
      return "not a regular file";
    case base::FileError::Kind::TooLarge:
      return base::message("{} bytes, more than the {}-byte limit", e.size, e.cap);
    case base::FileError::Kind::ShortRead:
      return "the file ends early";
    default:
      return e.message();
  }
}

// "QuickSave" for slot 0, "Save {:03}" above; the latest dialogue line instead when there is
// one, cut to its first kSaveTitleMaxChars characters (never inside a character).
std::string save_title(std::int32_t slot, std::string_view request_text) {
  if (request_text.empty()) return slot == 0 ? std::string("QuickSave") : base::message("Save {:03}", slot);
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < kSaveTitleMaxChars && end < request_text.size(); ++chars) {
    end += base::utf8_decode_one(request_text.substr(end)).len;
  }
  return std::string(request_text.substr(0, end));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> save_thumbnail_png(std::span<const std::uint8_t> frame,
                                                            std::uint32_t frame_width, std::uint32_t frame_height) {
  // The sides are read as signed 32-bit values: a side beyond i32 counts as no frame.
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (frame.empty() || frame_width == 0 || frame_height == 0 || frame_width > kMaxSide || frame_height > kMaxSide) {
    return std::nullopt;
  }
  const std::optional<std::size_t> bytes = base::checked_mul(frame_width, frame_height, std::size_t{4});
  if (!bytes || *bytes != frame.size()) return std::nullopt;

  const std::uint32_t width = std::min(frame_width, kSaveThumbnailMaxWidth);
  const std::uint64_t scaled = std::uint64_t{frame_height} * width / frame_width;
  const auto height = static_cast<std::uint32_t>(std::max<std::uint64_t>(scaled, 1));
  // The frame is copied, so a frame lent to the host is neither changed nor held.
  auto surface = render::RgbaSurface::from_pixels(frame_width, frame_height,
                                                  std::vector<std::uint8_t>(frame.begin(), frame.end()));
  if (!surface) return std::nullopt;
  auto small = surface->resize_nearest(width, height);
  if (!small) return std::nullopt;
  auto png = small->encode_png();
  if (!png) return std::nullopt;
  return std::move(*png);
}

std::expected<vm::VmSaveState, std::string> decode_save_document(std::span<const std::uint8_t> bytes) {
  const std::string_view text = text_of(bytes);
  if (auto parsed = base::parse_json(text); parsed && parsed->is_object()) {
    if (const base::JsonValue* state = parsed->find("vm_state")) {
      auto decoded = vm::VmSaveState::from_json_value(*state);
      if (!decoded) return std::unexpected(base::message("decode PVBVSAVE1 vm_state failed: {}", decoded.error().message()));
      return std::move(*decoded);
    }
  }
  auto decoded = vm::VmSaveState::read_json(text);
  if (!decoded) return std::unexpected(base::message("decode VmSaveState failed: {}", decoded.error().message()));
  return std::move(*decoded);
}

std::expected<void, std::string> Session::save_slot(std::int32_t slot) {
  if (!runtime || !vm) return std::unexpected(std::string("Brenvoria runtime not started"));
  auto state = vm->snapshot_state(*runtime);
  if (!state) return std::unexpected(base::message("snapshot_state failed: {}", state.error().message()));
  auto state_json = state->to_json_value();
  if (!state_json) return std::unexpected(base::message("serialize snapshot failed: {}", state_json.error().message()));

  std::string thumbnail;
  if (current_frame) {
    if (auto png = save_thumbnail_png(*current_frame, frame_width, frame_height)) thumbnail = base::base64_encode(*png);
  }

  base::JsonObject record;
  record.emplace("engine", runtime::kEngineId);
  record.emplace("format", runtime::kSaveRecordFormat);
  record.emplace("has_thumbnail", !thumbnail.empty());
  record.emplace("pc", vm->ip);
  record.emplace("script", vm->script_path);
  record.emplace("slot", slot);
  record.emplace("thumbnail_png_base64", std::move(thumbnail));
  record.emplace("timestamp", base::utc_timestamp_now(*clock));
  record.emplace("title", save_title(slot, request_text));
  record.emplace("vm_state", std::move(*state_json));
  auto text = base::write_json(base::JsonValue(std::move(record)));
  if (!text) return std::unexpected(base::message("serialize snapshot failed: {}", text.error().message()));

  const std::string name = save_file_name(slot);
  const std::filesystem::path root(save_root);
  if (auto made = base::create_directories(root, 0777); !made) {
    return std::unexpected(base::message("create save_root: {}", file_failure_reason(made.error())));
  }
  if (auto written = base::write_file_atomic(root / name, *text, 0666); !written) {
    return std::unexpected(base::message("write {}: {}", name, file_failure_reason(written.error())));
  }
  // The runtime's cached copy of this slot is older than the file now.
  runtime->forget_save_slot(slot);
  (void)write_save_dat();  // its failure is logged there and does not fail the save
  return {};
}

std::expected<bool, std::string> Session::load_slot(std::int32_t slot) {
  if (!runtime || !vm) return std::unexpected(std::string("Brenvoria runtime not started"));
  const auto path = find_file_ignoring_case(std::filesystem::path(save_root), save_file_name(slot));
  if (!path) return false;
  auto bytes = base::read_file_capped(*path, base::limits::kMaxSaveDocumentBytes);
  if (!bytes) {
    return std::unexpected(
        base::message("read {}: {}", base::utf8_lossy(path->filename().native()), file_failure_reason(bytes.error())));
  }
  auto state = decode_save_document(*bytes);
  if (!state) return std::unexpected(std::move(state.error()));
  if (auto restored = vm->restore_state(*state, *runtime); !restored) {
    return std::unexpected(base::message("restore_state failed: {}", restored.error().message()));
  }

  // The game runs again: an ended, faulted or shut-down session is revived, which lets the
  // tick report its next end; a session whose first script step failed counts as booted now
  // that its runtime and VM hold a good state.
  if (halted || fault_message) revival_count = base::saturating_inc(revival_count);
  halted = false;
  fault_message.reset();
  booted = true;
  sync_translation_text();
  render_and_publish(true, 0.0);
  poll_translation_request();
  return true;
}

}  // namespace brv::capi
