// File helpers: the capped whole-file read and the atomic write that every file the engine
// writes goes through.
//
// The read opens without blocking and refuses anything but a regular file, so a FIFO or a
// device named as a font or overlay cannot hang the engine. The write puts the bytes in a
// temporary file in the same directory, fsyncs it, renames it over the target and fsyncs the
// directory; any failure leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/base/limits.h"

namespace brv::base {

struct FileError {
  enum class Kind {
    PathHasNul,      // the path contains a NUL byte
    Open,            // open/create failed (errno set)
    NotRegularFile,  // the path names a directory, FIFO, device, ...
    TooLarge,        // larger than the caller's cap
    Read,            // read failed (errno set)
    ShortRead,       // the file ended before the bytes asked for
    Write,           // write failed (errno set)
    Sync,            // fsync of the file or its directory failed (errno set)
    Rename,          // rename over the target failed (errno set)
  };
  Kind kind;
  std::string path;
  int os_error = 0;        // errno where the kind carries one
  std::uint64_t size = 0;  // TooLarge: the file's size
  std::uint64_t cap = 0;   // TooLarge: the cap it exceeded

  // The platform's description of os_error with the path, e.g. "open /x/y: Permission denied".
  [[nodiscard]] std::string message() const;
};

// The platform's text for an errno value.
[[nodiscard]] std::string os_error_text(int err);

[[nodiscard]] bool path_has_nul(const std::filesystem::path& p) noexcept;

// Whether a failed metadata read's errno says the path names nothing: no such entry (ENOENT), a
// path through a non-directory (ENOTDIR) or a loop of symbolic links (ELOOP). That is an answer,
// which lasts until an entry on the path changes; any other errno is a read that failed (no
// permission, an I/O error, no memory, a name too long) and answers nothing about the path.
[[nodiscard]] bool error_names_nothing(int err) noexcept;

// Path order, the one order of file lists the engine builds from directory listings: two
// paths compare component by component (split at '/'; empty components and interior "." are
// skipped), a leading '/' being a root component before any named one; named components
// compare byte by byte, a component that is a prefix of the other first; a path whose
// components are a prefix of the other's comes first. Files of one directory thus come in the
// byte order of their names.
[[nodiscard]] bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Sorts paths in place by path order, stably.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Whether a file name has a font file's extension (after the last dot; a name whose only dot
// leads has none): "ttf", "otf" or "ttc" ignoring ASCII case, or also "otc" when `with_otc` is
// set.
[[nodiscard]] bool has_font_file_extension(std::string_view name, bool with_otc = false) noexcept;

// A font file as a directory scan takes it: the path names a regular file (symbolic links
// followed) and its file name has a font file's extension (has_font_file_extension).
[[nodiscard]] bool is_font_file_entry(const std::filesystem::path& path, bool with_otc = false);

// Whether `path` names a regular file (symbolic links followed): false for a path that names
// something else or nothing (error_names_nothing), or holds a NUL; the error of a metadata read
// that failed otherwise.
[[nodiscard]] std::expected<bool, FileError> regular_file_check(const std::filesystem::path& path);

// The entries of `dir` that pass is_font_file_entry, in listing order. Entries that can't be
// read are skipped; a directory that can't be listed gives none.
[[nodiscard]] std::vector<std::filesystem::path> list_font_files(const std::filesystem::path& dir,
                                                                 bool with_otc = false);

// list_font_files' answer together with the first failure that may have left a font file out
// of it, for a caller that keeps what it builds from the listing: the directory failing to open
// (it being missing or not a directory aside: then it holds nothing), a read error that ends
// the listing early (the entries read before it are kept), or an entry with a font file's name
// whose metadata can't be read for another reason than its naming nothing
// (error_names_nothing).
struct FontFileListing {
  std::vector<std::filesystem::path> files;
  std::optional<FileError> failure;
};
[[nodiscard]] FontFileListing font_file_listing(const std::filesystem::path& dir, bool with_otc = false);

// A path's metadata as it is now (symbolic links followed), to tell whether a directory's
// entries may have changed since an earlier look: adding, removing or renaming an entry changes
// a directory's modification and change times. A path that can't be examined (a missing one
// included) stamps as its error, so its appearing is a change too. The times advance by the
// file system's clock tick (1 s on some file systems, 2 s on FAT-like ones, a scheduler tick on
// kernels without fine-grained times): a look made between two changes that land within one
// tick stamps the same as a look after both, so an answer kept from that look could never be
// told stale. path_stamp_settled says when a stamp is old enough to rule that out.
struct PathStamp {
  int error = 0;  // errno of the failed metadata read; 0 when it succeeded
  std::int64_t modified_s = 0;  // seconds and nanoseconds of the modification time
  std::int64_t modified_ns = 0;
  std::int64_t changed_s = 0;  // seconds and nanoseconds of the change time
  std::int64_t changed_ns = 0;
  std::int64_t size = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  friend bool operator==(const PathStamp&, const PathStamp&) = default;
};

[[nodiscard]] PathStamp path_stamp(const std::filesystem::path& path);

// How much older than a look a stamp's times must be before the stamp can tell every later
// change: the coarsest clock tick of the file systems the engine meets (2 s on FAT-like memory
// cards) plus the lag of the kernel's coarse clock, which file times come from, behind the wall
// clock the look reads (up to one scheduler tick, 10 ms at 100 Hz), with room to spare. At 2 s
// exactly, a look just past an even second's stamp plus 2 s could still be followed by a change
// the coarse clock puts in that same even second.
inline constexpr std::int64_t kPathStampSettleNanos = 3'000'000'000;

// Whether a stamp read no earlier than `look_unix_nanos` (the wall clock, read before the stamp)
// is settled: its modification and change times are at least kPathStampSettleNanos older than
// the look. Any change made after such a look gets a time past the stamp's, so it moves the
// stamp; an answer taken at an unsettled stamp may go stale without the stamp moving, and is
// not to be kept. A stamp of a path that names nothing (error_names_nothing, or a path with a
// NUL) has no times and is settled: its entry appearing moves it. A stamp of any other error is
// a read that failed, which can't tell a later change, and is never settled. Times in the
// future leave a stamp unsettled until the clock passes them.
[[nodiscard]] bool path_stamp_settled(const PathStamp& stamp, std::int64_t look_unix_nanos) noexcept;

// The entries of `dir` that are symbolic links themselves (not followed), sorted by path order,
// among those whose names `keep_name` accepts (every name when it is null; the others are not
// examined). A path that is not a directory has no entries and lists as none. The directory
// failing to open or read, or an entry that is there but can't be examined, is an error: the
// list would be missing links a lookup by name still reaches. An entry gone by the time it is
// examined is passed over.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, FileError> list_symbolic_links(
    const std::filesystem::path& dir, bool (*keep_name)(std::string_view name) = nullptr);

