// The virtual file system over mounted sources, its miss logs, and the loose game directory.
#include "brenvoria/archive/vfs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <span>
#include <map>
#include <system_error>
#include <unordered_set>

#include "brenvoria/archive/names.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/hash.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/mutex.h"
#include "brenvoria/base/utf8.h"

namespace brv::archive {

namespace fs = std::filesystem;

// Each log has a lock of its own; they are taken one at a time and never while a source is
// asked. A poisoned lock (a holder failed inside it) turns its log off: writes do nothing and
// reads give an empty list.
struct Vfs::Logs {
  // Misses in the order they happened, oldest first. log_miss drops the oldest once kMaxMissingLog
  // names are held and skips a name equal to the one just before it.
  base::Mutex<std::deque<std::string>> missing;
  // Folded names of every miss seen so far. Names are added and never removed here, so each folded
  // name counts as a first miss once.
  base::Mutex<std::unordered_set<std::string>> reported;
  // First-time misses not yet handed out by take_newly_missing, at most kMaxNewlyMissing of them.
  base::Mutex<std::vector<std::string>> newly_missing;
  // Folded names of the assets already reported unreadable, and those not yet taken.
  base::Mutex<std::unordered_set<std::string>> unreadable_reported;
  // First-time read failures, with the error of that first failure, not yet handed out by
  // take_newly_unreadable.
  base::Mutex<std::vector<VfsReadFailure>> newly_unreadable;
};

// The logs sit behind logs_, so the defaulted move operations below move that pointer rather than
// the locks.
Vfs::Vfs() : logs_(std::make_unique<Logs>()) {}
Vfs::~Vfs() = default;
Vfs::Vfs(Vfs&&) noexcept = default;
Vfs& Vfs::operator=(Vfs&&) noexcept = default;

// The first source holding the key answers, even when its read fails: later sources are not tried.
// For example, "./Graphic\BG.png" is looked up as "graphic/bg.png", but a miss is logged and
// reported under the case-kept "Graphic/BG.png".
std::expected<Bytes, ArchiveError> Vfs::read(std::string_view name) const {
  const std::string key = lookup_key(name);
  for (const auto& source : sources) {
    if (!source->contains(key)) continue;
    auto bytes = source->read(key);
    // The raw name is passed on; log_unreadable normalises it itself.
    if (!bytes) log_unreadable(name, bytes.error());
    return bytes;
  }
  std::string missed = normalize_vfs_path(name);
  // A name that normalises to nothing, such as "/" or "..", is not logged, though it still returns
  // not_found with an empty name.
  if (!missed.empty()) log_miss(missed);
  return std::unexpected(ArchiveError::not_found(std::move(missed)));
}

// The three logs are updated one after another, each under its own lock, and no lock is held while
// the next is taken.
void Vfs::log_miss(const std::string& missed) const {
  if (!logs_->missing.poisoned()) {
    auto log = logs_->missing.lock();
    // Only back-to-back repeats are collapsed: misses "a", "a", "b", "a" log as "a", "b", "a".
    if (log->empty() || log->back() != missed) {
      // At the cap the log acts as a ring: the oldest name goes before the new one is added.
      if (log->size() >= kMaxMissingLog) log->pop_front();
      log->push_back(missed);
    }
  }
  bool first_time = false;
  if (!logs_->reported.poisoned()) {
    std::string folded = base::to_ascii_lower(missed);
    // insert(...).second is true only for the first insertion of this folded name. So "Title.PNG"
    // after "title.png" is not a first miss.
    first_time = logs_->reported.lock()->insert(std::move(folded)).second;
  }
  // When reported is poisoned, first_time stays false, so nothing new reaches newly_missing.
  if (first_time && !logs_->newly_missing.poisoned()) {
    auto list = logs_->newly_missing.lock();
    // Past the cap the name is dropped here but stays in reported, so it is never offered later.
    if (list->size() < kMaxNewlyMissing) list->push_back(missed);
  }
}

// Same scheme as the miss reports, without the ring log. Only the first failure of a folded name
// is kept, with its first error; later failures of that name, even with other errors, add nothing.
void Vfs::log_unreadable(std::string_view name, const ArchiveError& error) const {
  std::string normalised = normalize_vfs_path(name);
  bool first_time = false;
  if (!logs_->unreadable_reported.poisoned()) {
    first_time = logs_->unreadable_reported.lock()->insert(base::to_ascii_lower(normalised)).second;
  }
  if (first_time && !logs_->newly_unreadable.poisoned()) {
    auto list = logs_->newly_unreadable.lock();
    if (list->size() < kMaxNewlyUnreadable) list->push_back(VfsReadFailure{std::move(normalised), error});
  }
}

// A source that does not override this gives every name version 0, so its stamps do not change
// when content does.
std::uint64_t VfsSource::version(std::string_view) const { return 0; }

// The stamp pairs the winning source's address with its version of the key. Another source taking
// over the name, or a new version, gives a different stamp; a name no source holds gives nullopt.
std::optional<VfsStamp> Vfs::stamp(std::string_view name) const {
  const std::string key = lookup_key(name);
  for (const auto& source : sources) {
    if (source->contains(key)) return VfsStamp{source.get(), source->version(key)};
  }
  return std::nullopt;
}

bool Vfs::contains(std::string_view name) const {
  const std::string key = lookup_key(name);
  return std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s->contains(key); });
}

