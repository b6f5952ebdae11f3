// The host's side of on-the-fly translation: switching it on, fetching the pending request
// text, and handing in translations (queued until the game is booted).
#include <string_view>

#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/capi/commands.h"
#include "brenvoria/capi/tick.h"
#include "brenvoria/runtime/translation.h"

namespace brv::capi {
namespace {

// Shows a translation change: the overlay texts follow the screen, and a booted game redraws.
void show_translation_change(Session& s) {
  s.sync_translation_text();
  if (s.booted) s.render_and_publish(true, 0.0);
}

// Raises "translation_request_ready" when the translation state built a request meanwhile.
void announce_request(PluginHandle& h, EngineCell& cell) {
  if (cell.take_translation_request_flag()) raise_event(h, BRV_EVENT_TRANSLATION_REQUEST_READY, "{}");
}

}  // namespace

std::int32_t translation_configure_slot(PluginHandle& h, std::int32_t enabled, std::int32_t requests_enabled,
                                        std::uint64_t generation) {
  EngineCell* cell = h.cell.get();
  if (cell == nullptr) return BRV_RESULT_FAIL;
  const auto done = cell->with_session([&](Session& s) {
    // Kept in the session, so a later boot or restart configures its runtime the same way.
    s.translation_enabled = enabled != 0;
    s.translation_requests_enabled = requests_enabled != 0;
    s.translation_generation = generation;
    if (s.runtime) {
      const runtime::TranslationEffects effects =
          s.runtime->translation.configure(enabled != 0, requests_enabled != 0, generation);
      if (effects.changed) s.runtime->mark_changed();
    }
    show_translation_change(s);
  });
  announce_request(h, *cell);
  return done ? BRV_RESULT_OK : BRV_RESULT_FAIL;
}

std::int32_t translation_text_slot(PluginHandle& h, char* out, std::size_t cap) {
  EngineCell* cell = h.cell.get();
  if (cell == nullptr) return BRV_RESULT_FAIL;
  return cell
      ->with_session([&](Session& s) -> std::int32_t {
        // The text stays until the translation state builds the next request.
        if (s.runtime && s.runtime->translation.enabled && !s.runtime->translation.request_text.empty()) {
          return copy_c_string(s.runtime->translation.request_text, out, cap) ? BRV_RESULT_DONE
                                                                                : BRV_RESULT_TOO_SMALL;
        }
        if (out != nullptr && cap != 0) out[0] = '\0';
        return BRV_RESULT_OK;
      })
      .value_or(BRV_RESULT_FAIL);
}

std::int32_t submit_translation_slot(PluginHandle& h, const char* utf8_json) {
  EngineCell* cell = h.cell.get();
  if (utf8_json == nullptr || cell == nullptr) return BRV_RESULT_FAIL;
  const std::string_view text(utf8_json);
  if (text.empty() || !base::is_valid_utf8(text)) return BRV_RESULT_FAIL;
  const std::int32_t result =
      cell->with_session([&](Session& s) -> std::int32_t {
            if (!s.runtime) {
              // Refused now with the text a started engine gives, rather than accepted here and
              // dropped at boot.
              if (auto checked = runtime::check_translation_submission(text); !checked) {
                cell->set_last_error(checked.error());
                return BRV_RESULT_FAIL;
              }
              // Replayed in order at boot. A full queue refuses the text instead of losing it.
              if (s.queued_submissions.size() >= kMaxQueuedSubmissions) {
                cell->set_last_error(
                    base::message("translation submission queue is full ({})", kMaxQueuedSubmissions));
                return BRV_RESULT_FAIL;
              }
              s.queued_submissions.emplace_back(text);
              return BRV_RESULT_OK;
            }
            if (auto applied = s.runtime->submit_translation(text); !applied) {
              cell->set_last_error(applied.error());
              return BRV_RESULT_FAIL;
            }
            show_translation_change(s);
            return BRV_RESULT_OK;
          })
          .value_or(BRV_RESULT_FAIL);
  announce_request(h, *cell);
  return result;
}

}  // namespace brv::capi
