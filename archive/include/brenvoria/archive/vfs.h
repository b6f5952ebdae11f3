// The virtual file system: every game file is read by name from an ordered list of mounted
// sources (archives and the loose game directory), case-insensitively by lookup key. Names no
// source holds, and names a source holds but fails to read, are remembered in small bounded
// logs for the engine-state report and the session log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brenvoria/archive/error.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::archive {

// Names kept by the missing log and by the newly-missing list: a game that misses a file
// every frame must not grow them.
inline constexpr std::size_t kMaxMissingLog = 64;
inline constexpr std::size_t kMaxNewlyMissing = 64;
// Assets whose source failed to read them, kept until the session logs them: a damaged
// archive that fails every entry must not grow the list without bound.
inline constexpr std::size_t kMaxNewlyUnreadable = 64;

// The listing record of one asset.
struct VfsEntryInfo {
  std::optional<std::uint64_t> size;  // from an index; absent for loose files
  std::string name;                   // normalised, in the source's own letter case
  std::string source;                 // the name of the providing source
  std::uint64_t stored_size = 0;      // bytes the source stores for it
  friend bool operator==(const VfsEntryInfo&, const VfsEntryInfo&) = default;
};

// An asset that a source holds but could not read (a damaged or cut archive).
struct VfsReadFailure {
  std::string name;  // normalised, case kept
  ArchiveError error;
  friend bool operator==(const VfsReadFailure&, const VfsReadFailure&) = default;
};

using base::Bytes;

// Picks entries by their lookup key.
using KeyFilter = std::function<bool(std::string_view key)>;

// One mounted source. Keys are lookup keys (normalised and lower-cased).
class VfsSource {
 public:
  virtual ~VfsSource() = default;
  [[nodiscard]] virtual const std::string& name() const = 0;
  [[nodiscard]] virtual bool contains(std::string_view key) const = 0;
  [[nodiscard]] virtual std::expected<Bytes, ArchiveError> read(std::string_view key) const = 0;
  // A number that changes when the bytes read() returns for the key may have changed; a source
  // whose entries are fixed while it is mounted answers 0 for all of them.
  [[nodiscard]] virtual std::uint64_t version(std::string_view key) const;
  [[nodiscard]] virtual std::vector<VfsEntryInfo> list() const = 0;
  // The records of list() whose lookup key `keep` accepts; a source with many entries
  // overrides it to make records for those alone.
  [[nodiscard]] virtual std::vector<VfsEntryInfo> list_if(const KeyFilter& keep) const;
  // The encoding the source's names were decoded with; Auto (255) for none.
  [[nodiscard]] virtual base::TextEncoding name_encoding() const = 0;
};

// Which source serves a name and that source's version of it (see VfsSource::version).
struct VfsStamp {
  const VfsSource* source = nullptr;
  std::uint64_t version = 0;
  friend bool operator==(const VfsStamp&, const VfsStamp&) = default;
};

class Vfs {
 public:
  Vfs();
  ~Vfs();
  Vfs(Vfs&&) noexcept;
  Vfs& operator=(Vfs&&) noexcept;

  // Mount order is probe order.
  std::vector<std::unique_ptr<VfsSource>> sources;

  // The first source whose contains() answers true serves the read; its result is returned
  // unchanged, errors included (the first error of each asset is kept for
  // take_newly_unreadable). Without one: NotFound(normalised name), after logging the miss (an
  // empty name is not logged).
  [[nodiscard]] std::expected<Bytes, ArchiveError> read(std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const;
  // The stamp of the source a read of the name would use now; none when no source holds it
  // (nothing is logged).
  [[nodiscard]] std::optional<VfsStamp> stamp(std::string_view name) const;
  // One record per distinct lookup key, the earliest-mounted source's, sorted by key bytes.
  [[nodiscard]] std::vector<VfsEntryInfo> list_all() const;
  // list_all() restricted to the lookup keys `keep` accepts, without making records for the
  // others.
  [[nodiscard]] std::vector<VfsEntryInfo> list_if(const KeyFilter& keep) const;
  [[nodiscard]] std::vector<std::string> source_names() const;
  // Recent misses (case kept), oldest first; the log is left as it is.
  [[nodiscard]] std::vector<std::string> copy_missing_log() const;
  // Names missed for the first time since the last call; the list is emptied.
  [[nodiscard]] std::vector<std::string> take_newly_missing() const;
  // Assets whose source failed to read them, each once ever, since the last call (first failure
  // first); the list is emptied.
  [[nodiscard]] std::vector<VfsReadFailure> take_newly_unreadable() const;

 private:
  void log_miss(const std::string& missed) const;
  void log_unreadable(std::string_view name, const ArchiveError& error) const;
  struct Logs;
  std::unique_ptr<Logs> logs_;
};

// The loose game directory: every regular file under the root, found by one scan.
class LooseDirectory final : public VfsSource {
 public:
  struct FileRecord {
    VfsEntryInfo info;
    std::filesystem::path full_path;
  };
  using FileMap = std::unordered_map<std::string, FileRecord>;

  LooseDirectory(std::string name, FileMap files);

  // Adds every regular file under dir to files, keyed by the lookup key of its path relative
  // to root. Each directory is walked in byte order of its entry names, depth first; a later
  // file replaces an earlier one of the same key. Symbolic links, devices, pipes and sockets
  // are skipped. The first unreadable directory or entry fails the whole scan with Io.
  [[nodiscard]] static std::expected<void, ArchiveError> scan(const std::filesystem::path& root,
                                                              const std::filesystem::path& dir,
                                                              const std::string& source_name, FileMap& files);

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool contains(std::string_view key) const override;
  // Reads the file as it is on disk now (capped whole-file read).
  [[nodiscard]] std::expected<Bytes, ArchiveError> read(std::string_view key) const override;
  // The file's size and modification time as they are on disk now, mixed into one number.
  [[nodiscard]] std::uint64_t version(std::string_view key) const override;
  [[nodiscard]] std::vector<VfsEntryInfo> list() const override;
  [[nodiscard]] base::TextEncoding name_encoding() const override { return base::TextEncoding::Auto; }

 private:
  std::string name_;
  FileMap files_;
};

}  // namespace brv::archive
