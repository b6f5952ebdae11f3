// Saving and loading by slot: the save record the host's save writes (the script machine's
// state with the runtime snapshot inside, a title, the script position, a time stamp and a
// small PNG of the last published frame), and the load that reads such a record, or a bare
// saved state, back into the running game.
//
// Every object in the record, the saved state included, has its members in byte-wise key
// order (the record's text is what its untyped JSON value would write), and the record is
// written compactly through the atomic write: a failure leaves the previous file of the slot
// whole.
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

namespace {

// False when no member of the text can be named "vm_state": the name appears nowhere, spelt
// out or with escapes (an escape that spells one of its letters is a backslash, 'u' and four
// hex digits).
bool may_name_vm_state(std::string_view text) {
  return text.find("vm_state") != std::string_view::npos || text.find("\\u") != std::string_view::npos;
}

// A save record read straight from its text: "vm_state" on the typed road, the other members
// read over. Nothing unless the text is one whole object with exactly one "vm_state" that
// reads as a state; the caller then takes the untyped road, which gives the error texts.
// Where this gives a state, the untyped road gives the same one: the state is read in the
// untyped reader's forms only (a struct variant's data given as an array, which the text
// road would take, sends the load to the untyped road and its error), both readers build the
// same records from what they both take, and whatever the text road refuses but the parsed
// value would take (a repeated name, of which the value keeps the last) sends it there too.
std::optional<vm::VmSaveState> read_record_text(std::string_view text) {
  base::JsonTextReader r(text);
  if (!r.check_size() || r.peek() != base::JsonPeek::Object || !r.begin_object()) return std::nullopt;
  std::optional<vm::VmSaveState> state;
  std::string key;
  for (bool first = true;; first = false) {
    auto more = r.next_key_into(first, key);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (key == "vm_state") {
      if (state) return std::nullopt;
      auto read = vm::VmSaveState::read_record_member_json(r);
      if (!read) return std::nullopt;
      state = std::move(*read);
    } else if (!r.read_value()) {
      return std::nullopt;
    }
  }
  if (!r.finish()) return std::nullopt;
  return state;
}

}  // namespace

std::expected<vm::VmSaveState, std::string> decode_save_document(std::span<const std::uint8_t> bytes) {
  const std::string_view text = text_of(bytes);
  if (!may_name_vm_state(text)) {
    // Not a save record: a bare saved state.
    auto decoded = vm::VmSaveState::read_json(text);
    if (!decoded) return std::unexpected(base::message("decode VmSaveState failed: {}", decoded.error().message()));
    return std::move(*decoded);
  }
  if (auto state = read_record_text(text)) return std::move(*state);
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
  std::string thumbnail;
  if (current_frame) {
    if (auto png = save_thumbnail_png(*current_frame, frame_width, frame_height)) thumbnail = base::base64_encode(*png);
  }

  // The record's members, in byte-wise name order, the saved state last and written straight
  // into the record's text as the untyped record would write it (members in byte-wise order).
  std::string text;
  text.reserve(state->text_size_hint() + thumbnail.size() + 512);
  text.append("{\"engine\":");
  base::append_json_string(text, runtime::kEngineId);
  text.append(",\"format\":");
  base::append_json_string(text, runtime::kSaveRecordFormat);
  text.append(thumbnail.empty() ? ",\"has_thumbnail\":false" : ",\"has_thumbnail\":true");
  text.append(",\"pc\":");
  base::append_json_u64(text, vm->ip);
  text.append(",\"script\":");
  base::append_json_string(text, vm->script_path);
  text.append(",\"slot\":");
  base::append_json_i64(text, slot);
  text.append(",\"thumbnail_png_base64\":");
  base::append_json_string(text, thumbnail);
  thumbnail = {};
  text.append(",\"timestamp\":");
  base::append_json_string(text, base::utc_timestamp_now(*clock));
  text.append(",\"title\":");
  base::append_json_string(text, save_title(slot, request_text));
  text.append(",\"vm_state\":");
  if (auto w = state->append_sorted_json(text, 1); !w) {
    return std::unexpected(base::message("serialize snapshot failed: {}", w.error().message()));
  }
  text.push_back('}');
  if (auto size = base::check_json_document_size(text.size()); !size) {
    return std::unexpected(base::message("serialize snapshot failed: {}", size.error().message()));
  }

  const std::string name = save_file_name(slot);
  const std::filesystem::path root(save_root);
  if (auto made = base::create_directories(root, 0777); !made) {
    return std::unexpected(base::message("create save_root: {}", file_failure_reason(made.error())));
  }
  if (auto written = base::write_file_atomic(root / name, text, 0666); !written) {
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
