// Path order: the component-wise comparison that sorts every file list built from a directory
// listing (archives, fonts, scripts), so the order never depends on the file system's own.
#include <algorithm>
#include <string>
#include <string_view>

#include "brenvoria/base/file.h"

namespace brv::base {
namespace {

// Walks the components of a path text: the root first when the text begins with '/', then
// each named component; empty components (repeated or trailing '/') and "." after the first
// component are skipped.
class ComponentWalk {
 public:
  explicit ComponentWalk(std::string_view text) : rest_(text) {
    if (!rest_.empty() && rest_.front() == '/') {
      root_ = true;
      rest_.remove_prefix(1);
    }
  }

  // The next component: `root` is true for the root, otherwise `name` holds the component.
  // False when the path has no components left.
  bool next(bool& root, std::string_view& name) {
    if (root_) {
      root_ = false;
      first_ = false;
      root = true;
      return true;
    }
    for (;;) {
      while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
      if (rest_.empty()) return false;
      const std::size_t end = std::min(rest_.find('/'), rest_.size());
      const std::string_view part = rest_.substr(0, end);
      rest_.remove_prefix(end);
      const bool was_first = first_;
      first_ = false;
      if (part == "." && !was_first) continue;
      root = false;
      name = part;
      return true;
    }
  }

 private:
  std::string_view rest_;
  bool root_ = false;
  bool first_ = true;
};

}  // namespace

bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& ta = a.native();
  const std::string& tb = b.native();
  ComponentWalk wa(ta);
  ComponentWalk wb(tb);
  for (;;) {
    bool root_a = false;
    bool root_b = false;
    std::string_view name_a;
    std::string_view name_b;
    const bool has_a = wa.next(root_a, name_a);
    const bool has_b = wb.next(root_b, name_b);
    if (!has_a || !has_b) return !has_a && has_b;  // the shorter path, when a prefix, first
    if (root_a != root_b) return root_a;          // the root before any named component
    if (root_a) continue;
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned.
    const int c = name_a.compare(name_b);
    if (c != 0) return c < 0;
  }
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
  std::stable_sort(paths.begin(), paths.end(), path_order_less);
}

}  // namespace brv::base
