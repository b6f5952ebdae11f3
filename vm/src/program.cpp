// Script names, Program preparation (labels, branch tables) and the program cache.
#include "brenvoria/vm/program.h"

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/script_text.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/vm/host.h"

namespace brv::vm {

// Trims surrounding white space, then rewrites a final ".qry" extension to ".qrx" whatever its
// letter case. For example, " intro.QRY " becomes "intro.qrx". A trimmed name under four
// characters is returned with only the trim applied.
std::string normalize_script_name(std::string_view name) {
  std::string out(base::trim_white_space(name));
  if (out.size() >= 4) {
    const std::string ext = base::to_ascii_lower(std::string_view(out).substr(out.size() - 4));
    if (ext == ".qry") out.replace(out.size() - 4, 4, ".qrx");
  }
  return out;
}

// Starts from the normalised name, turns backslashes into slashes and lowercases ASCII letters. So
// "Dir\Intro.qry" and "dir/intro.QRX" share the key "dir/intro.qrx".
std::string script_cache_key(std::string_view name) {
  std::string out = normalize_script_name(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return base::to_ascii_lower(out);
}

// Labels are indexed twice, by exact name and by lowercased name. Because emplace keeps the first
// entry, a repeated label resolves to its first position. The two branch tables are then filled
// from indentation alone.
Program Program::build(std::string name, qrx::QrxScript script) {
  Program p;
  p.name = std::move(name);
  p.read_key = base::to_ascii_lower(p.name);
  p.script = std::move(script);
  const auto& cmds = p.script.commands;
  const std::uint64_t n = cmds.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (const auto* label = std::get_if<qrx::body::Label>(&cmds[i].body)) {
      p.labels.emplace(label->name, i);
      p.labels_lower.emplace(base::to_ascii_lower(label->name), i);
    }
  }
  // The command count n means "past the last command". Every command that is not If, Elseif or
  // Else keeps n in both tables.
  p.next_branch.assign(n, n);
  p.block_end.assign(n, n);
  using qrx::CommandKind;
  // The loop stops before the last command, so a branch command in the final position has no body
  // and keeps n.
  for (std::uint64_t i = 0; i + 1 < n; ++i) {
    const CommandKind kind = cmds[i].kind;
    const std::uint32_t indent = cmds[i].indent;
    // The Else body is the run of following commands indented deeper, and both tables point to the
    // first command after it. For example, Else at index 5 with indent 0, body at 6..7 with indent
    // 1 and the next command at 8 with indent 0 gives 8 in both tables.
    if (kind == CommandKind::Else) {
      std::uint64_t j = i + 1;
      while (j < n && cmds[j].indent > indent) ++j;
      p.next_branch[i] = j;
      p.block_end[i] = j;
    } else if (kind == CommandKind::If || kind == CommandKind::Elseif) {
      std::uint64_t j = i + 1;
      std::optional<std::uint64_t> next;
      for (; j < n; ++j) {
        const auto& c = cmds[j];
        if (c.indent < indent) break;
        if (c.indent == indent) {
          if (c.kind != CommandKind::Elseif && c.kind != CommandKind::Else) break;
          if (!next) next = j;
        }
      }
      p.block_end[i] = j;
      p.next_branch[i] = next.value_or(j);
    }
  }
  return p;
}

// An exact match wins. Otherwise the lowercased label is tried, so "START" finds "Start" when no
// label is literally "START".
std::optional<std::uint64_t> Program::find_label(std::string_view label) const {
  if (auto it = labels.find(std::string(label)); it != labels.end()) return it->second;
  if (auto it = labels_lower.find(base::to_ascii_lower(label)); it != labels_lower.end()) return it->second;
  return std::nullopt;
}

// A cached program is returned without touching the host. Otherwise the normalised name is loaded
// first. If that fails and normalisation changed the name, the raw name is tried. When both fail,
// the error of the first attempt is the one returned.
std::expected<std::shared_ptr<const Program>, VmError> ProgramCache::load(std::string_view name, HostInterface& host) {
  const std::string normalised = normalize_script_name(name);
  const std::string key = script_cache_key(name);
  if (auto it = programs_.find(key); it != programs_.end()) return it->second;

  auto bytes = host.load_script_bytes(normalised);
  if (!bytes) {
    if (normalised == name) return std::unexpected(std::move(bytes.error()));
    auto retry = host.load_script_bytes(name);
    if (!retry) return std::unexpected(std::move(bytes.error()));
    bytes = std::move(retry);
  }
  // The size limit is checked before any parsing and is reported as a header error at offset 0.
  if (bytes->size() > base::limits::kMaxScriptBytes) {
    return std::unexpected(VmError::script_parse(qrx::QrxError::bad_header(
        0, base::message("a script of {} bytes is over the limit of {} bytes", bytes->size(),
                         base::limits::kMaxScriptBytes))));
  }
  const base::TextEncoding encoding = host.script_encoding();
  auto script = qrx::read_qrx_script(*bytes, encoding, base::limits::kMaxScriptRecords);
  if (!script) return std::unexpected(VmError::script_parse(std::move(script.error())));
  // The program keeps the normalised name, while the cache entry is stored under the lowercase
  // key.
  auto program = std::make_shared<const Program>(Program::build(normalised, std::move(*script)));
  programs_.emplace(key, program);
  return program;
}

// Only consults the cache; it never asks the host, and returns nullptr for a script not loaded
// yet.
std::shared_ptr<const Program> ProgramCache::find(std::string_view name) const {
  auto it = programs_.find(script_cache_key(name));
  return it == programs_.end() ? nullptr : it->second;
}

}  // namespace brv::vm