// list() is filtered by the lookup key of each entry's name, so keep sees keys such as
// "bgm/op.ogg", never the stored spelling.
std::vector<VfsEntryInfo> VfsSource::list_if(const KeyFilter& keep) const {
  std::vector<VfsEntryInfo> out = list();
  std::erase_if(out, [&](const VfsEntryInfo& info) { return !keep(lookup_key(info.name)); });
  return out;
}

std::vector<VfsEntryInfo> Vfs::list_all() const {
  return list_if([](std::string_view) { return true; });
}

// try_emplace keeps the first source's entry per key, the same priority read uses. If source 0 has
// "A.png" and source 1 "a.PNG", only source 0's entry is listed. The result is in ascending byte
// order of keys, as std::map iterates.
std::vector<VfsEntryInfo> Vfs::list_if(const KeyFilter& keep) const {
  std::map<std::string, VfsEntryInfo> by_key;
  for (const auto& source : sources) {
    for (VfsEntryInfo& info : source->list_if(keep)) {
      std::string key = lookup_key(info.name);
      by_key.try_emplace(std::move(key), std::move(info));
    }
  }
  std::vector<VfsEntryInfo> out;
  out.reserve(by_key.size());
  for (auto& [key, info] : by_key) out.push_back(std::move(info));
  return out;
}

std::vector<std::string> Vfs::source_names() const {
  std::vector<std::string> out;
  out.reserve(sources.size());
  for (const auto& s : sources) out.push_back(s->name());
  return out;
}

// A copy: the log is left as it is, oldest first.
std::vector<std::string> Vfs::copy_missing_log() const {
  if (logs_->missing.poisoned()) return {};
  const auto log = logs_->missing.lock();
  return {log->begin(), log->end()};
}

std::vector<std::string> Vfs::take_newly_missing() const {
  if (logs_->newly_missing.poisoned()) return {};
  // The list is swapped for an empty one under the lock, so each name is handed out once.
  return std::exchange(*logs_->newly_missing.lock(), {});
}

std::vector<VfsReadFailure> Vfs::take_newly_unreadable() const {
  if (logs_->newly_unreadable.poisoned()) return {};
  return std::exchange(*logs_->newly_unreadable.lock(), {});
}

// ---------------------------------------------------------------------------------------------

LooseDirectory::LooseDirectory(std::string name, FileMap files) : name_(std::move(name)), files_(std::move(files)) {}

namespace {

// The message reads "<path text>: <system error text>".
ArchiveError io_error(const fs::path& p, const std::error_code& ec) {
  return ArchiveError::io(base::message("{}: {}", path_text(p), ec.message()));
}

// The entry names of a directory in ascending byte order.
std::expected<std::vector<std::string>, ArchiveError> sorted_listing(const fs::path& dir) {
  // Every failure, on opening, on any step or on the last step that ends the walk, aborts the
  // listing with an I/O error naming the directory.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(io_error(dir, ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(io_error(dir, ec));
    names.push_back(it->path().filename().native());
  }
  if (ec) return std::unexpected(io_error(dir, ec));
  // Sorting makes the scan order independent of the order in which the file system lists entries.
  std::stable_sort(names.begin(), names.end());
  return names;
}

