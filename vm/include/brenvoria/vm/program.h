// Program cache and script names: a script name as written (any letter case, either path
// separator, ".qry" for ".qrx") becomes a loaded Program — the compiled script read once through
// the host, with its label maps and if-chain branch tables — shared by every holder.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brenvoria/qrx/script.h"
#include "brenvoria/vm/error.h"

namespace brv::vm {

class HostInterface;

// One loaded script; immutable once built.
struct Program {
  std::string name;  // the normalised name of the first load
  std::string read_key;  // the name's read-position key (A-Z lowered)
  std::unordered_map<std::string, std::uint64_t> labels;        // first occurrence kept
  std::unordered_map<std::string, std::uint64_t> labels_lower;  // ASCII-lowered, first kept
  qrx::QrxScript script;
  // If/Elseif: where a failed condition continues; Else: its end; others: the command count.
  std::vector<std::uint64_t> next_branch;
  // If/Elseif/Else: the index after the end of the chain; others: the command count.
  std::vector<std::uint64_t> block_end;

  // Builds the label maps and branch tables.
  [[nodiscard]] static Program build(std::string name, qrx::QrxScript script);

  // Exact match first, then the ASCII-lowered map.
  [[nodiscard]] std::optional<std::uint64_t> find_label(std::string_view label) const;
};

// Trimmed of white space; a trailing ".qry" (any case, the name at least 4 bytes) becomes ".qrx".
[[nodiscard]] std::string normalize_script_name(std::string_view name);
// The normalised name with "\" turned to "/" and A-Z lowered.
[[nodiscard]] std::string script_cache_key(std::string_view name);

class ProgramCache {
 public:
  // The cached program for the name's key, else loaded through the host: the normalised name
  // first; when that fails and the given name differs from it, the given name; the first
  // failure is the one returned. A parse failure caches nothing.
  [[nodiscard]] std::expected<std::shared_ptr<const Program>, VmError> load(std::string_view name,
                                                                           HostInterface& host);
  // The cached program, never loading.
  [[nodiscard]] std::shared_ptr<const Program> find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const noexcept { return programs_.size(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<const Program>> programs_;
};

}  // namespace brv::vm
