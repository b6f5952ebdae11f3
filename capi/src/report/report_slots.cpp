// The report slots' bodies: each builds its report, writes it as compact JSON and hands it to
// the host only when the buffer holds the text and its NUL.
#include "brenvoria/capi/report_slots.h"

#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/base/json.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/engine_state.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/capi/plugin.h"

namespace brv::capi {
namespace {

// Request members that may name the save file, in the order they are tried.
constexpr std::array<std::string_view, 3> kSaveNameKeys = {"file_name", "name", "path"};

// Writes the text and its NUL when out holds both; false otherwise (out untouched).
bool fill_buffer(const std::string& text, char* out, std::size_t cap) noexcept {
  if (out == nullptr || cap <= text.size()) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// The save's name from the host's request: the first named member holding a non-empty string.
std::optional<std::string> requested_save_name(const char* request) {
  if (request == nullptr) return std::nullopt;
  const std::string_view text(request);
  if (text.empty() || !base::is_valid_utf8(text)) return std::nullopt;
  const auto parsed = base::parse_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  for (std::string_view key : kSaveNameKeys) {
    const base::JsonValue* v = parsed->find(key);
    const std::string* s = v != nullptr ? v->as_string() : nullptr;
    if (s != nullptr && !s->empty()) return *s;
  }
  return std::nullopt;
}

}  // namespace

std::int32_t engine_state_slot(EngineCell& cell, char* out, std::size_t cap) {
  auto text = cell.with_session([](Session& s) { return engine_state_json(s); });
  if (!text) return BRV_RESULT_FAIL;
  if (!fill_buffer(*text, out, cap)) return BRV_RESULT_TOO_SMALL;
  return base::saturate_cast<std::int32_t>(text->size());
}

std::int32_t probe_game_slot(const char* game_dir, char* out, std::size_t cap) {
  if (game_dir == nullptr) return BRV_RESULT_OK;
  const std::string_view path(game_dir);
  if (path.empty() || !base::is_valid_utf8(path)) return BRV_RESULT_OK;
  const GameDirReport probe = inspect_game_dir(path);
  if (out != nullptr && cap != 0) {
    std::string text;
    base::append_json(text, probe.report);
    if (!fill_buffer(text, out, cap)) return BRV_RESULT_TOO_SMALL;
  }
  return probe.status;
}

std::int32_t read_save_info_slot(const unsigned char* data, std::size_t len, const char* request, char* out,
                                 std::size_t cap) {
  const std::optional<std::string> name = requested_save_name(request);
  const std::span<const std::uint8_t> bytes =
      data != nullptr ? std::span<const std::uint8_t>(data, len) : std::span<const std::uint8_t>();
  const std::optional<base::JsonValue> report =
      inspect_save_file(name ? std::optional<std::string_view>(*name) : std::nullopt, bytes);
  if (!report) return BRV_RESULT_OK;
  std::string text;
  base::append_json(text, *report);
  if (!fill_buffer(text, out, cap)) return BRV_RESULT_TOO_SMALL;
  return BRV_RESULT_DONE;
}

}  // namespace brv::capi
