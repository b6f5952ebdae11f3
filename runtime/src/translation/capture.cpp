// Finding the dialogue on screen: which shown Message window holds the current line, which box
// names its speaker, and feeding the line, the menus and the labels to the request builders.
// The registry walks that find the candidates live with the component runtime's views.
#include <tuple>

#include "brenvoria/base/num.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/runtime/translation.h"

namespace brv::runtime {
namespace {

std::uint32_t area_of(const ComponentState& c) {
  const std::uint64_t area = static_cast<std::uint64_t>(c.width) * c.height;
  return base::saturate_cast<std::uint32_t>(area);
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(base::utf8_decode_one(text).len);
    ++n;
  }
  return n;
}

}  // namespace

// An empty span gives null and a single entry is returned as is, even if it is a speaker label.
// Otherwise, when any entry is not a speaker label, only those are compared: the latest creation
// order wins, then the larger area, then the higher priority. When all are labels, the longest
// text in code points wins, then creation order, then priority.
const ComponentState* choose_main_message(std::span<const MessageView> messages) {
  if (messages.empty()) return nullptr;
  if (messages.size() == 1) return messages.front().state;
  bool any_line = false;
  // any_line is true as soon as one entry is not a speaker label.
  for (const MessageView& m : messages) any_line = any_line || !m.speaker_label;
  const ComponentState* best = nullptr;
  for (const MessageView& m : messages) {
    const ComponentState& c = *m.state;
    if (any_line) {
      if (m.speaker_label) continue;
      // >= lets the later one win a full tie.
      if (best == nullptr ||
          std::tuple(c.creation_order, area_of(c), c.priority) >=
              std::tuple(best->creation_order, area_of(*best), best->priority)) {
        best = &c;
      }
    } else if (best == nullptr || std::tuple(code_points(c.text), c.creation_order, c.priority) >=
                                      std::tuple(code_points(best->text), best->creation_order, best->priority)) {
      best = &c;
    }
  }
  return best;
}

// The latest creation order wins, then the higher priority, with a full tie going to the later
// entry. An empty span gives null, which capture_into takes as having no box.
const ComponentState* choose_speaker_box(std::span<const ComponentState* const> boxes) {
  const ComponentState* best = nullptr;
  for (const ComponentState* c : boxes) {
    if (best == nullptr || std::tuple(c->creation_order, c->priority) >= std::tuple(best->creation_order, best->priority)) {
      best = c;
    }
  }
  return best;
}

bool capture_into(const ComponentState& main, const ComponentState* box, CapturedDialogue& out) {
  std::string scratch;
  const std::string_view t = normalized_view(main.text, scratch);
  // A text that is empty after normalising captures nothing and leaves out untouched.
  if (t.empty()) return false;
  if (box != nullptr) {
    std::string box_scratch;
    const std::string_view s = normalized_view(box->text, box_scratch);
    // With a box, the speaker is the bracketed name inside it when bracketed_name finds one, else
    // the whole box text. The main text is then kept whole rather than split.
    out.speaker = bracketed_name(s).value_or(s);
    out.text.assign(t);
    return true;
  }
  const SpeakerSplit split = split_speaker_prefix(t);
  if (split.speaker) {
    out.speaker = *split.speaker;
    out.text.assign(split.rest);
  } else {
    // The speaker is cleared so that a reused out does not keep the previous line's speaker.
    out.speaker.reset();
    out.text.assign(t);
  }
  return true;
}

std::optional<CapturedDialogue> capture_from(const ComponentState& main, const ComponentState* box) {
  CapturedDialogue out;
  if (!capture_into(main, box, out)) return std::nullopt;
  return out;
}

// Untranslatable texts at the front are dropped as they are passed. The first translatable one is
// removed from the deque and returned, and when none is found the deque ends up empty.
std::optional<std::string> next_translatable_text(std::deque<std::string>& texts) {
  while (!texts.empty()) {
    std::string t = std::move(texts.front());
    texts.pop_front();
    if (is_translatable_text(t)) return t;
  }
  return std::nullopt;
}

// The dialogue line goes first, then the menu options, then each label. Every call rebuilds the
// request, and their results are ignored.
void TranslationState::sync_screen(const CapturedDialogue* dialogue, std::vector<std::string> upcoming,
                                   std::span<const std::string_view> menu_texts, std::span<const LabelView> labels) {
  if (!requesting()) return;
  if (dialogue != nullptr) {
    (void)on_dialogue_line(dialogue->text, dialogue->speaker ? std::optional<std::string_view>(*dialogue->speaker)
                                                             : std::nullopt,
                           std::move(upcoming));
  }
  if (!menu_texts.empty()) (void)request_options(menu_texts);
  for (const LabelView& label : labels) (void)collect_text(label.text, label.entry_kind);
}

}  // namespace brv::runtime
