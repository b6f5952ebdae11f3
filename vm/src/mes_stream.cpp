// Message-stream playback: one play step moves a window's stream forward by one chunk (the
// nodes up to the next event node or the end of the page), resolves its variable nodes, writes
// the chunk, keeps the page's text for the backlog and fires the window's handlers at the start
// of a page, while playing, at text events and at the end of a page. Also the page and event
// line splits, and the questions the run step and the session ask about the streams.
#include <algorithm>
#include <utility>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/vm/calc.h"
#include "brenvoria/vm/vm.h"
#include "handler_text.h"

namespace brv::vm {

std::string stream_key(std::string_view component) {
  return base::to_ascii_lower(base::trim_white_space(component));
}

std::vector<qrx::TpWord> split_tpword_pages(const qrx::TpWord& text) {
  std::vector<qrx::TpWord> pages;
  auto emit = [&](std::vector<qrx::WdNode> nodes) {
    qrx::TpWord page;
    page.version = text.version;
    page.conditions = text.conditions;
    page.font_styles = text.font_styles;
    page.links = text.links;
    page.nodes = std::move(nodes);
    pages.push_back(std::move(page));
  };
  std::vector<qrx::WdNode> current;
  for (const qrx::WdNode& node : text.nodes) {
    const auto* ret = std::get_if<qrx::wd::OpeReturn>(&node.kind);
    if (ret && ret->wait_flag != 0) {
      emit(std::exchange(current, {}));
      continue;
    }
    current.push_back(node);
  }
  if (!current.empty() || pages.empty()) emit(std::move(current));
  return pages;
}

std::optional<std::vector<std::string>> split_event_lines(std::string_view text) {
  if (!text.empty() && text.front() == '\x01') text.remove_prefix(1);
  if (base::trim_white_space(text).empty()) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view piece = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.emplace_back(piece);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // A final line feed leaves an empty last piece, which is no line.
  if (!text.empty() && text.back() == '\n' && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;
  return lines;
}

namespace {

// The text of an OpeVar node; every failure gives the empty text.
std::string resolve_var_text(Vm& vm, const qrx::NodeExpr& expr, HostInterface& host) {
  auto text_of = [](const std::expected<VmValue, VmError>& v) { return v ? v->to_text() : std::string(); };
  if (const auto* parser = std::get_if<qrx::BrenParser>(&expr)) return text_of(vm.eval_ops(parser->ops, host));
  const std::string_view name = base::trim_white_space(std::get<std::string>(expr));
  if (name.empty()) return {};
  if (name.front() == '@' || vm.find_var_slot(name) != nullptr) return text_of(vm.variable_value(name, host));
  if (name.find_first_of("([+") != std::string_view::npos) {
    auto parsed = parse_calc_expression(name);
    if (!parsed) return {};
    return text_of(vm.call_calc_builtin(host, *parsed));
  }
  return text_of(vm.variable_value(name, host));
}

// One Char node per character of the text, in the variable node's style.
void append_chars(std::vector<qrx::WdNode>& out, std::string_view text, std::uint32_t cond_idx) {
  while (!text.empty()) {
    const std::size_t len = std::min(base::utf8_decode_one(text).len, text.size());
    qrx::wd::Char c;
    c.cond_idx = cond_idx;
    c.ch = std::string(text.substr(0, len));
    out.push_back(qrx::WdNode{1, std::nullopt, std::move(c)});
    text.remove_prefix(len);
  }
}

}  // namespace

std::expected<void, VmError> Vm::play_stream(const std::string& key, HostInterface& host) {
  auto it = mes_streams.find(key);
  if (it == mes_streams.end()) return {};
  MesStreamState* s = &it->second;
  const std::string comp = s->obj_name;

  if (s->playstart_pending) {
    s->playstart_pending = false;
    const std::string h = handler_text(host, comp, "onplaystart");
    if (is_handler(h)) {
      (void)call_handler(comp, h, {s->is_read ? "1" : "0"}, host);
      return {};
    }
  }
  if (s->page_index >= s->pages.size()) {
    mes_streams.erase(it);
    (void)host.set_prop(comp, "playing", VmValue::boolean(false));
    return {};
  }

  // Collect one chunk. A cursor at or past the end (a saved one can hold anything) walks no
  // node, and the page ends.
  const qrx::TpWord* page = &s->pages[s->page_index];
  qrx::TpWord chunk;
  chunk.version = page->version;
  chunk.conditions = page->conditions;
  chunk.font_styles = page->font_styles;
  chunk.links = page->links;
  std::string hidden;
  std::optional<std::string> event;
  std::uint64_t cursor = s->node_cursor;
  for (; cursor < page->nodes.size(); ++cursor) {
    const qrx::WdNode& node = page->nodes[cursor];
    if (const auto* ev = std::get_if<qrx::wd::OpeEvent>(&node.kind)) {
      event = ev->event;
      ++cursor;
      break;
    }
    if (const auto* var = std::get_if<qrx::wd::OpeVar>(&node.kind)) {
      // Copied: resolving may run code, and the node must not be read from a page it freed.
      const qrx::wd::OpeVar held = *var;
      const std::string text = resolve_var_text(*this, held.expr, host);
      if (held.is_hist_char) {
        hidden += text;
      } else {
        append_chars(chunk.nodes, text, held.cond_idx);
      }
      // A variable node can run builtins; should one of them have dropped or reset this
      // stream, the step ends here rather than read a page that is gone.
      it = mes_streams.find(key);
      if (it == mes_streams.end() || it->second.page_index >= it->second.pages.size()) return {};
      s = &it->second;
      page = &s->pages[s->page_index];
      continue;
    }
    chunk.nodes.push_back(node);
  }

  if (!chunk.nodes.empty()) {
    // On a failure the cursor stays, so the same nodes are tried again; the hidden text is
    // kept only once the chunk is written, so a retry does not record it twice.
    if (auto r = host.append_message_tpword(comp, chunk); !r) return std::unexpected(std::move(r.error()));
  }
  s->page_text_accum += hidden;
  if (!chunk.nodes.empty()) {
    const std::string plain = chunk.plain_text();
    s->page_text_accum += plain;
    if (!plain.empty()) {
      const std::string h = handler_text(host, comp, "onplaying");
      if (is_handler(h)) {
        s->node_cursor = event ? (cursor > 0 ? cursor - 1 : 0) : cursor;
        (void)call_handler(comp, h, {}, host);
        return {};
      }
    }
  }
  s->node_cursor = cursor;

  if (event) {
    auto lines = split_event_lines(*event);
    if (lines) {
      const std::string h = handler_text(host, comp, "onnotify");
      if (is_handler(h)) {
        left_click = false;
        (void)call_handler(comp, h, std::move(*lines), host);
      }
    }
    return {};
  }

  // End of the page.
  s->playing = false;
  const std::string taken = std::exchange(s->page_text_accum, {});
  (void)host.set_prop(comp, "playing", VmValue::boolean(false));
  if (s->record_hist && !base::trim_white_space(taken).empty()) {
    (void)history.push("", BacklogEntry{std::nullopt, taken, std::nullopt});
  }
  const std::string on_end = handler_text(host, comp, "onplayend");
  if (is_handler(on_end)) {
    // The stream stays, not playing: the handler decides what comes next.
    (void)call_handler(comp, on_end, {}, host);
    return {};
  }
  if (s->wait_finish && !s->no_wait) {
    handler_queue.push_back(HandlerQueueEntry{QueuedInputWait{true, true}, false, event_depth});
  }
  if (s->page_index + 1 < s->pages.size()) {
    s->page_index += 1;
    s->node_cursor = 0;
    s->playing = true;
    s->playstart_pending = true;
    const auto index = base::saturate_cast<std::int64_t>(s->page_index);
    (void)host.set_prop(comp, "index", VmValue::integer(index));
    (void)host.set_prop(comp, "playing", VmValue::boolean(true));
  } else {
    mes_streams.erase(it);
  }
  return {};
}

bool Vm::any_text_paused(HostInterface& host) {
  for (const auto& [key, s] : mes_streams) {
    if (!s.playing) return true;
    auto v = host.get_prop(s.obj_name, "textpaused");
    if (v && v->to_bool()) return true;
  }
  return false;
}

bool Vm::stream_needs_play(HostInterface& host) {
  if (event_depth != 0 || !handler_queue.empty()) return false;
  if (!streams_may_play()) return false;
  for (const auto& [key, s] : mes_streams) {
    if (!s.playing) continue;
    auto v = host.get_prop(s.obj_name, "textpaused");
    if (!v || !v->to_bool()) return true;
  }
  return false;
}

}  // namespace brv::vm
