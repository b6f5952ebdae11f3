// The orderings that need more than a comparison of two records.
#include "brenvoria/runtime/order.h"

#include "brenvoria/base/file.h"

namespace brv::runtime {
namespace {

// Reads each component's handlekey property once, then sorts so that those where it is true come
// first. Ties are ordered by order_detail::in_front, and the stable sort keeps the input order
// wherever neither comes first. Finally the pointers are written back in place.
template <class P>
void sort_by_handlekey(std::vector<P>& components) {
  std::vector<std::pair<bool, P>> keyed;
  keyed.reserve(components.size());
  for (P c : components) keyed.emplace_back(c->get_prop("handlekey").to_bool(), c);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Returning a.first when the keys differ puts true before false.
    if (a.first != b.first) return a.first;
    return order_detail::in_front(*a.second, *b.second);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) components[i] = keyed[i].second;
}

}  // namespace

void key_dispatch_order(std::vector<const ComponentState*>& components) { sort_by_handlekey(components); }
void key_dispatch_order(std::vector<ComponentState*>& components) { sort_by_handlekey(components); }

// Visible sources come first, then sources ordered by key byte by byte. Because the sort is
// stable, equal keys keep their input order.
void sort_sources_visible_first(std::vector<ComponentSource>& sources) {
  std::stable_sort(sources.begin(), sources.end(), [](const ComponentSource& a, const ComponentSource& b) {
    if (a.visible != b.visible) return a.visible;
    return a.key < b.key;  // std::string compares bytes as unsigned
  });
}

void sort_font_paths(std::vector<std::filesystem::path>& paths) { base::sort_paths(paths); }

}  // namespace brv::runtime
