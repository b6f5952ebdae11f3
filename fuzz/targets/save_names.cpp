// Fuzz target for the save-file naming rules: the input is a file name or path as a host or a
// directory listing could hand it over (any bytes). Checks the invariants the save code relies
// on and aborts when one breaks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "brenvoria/base/ascii.h"
#include "brenvoria/capi/save_names.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

using brv::fuzz::check;

bool has_ascii_upper(std::string_view s) { return brv::base::to_ascii_lower(s) != s; }

// A small directory the lookup runs against: two regular files that differ only in case, a
// sub-directory and a file beside the directory that no name may reach. Removed at exit.
class LookupDir {
 public:
  LookupDir() {
    std::string templ = (fs::temp_directory_path() / "brv_fuzz_save_names_XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
    dir_ = root_ / "saves";
    fs::create_directory(dir_);
    fs::create_directory(dir_ / "sub");
    std::ofstream(dir_ / "SAVE.DAT") << "a";
    std::ofstream(dir_ / "Save.dat") << "b";
    std::ofstream(dir_ / "sub" / "inner.sav") << "c";
    std::ofstream(root_ / "outside.sav") << "d";
  }
  ~LookupDir() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  LookupDir(const LookupDir&) = delete;
  LookupDir& operator=(const LookupDir&) = delete;
  [[nodiscard]] const fs::path& dir() const { return dir_; }

 private:
  fs::path root_;
  fs::path dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::capi;
  const std::string_view name{reinterpret_cast<const char*>(data), size};

  const std::string key = file_name_key(name);
  check(key.size() <= name.size(), "the key is no longer than the name");
  check(key.find('/') == std::string::npos && key.find('\\') == std::string::npos, "the key has no separator");
  check(!has_ascii_upper(key), "the key has no ASCII upper-case letter");
  check(file_name_key(key) == key, "the key is its own key");

  const bool is_save = is_save_file_name(name);
  check(is_save == is_save_file_name(key), "a name and its key are alike save files");
  if (is_data_file_name(key)) check(is_save, "a data file is a save file");

  const auto slot = save_slot_from_file_name(name);
  check(slot == save_slot_from_file_name(key), "a name and its key give the same slot");
  if (slot) {
    check(*slot >= 0, "a slot is not negative");
    check(!is_data_file_name(key), "a data file has no slot");
    const std::string written = save_file_name(static_cast<std::uint32_t>(*slot));
    check(is_save_file_name(written), "the file name of a slot is a save file");
    check(save_slot_from_file_name(written) == slot, "the file name of a slot gives the slot back");
  }

  static const LookupDir lookup;
  const auto found = find_file_ignoring_case(lookup.dir(), name);
  if (found) {
    check(found->parent_path() == lookup.dir(), "the lookup stays in its directory");
    check(brv::base::ascii_iequals(found->filename().native(), name), "the lookup matches ignoring case");
    check(fs::is_regular_file(*found), "the lookup finds a regular file");
  } else {
    check(!brv::base::ascii_iequals(name, "save.dat"), "the lookup finds save.dat in any case");
  }
  return 0;
}
