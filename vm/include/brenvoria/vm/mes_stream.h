// Message streams: the pages of a TextIns waiting to be played into a message window, and the
// two text splits around them (pages at waiting line breaks, event texts into handler lines).
// The Vm keeps its streams by stream_key of the window's name; the run step plays them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/qrx/tp_word.h"

namespace brv::vm {

// One message component's stream. The member names are also the saved names.
struct MesStreamState {
  std::string obj_name;             // the window, as the script named it (untrimmed)
  std::vector<qrx::TpWord> pages;
  std::uint64_t page_index = 0;     // the page being played
  std::uint64_t node_cursor = 0;    // next node of that page to show
  bool record_hist = false;         // a finished page goes into the backlog
  bool wait_finish = false;         // wait for input after each page
  bool no_wait = false;             // cancels wait_finish
  bool playing = false;             // the current page is being played
  bool playstart_pending = false;   // the page's "onplaystart" is still due
  std::string page_text_accum;      // plain text of the current page shown so far
  bool is_read = false;             // the TextIns position had been read before
  bool operator==(const MesStreamState&) const = default;
};

// The key of a component's stream: its name trimmed of white space and ASCII-lower-cased.
[[nodiscard]] std::string stream_key(std::string_view component);

// The pages of a rich text: every OpeReturn with its wait flag set ends a page and is dropped.
// No empty page trails a text that ends in a waiting break; an empty text is one empty page.
[[nodiscard]] std::vector<qrx::TpWord> split_tpword_pages(const qrx::TpWord& text);

// The handler lines of an event text: a leading 0x01 byte removed, split at line feeds with
// trailing carriage returns cut, no empty last line after a final break. None for a blank text.
[[nodiscard]] std::optional<std::vector<std::string>> split_event_lines(std::string_view text);

}  // namespace brv::vm
