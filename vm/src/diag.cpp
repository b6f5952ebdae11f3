// Diagnostics of the VM: the recent-operations ring, the read positions and the one-line
// picture of where the scripts were when a tick failed.
#include <fmt/format.h>

#include <algorithm>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {

namespace {
// How many frames and recent commands the fault text shows.
constexpr std::size_t kFaultStackShown = 8;
constexpr std::size_t kFaultRecentShown = 8;
}  // namespace

// Intervals are inclusive, disjoint and keyed by their start, so only the last interval starting
// at or before v can hold it. With [3,5] and [9,9], v = 4 finds [3,5] and is inside it; v = 7 also
// finds [3,5] but lies past its end.
bool IntervalSet::contains(std::uint64_t v) const {
  auto it = ranges_.upper_bound(v);
  if (it == ranges_.begin()) return false;
  --it;
  return v <= it->second;
}

void IntervalSet::insert(std::uint64_t v) { insert_range(v, v); }

// An empty range (first > last) adds nothing. For example, with [3,5] and [9,12], inserting [6,8]
// merges left because 5 + 1 reaches 6. It then swallows [9,12] because 9 <= 8 + 1, leaving [3,12].
void IntervalSet::insert_range(std::uint64_t first, std::uint64_t last) {
  if (first > last) return;
  // Merge with an interval that overlaps or touches on the left.
  auto it = ranges_.upper_bound(first);
  if (it != ranges_.begin()) {
    auto prev = std::prev(it);
    // The UINT64_MAX test keeps prev->second + 1 from wrapping. If the left interval already
    // reaches last, nothing changes.
    if (prev->second == UINT64_MAX || prev->second + 1 >= first) {
      if (prev->second >= last) return;
      first = prev->first;
      it = ranges_.erase(prev);
    }
  }
  // Swallow intervals that start inside or right after [first, last].
  while (it != ranges_.end() && (last == UINT64_MAX || it->first <= last + 1)) {
    if (it->second > last) last = it->second;
    it = ranges_.erase(it);
  }
  ranges_.emplace(first, last);
}

// Only ASCII letters are lowered, so script names that differ only in ASCII case share one set of
// read positions.
std::string read_position_key(std::string_view script) {
  return base::to_ascii_lower(script);
}

// Names are only ever appended, so an index stays valid for the life of the ring. The search is
// linear over the distinct names seen so far.
std::uint32_t RecentOpRing::intern(std::string_view script) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == script) return static_cast<std::uint32_t>(i);
  }
  names_.emplace_back(script);
  return static_cast<std::uint32_t>(names_.size() - 1);
}

// The output takes the form script:ip:0xKK(name), with the kind written as two upper-case hex
// digits, for example 0x05.
std::string RecentOpRing::render(const RecentOp& op) const {
  return fmt::format("{}:{}:0x{:02X}({})", names_[op.script], op.ip, op.kind,
                     qrx::command_kind_name(static_cast<qrx::CommandKind>(op.kind)));
}

bool ReadPositions::contains(std::string_view script, std::uint64_t at) const {
  auto it = sets_.find(read_position_key(script));
  return it != sets_.end() && it->second.contains(at);
}

void ReadPositions::mark(std::string_view script, std::uint64_t at) { set_of_key(read_position_key(script)).insert(at); }

// Creates an empty set on first use. note_step keeps a pointer to the returned set until
// read_positions.generation() changes.
IntervalSet& ReadPositions::set_of_key(std::string_view key) {
  auto it = sets_.find(key);
  if (it == sets_.end()) it = sets_.emplace(std::string(key), IntervalSet{}).first;
  return it->second;
}

void Vm::push_recent_op(std::string_view script, std::uint64_t at, qrx::CommandKind kind) {
  recent_ops.push(recent_ops.intern(script), at, static_cast<std::uint8_t>(kind));
}

bool Vm::is_position_read(std::string_view script, std::uint64_t at) const {
  return read_positions.contains(script, at);
}

void Vm::mark_position_read(std::string_view script, std::uint64_t at) { read_positions.mark(script, at); }