// The path relative to root when root's components are a prefix of it, else the path itself.
std::string relative_text(const fs::path& root, const fs::path& full) {
  // Walks both component lists while they match. For root "/g/" and full "/g/a/b.png", the
  // components "/" and "g" match, r stops at root's empty last component, and the result is
  // "a/b.png". For root "/h", the result is full's own text.
  auto r = root.begin();
  auto f = full.begin();
  for (; r != root.end() && f != full.end() && *r == *f; ++r, ++f) {
  }
  // A trailing separator of root shows up as an empty last component.
  if (r != root.end() && !(r->empty() && std::next(r) == root.end())) return base::utf8_lossy(full.native());
  fs::path rest;
  for (; f != full.end(); ++f) rest /= *f;
  // Non-UTF-8 bytes in the path are converted lossily.
  return base::utf8_lossy(rest.native());
}

}  // namespace

// Depth first with an explicit stack of directory frames, so a deep tree cannot exhaust the
// call stack; the walk order is that of the recursive walk.
std::expected<void, ArchiveError> LooseDirectory::scan(const fs::path& root, const fs::path& dir,
                                                       const std::string& source_name, FileMap& files) {
  // One directory being walked: its sorted entry names, and the index of the next one to visit.
  struct Frame {
    fs::path dir;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto first = sorted_listing(dir);
  if (!first) return std::unexpected(first.error());
  stack.push_back(Frame{dir, std::move(*first)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A directory whose names are all visited is left, and the walk resumes in its parent.
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before any push, so returning to this frame continues after this child.
    const fs::path full = top.dir / top.names[top.next++];
    struct stat st {};
    // lstat does not follow links, so a symlink is neither a regular file nor a directory here and
    // is skipped, along with fifos and sockets. Any stat failure, such as an entry removed since
    // the listing, ends the whole scan.
    if (::lstat(full.c_str(), &st) != 0) {
      return std::unexpected(io_error(full, std::error_code(errno, std::generic_category())));
    }
    if (S_ISREG(st.st_mode)) {
      std::string name = normalize_vfs_path(relative_text(root, full));
      std::string key = lookup_key(name);
      VfsEntryInfo info{std::nullopt, std::move(name), source_name, static_cast<std::uint64_t>(st.st_size)};
      // A later file with the same key replaces an earlier one. In one directory, "A.png" (0x41)
      // sorts before "a.png" (0x61), so the record of "a.png" is kept.
      files.insert_or_assign(std::move(key), FileRecord{std::move(info), full});
    } else if (S_ISDIR(st.st_mode)) {
      auto names = sorted_listing(full);
      if (!names) return std::unexpected(names.error());
      stack.push_back(Frame{full, std::move(*names)});  // `top` is not used after this
    }
  }
  return {};
}

// Exact match only: callers pass lookup keys, not raw names.
bool LooseDirectory::contains(std::string_view key) const { return files_.contains(std::string(key)); }

std::expected<Bytes, ArchiveError> LooseDirectory::read(std::string_view key) const {
  const auto it = files_.find(std::string(key));
  if (it == files_.end()) return std::unexpected(ArchiveError::not_found(std::string(key)));
  auto bytes = base::read_file_capped(it->second.full_path);
  // A failed or over-cap read becomes an I/O error carrying the file layer's message.
  if (!bytes) return std::unexpected(ArchiveError::io(bytes.error().message()));
  return std::move(*bytes);
}

// Returns 0 for a key not held and the largest value when stat fails. Unlike scan, stat follows
// links.
std::uint64_t LooseDirectory::version(std::string_view key) const {
  const auto it = files_.find(std::string(key));
  if (it == files_.end()) return 0;
  struct stat st {};
  if (::stat(it->second.full_path.c_str(), &st) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t fields[] = {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                                  static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
  // The FNV-1a hash of the size, inode and modification time, taken as raw host-order bytes. A
  // change in any of them, including a replacement by rename that gives a new inode, changes the
  // version unless the hashes collide.
  return base::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(fields), sizeof fields));
}

std::vector<VfsEntryInfo> LooseDirectory::list() const {
  std::vector<VfsEntryInfo> out;
  out.reserve(files_.size());
  // Entries come in files_' own iteration order; Vfs::list_if sorts them afterwards.
  for (const auto& [key, rec] : files_) out.push_back(rec.info);
  return out;
}

}  // namespace brv::archive
