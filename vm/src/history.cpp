// The backlog history table and its size ceilings.
#include "brenvoria/vm/history.h"

#include <algorithm>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"

namespace brv::vm {

// Going through reset guarantees the main history "" exists from construction on.
HistoryTable::HistoryTable() { reset(); }

void HistoryTable::reset() {
  histories_.clear();
  // The main history gets kDefaultMaxCount, while default_max_count_ keeps any value set earlier.
  histories_.emplace(std::string(), History{std::string(), {}, kDefaultMaxCount});
}

History* HistoryTable::find_or_create(std::string_view name) {
  auto it = histories_.find(name);
  if (it != histories_.end()) return &it->second;
  // The main history counts toward kMaxHistoryNames. Once the table is full, no new name is
  // created.
  if (histories_.size() >= base::limits::kMaxHistoryNames) return nullptr;
  auto [pos, _] = histories_.emplace(std::string(name), History{std::string(name), {}, default_max_count_});
  return &pos->second;
}

void HistoryTable::trim(History& h) {
  std::uint64_t limit = h.max_count;
  // A ceiling of 0, or one above kMaxHistoryEntries, is treated as kMaxHistoryEntries.
  if (limit == 0 || limit > base::limits::kMaxHistoryEntries) limit = base::limits::kMaxHistoryEntries;
  if (h.entries.size() > limit) {
    // The oldest entries go from the front. With a limit of 3 and 5 entries, the first 2 are
    // erased.
    h.entries.erase(h.entries.begin(), h.entries.begin() + static_cast<std::ptrdiff_t>(h.entries.size() - limit));
  }
}

bool HistoryTable::push(std::string_view name, BacklogEntry entry) {
  History* h = find_or_create(name);
  if (h == nullptr) {
    // A refused push is counted, and the count stops at its maximum instead of wrapping.
    dropped_entries_ = base::saturating_inc(dropped_entries_);
    return false;
  }
  h->entries.push_back(std::move(entry));
  trim(*h);
  return true;
}

bool HistoryTable::set_max_count(std::string_view name, std::uint64_t count) {
  // Setting the main history's ceiling also sets the ceiling given to histories created later.
  if (name.empty()) default_max_count_ = count;
  History* h = find_or_create(name);
  if (h == nullptr) return false;
  h->max_count = count;
  trim(*h);
  return true;
}

const History* HistoryTable::find(std::string_view name) const {
  auto it = histories_.find(name);
  return it == histories_.end() ? nullptr : &it->second;
}

std::uint64_t HistoryTable::count(std::string_view name) const {
  const History* h = find(name);
  return h ? h->entries.size() : 0;
}

std::uint64_t HistoryTable::max_count(std::string_view name) const {
  const History* h = find(name);
  // An unknown name reports the ceiling it would get if created now.
  return h ? h->max_count : default_max_count_;
}

std::vector<BacklogEntry> HistoryTable::entries(std::string_view name, std::uint64_t start, std::uint64_t count) const {
  const History* h = find(name);
  if (h == nullptr || start >= h->entries.size()) return {};
  // The saturating add keeps a huge count from wrapping. Start 1 with the largest count reads to
  // the end.
  const std::uint64_t end = std::min<std::uint64_t>(base::saturating_add(start, count), h->entries.size());
  return {h->entries.begin() + static_cast<std::ptrdiff_t>(start), h->entries.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<std::string> HistoryTable::entry_texts(const std::vector<BacklogEntry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

}  // namespace brv::vm