// Caches the program's interned name and its read-position set, refreshing them only when the
// program or the read positions' generation changes, so most steps skip both lookups. The return
// value is whatever marking the position in that set reports.
bool Vm::note_step(const std::shared_ptr<const Program>& program, std::uint64_t at, qrx::CommandKind kind) {
  // The notes hold the program, so its address cannot come back as another program's.
  if (step_notes_.program != program || step_notes_.reads_generation != read_positions.generation()) {
    step_notes_.program = program;
    step_notes_.reads = &read_positions.set_of_key(program->read_key);
    step_notes_.reads_generation = read_positions.generation();
    step_notes_.script = recent_ops.intern(program->name);
  }
  recent_ops.push(step_notes_.script, at, static_cast<std::uint8_t>(kind));
  return step_notes_.reads->mark(at);
}

// frames is walked from its oldest entry, so while a handler runs, this gives the place where the
// outermost handler interrupted the story rather than the handler's own page.
std::pair<std::string_view, std::uint64_t> Vm::story_position() const {
  if (event_depth != 0) {
    for (const auto& f : frames) {
      if (f.from_event) return {f.script_name, f.ip};
    }
  }
  return {script_path, ip};
}

// The result takes the form page=b:4 story=a:12 stack=[b:9 <- a:12] recent_ops=[...]. The stack
// lists up to 8 saved frames, newest first.
std::string Vm::fault_context() const {
  const auto [story_script, story_ip] = story_position();
  std::string stack;
  std::size_t shown = 0;
  for (auto it = frames.rbegin(); it != frames.rend() && shown < kFaultStackShown; ++it, ++shown) {
    if (shown != 0) stack += " <- ";
    stack += fmt::format("{}:{}", it->script_name, it->ip);
  }
  std::string recent;
  // Shows the last 8 operations, oldest first: with 20 in the ring, entries 12 to 19.
  const std::size_t first = recent_ops.size() > kFaultRecentShown ? recent_ops.size() - kFaultRecentShown : 0;
  for (std::size_t i = first; i < recent_ops.size(); ++i) {
    if (i != first) recent += ", ";
    recent += recent_ops.render(recent_ops[i]);
  }
  return fmt::format("page={}:{} story={}:{} stack=[{}] recent_ops=[{}]", script_path, ip, story_script, story_ip,
                     stack, recent);
}

}  // namespace brv::vm

namespace brv::vm {
namespace {

// How far ahead the translation look-ahead walks.
constexpr std::uint64_t kLookAheadCommands = 96;

// An ASCII letter, or a character from U+00AA on with the Alphabetic property; controls are
// never letters.
bool has_letter(std::string_view text) {
  // Stops at the first letter found. C0 and C1 control characters are skipped whatever their
  // properties.
  while (!text.empty()) {
    const base::Utf8Step st = base::utf8_decode_one(text);
    text.remove_prefix(st.len);
    const char32_t cp = st.cp;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return true;
    if (cp >= 0xAA && base::is_alphabetic(cp)) return true;
  }
  return false;
}

}  // namespace

// Collects up to n distinct, trimmed plain texts of TextIns commands from ip onward, looking at no
// more than 96 commands. Texts with no letter are skipped. The result is empty when n is 0, no
// script is set, or the program cannot be found.
std::vector<std::string> Vm::upcoming_texts(std::uint64_t n) const {
  std::vector<std::string> texts;
  if (n == 0 || script_path.empty()) return texts;
  const std::shared_ptr<const Program> program = programs.find(script_path);
  if (!program) return texts;
  const auto& commands = program->script.commands;
  // If ip is already past the script's end, end falls below ip and nothing is scanned.
  const std::uint64_t end = std::min<std::uint64_t>(commands.size(), ip + kLookAheadCommands);
  for (std::uint64_t at = ip; at < end && texts.size() < n; ++at) {
    const qrx::Command& command = commands[at];
    // Execution may leave the straight path at a Jump, Call or Exit, so the look-ahead stops
    // there.
    if (command.kind == qrx::CommandKind::Jump || command.kind == qrx::CommandKind::Call ||
        command.kind == qrx::CommandKind::Exit) {
      break;
    }
    const auto* text_ins = qrx::body_if<qrx::body::TextIns>(command.body);
    if (text_ins == nullptr) continue;
    const std::string plain = text_ins->text.plain_text();
    std::string trimmed(base::trim_white_space(plain));
    if (!has_letter(trimmed) || std::ranges::find(texts, trimmed) != texts.end()) continue;
    texts.push_back(std::move(trimmed));
  }
  return texts;
}

}  // namespace brv::vm
