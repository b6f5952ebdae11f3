// HistoryTable: the backlog of shown message lines, kept in named histories (the main backlog
// is the one with the empty name, which always exists).
//
// Safety ceilings: whatever limit a script sets (0, "no limit", included), a history never
// holds more than base::limits::kMaxHistoryEntries entries; the limit itself is reported to
// scripts as set. At most base::limits::kMaxHistoryNames histories exist; past that, pushing to
// a new name creates nothing, and the entry is dropped and counted (dropped_entries).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brv::vm {

// One shown line. Lines recorded by the run loop carry only the text.
struct BacklogEntry {
  std::optional<std::string> speaker;
  std::string text;
  std::optional<std::string> voice_asset;
  bool operator==(const BacklogEntry&) const = default;
};

struct History {
  std::string name;
  std::vector<BacklogEntry> entries;  // oldest first
  std::uint64_t max_count = 0;        // 0: no limit (the safety ceiling still applies)
};

class HistoryTable {
 public:
  static constexpr std::uint64_t kDefaultMaxCount = 1000;

  HistoryTable();

  // All histories dropped; a fresh empty-named one with max count 1000; default unchanged.
  void reset();
  // Appends to the named history, creating it with the default max count; then trims. False
  // when the history could not be created (too many names) and the entry was dropped.
  bool push(std::string_view name, BacklogEntry entry);
  // Sets a history's max count (creating it empty); the empty name also sets the default.
  // False when the history could not be created (too many names).
  bool set_max_count(std::string_view name, std::uint64_t count);

  [[nodiscard]] std::uint64_t count(std::string_view name) const;
  [[nodiscard]] std::uint64_t max_count(std::string_view name) const;
  [[nodiscard]] std::uint64_t default_max_count() const noexcept { return default_max_count_; }
  // Entries start .. start + count (saturating), cut at the end; empty when missing.
  [[nodiscard]] std::vector<BacklogEntry> entries(std::string_view name, std::uint64_t start,
                                                  std::uint64_t count) const;
  [[nodiscard]] static std::vector<std::string> entry_texts(const std::vector<BacklogEntry>& entries);

  [[nodiscard]] const History* find(std::string_view name) const;
  [[nodiscard]] const std::map<std::string, History, std::less<>>& histories() const noexcept { return histories_; }
  // Entries dropped because their history could not be created.
  [[nodiscard]] std::uint64_t dropped_entries() const noexcept { return dropped_entries_; }

 private:
  History* find_or_create(std::string_view name);
  static void trim(History& h);

  std::map<std::string, History, std::less<>> histories_;
  std::uint64_t default_max_count_ = kDefaultMaxCount;
  std::uint64_t dropped_entries_ = 0;
};

}  // namespace brv::vm