// One of the fixed data file names beside a game's saves: "save.dat", "stat.dat",
// "status.dat", "system.dat", "sysdata.dat" (exact comparison; callers pass a lower-cased key).
[[nodiscard]] bool is_data_file_name(std::string_view key) noexcept;

// Reads a whole regular file, refusing files larger than cap bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> read_file_capped(
    const std::filesystem::path& path, std::uint64_t cap = limits::kMaxWholeFileBytes);

// One read of at most max_bytes from the start of a file (opened as read_file_capped opens
// it), for probes that look only at a header; the result may be shorter.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> read_file_head(
    const std::filesystem::path& path, std::size_t max_bytes);

// The temporary file name the atomic write uses beside `final_name`: it begins with '.' and
// ends with ".tmp", so neither the save listing nor a game scan ever takes it for data.
[[nodiscard]] std::string atomic_temp_name(std::string_view final_name);

// The parts of a name made by atomic_temp_name: '.', the final name (possibly shortened), '.',
// the writer's process id, '.', its counter, ".tmp"; both numbers plain decimal digits.
struct AtomicTempName {
  std::string_view final_name;
  std::uint64_t pid = 0;
  std::uint64_t counter = 0;
};
[[nodiscard]] std::optional<AtomicTempName> parse_atomic_temp_name(std::string_view name);

// A temporary file of the atomic write is taken for a killed write's leftover only once it is
// this old: a write takes well under a second, and another process writing the same directory
// at the same moment (not a supported use) keeps its file.
inline constexpr std::int64_t kStaleTempMinAgeSeconds = 10;

// Removes the temporary files that killed atomic writes left in `dir` (not its subdirectories):
// entries whose name has exactly the atomic_temp_name form, that are regular files (links are
// not followed), last modified at least kStaleTempMinAgeSeconds before `now_unix_nanos`, and not
// named by this process (its write may still be running). Returns the names removed, in
// listing order; an entry that can't be examined or removed is left for a later call.
[[nodiscard]] std::vector<std::string> remove_stale_atomic_temps(const std::filesystem::path& dir,
                                                                 std::int64_t now_unix_nanos);

// Creates dir and its missing parents with the given mode (before the umask).
[[nodiscard]] std::expected<void, FileError> create_directories(const std::filesystem::path& dir,
                                                                unsigned mode = 0777);

// Replaces `path` with `bytes` atomically. The file is created with `mode` (before the
// umask). The parent directory must exist.
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path,
                                                               std::span<const std::uint8_t> bytes,
                                                               unsigned mode = 0666);
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path,
                                                               std::string_view text,
                                                               unsigned mode = 0666);

}  // namespace brv::base
