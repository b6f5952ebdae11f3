// The host's property setter: the plain write of a property, then the effects a few
// properties carry. A rename moves the component's saved cabinet parent along, a file loads a
// preview menu, an animation or an image (or restarts a Sound or Movie), the text properties
// re-measure a Text or Menu, and "paused" pauses or resumes media. Everything after the plain
// write is best effort: a file that cannot be read, parsed or found never fails the setter.
// Also here: the image-name scan of animation files and the items of a preview menu.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/animation.h"
#include "brenvoria/formats/prev_menu.h"
#include "brenvoria/runtime/message.h"
#include "brenvoria/runtime/resources.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

// These keys are matched against the key that set_prop builds by trimming, lowercasing and
// removing a leading "pr_", so "PR_Name" and " NAME " both match "name".
constexpr std::array<std::string_view, 2> kRenameKeys = {"name", "0"};
// "2", the number of "PR_SOURCE", is not among them: the number only writes the value.
constexpr std::array<std::string_view, 4> kFileKeys = {"file", "image", "source", "filename"};
// Writing any of these makes set_prop call fit_text_size on the target. The numeric entries are
// compared as text, so "050" does not match "50".
constexpr std::array<std::string_view, 21> kTextKeys = {
    "text",     "caption",  "font",  "fontname", "fontsize", "fontheight",  "linespace",
    "marginx",  "marginy",  "rowcount", "topindex", "paddingleft", "paddingright", "50",
    "15",       "16",       "18",    "51",       "52",       "49",          "97"};
// Writing either key makes set_prop call apply_media_pause once the value is written.
constexpr std::array<std::string_view, 2> kPauseKeys = {"paused", "27"};

// These suffixes mark a scanned animation string as an image name. They are compared ignoring
// ASCII case, so "BG.PNG" counts.
constexpr std::array<std::string_view, 7> kImageExtensions = {".vsk", ".png", ".bmp", ".jpg",
                                                              ".jpeg", ".gif", ".tga"};

// The size of a component that loaded no image.
constexpr std::uint32_t kMissingImageSide = 8;

// This is a linear, exact comparison, so the caller must pass the key already normalized.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The directory part of a file name: everything before its last '/', empty without one.
std::string_view directory_of(std::string_view file) {
  // For example, "cg/menu/top.nuq" gives "cg/menu" and "top.nuq" gives an empty view. The result
  // is passed to resolve_asset_path as the directory.
  const std::size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
}

// Reads a little-endian u32 at `at`. The caller keeps at + 3 inside bytes, as the scan loop's i +
// 4 < size does.
std::uint32_t read_le32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The candidate's text, or none when a malformed sequence had to be replaced.
std::optional<std::string> decode_candidate(std::string_view raw, base::TextEncoding encoding) {
  // A byte-order mark overrides the script encoding and is stripped. Raw text starting with FF FE
  // is decoded as UTF-16LE from its third byte on.
  base::Codec codec = base::codec_for(encoding);
  if (raw.starts_with("\xEF\xBB\xBF")) {
    codec = base::Codec::Utf8;
    raw.remove_prefix(3);
  } else if (raw.starts_with("\xFF\xFE")) {
    codec = base::Codec::Utf16Le;
    raw.remove_prefix(2);
  } else if (raw.starts_with("\xFE\xFF")) {
    codec = base::Codec::Utf16Be;
    raw.remove_prefix(2);
  }
  // UTF-8 is validated as a whole and kept unchanged, so one invalid byte rejects the candidate
  // instead of being replaced.
  if (codec == base::Codec::Utf8) {
    if (!base::is_valid_utf8(raw)) return std::nullopt;
    return std::string(raw);
  }
  // The other decoders mark each malformed sequence with U+FFFD, which none of them produces
  // for well-formed input of a name.
  std::string text;
  bool malformed = false;
  base::decode_each(codec, raw, [&](char32_t cp) {
    if (cp == 0xFFFD) malformed = true;
    base::utf8_append(text, cp);
  });
  // Rejecting the candidate instead of keeping replacement characters means a run of garbled bytes
  // is never reported as an image name.
  if (malformed) return std::nullopt;
  return text;
}

bool names_an_image(std::string_view name) {
  return std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                     [&](std::string_view ext) { return base::ascii_iends_with(name, ext); });
}

// Every size pair gets the same value. Inputs are clamped to u32, and the raw sizes are clamped
// further to i32. A width of 3,000,000,000 stays as it is in width and orig_width but becomes
// 2,147,483,647 in raw_width.
void set_all_sizes(ComponentState& state, std::uint64_t width, std::uint64_t height) {
  const auto w = base::saturate_cast<std::uint32_t>(width);
  const auto h = base::saturate_cast<std::uint32_t>(height);
  state.width = w;
  state.height = h;
  state.raw_width = base::saturate_cast<std::int32_t>(w);
  state.raw_height = base::saturate_cast<std::int32_t>(h);
  state.orig_width = w;
  state.orig_height = h;
}

// `a + b` of a non-negative offset and an image side, saturating at the u32 maximum.
std::uint64_t offset_plus(std::int32_t offset, std::uint32_t side) {
  // A negative offset counts as 0. Left -20 with a 100-wide image gives 100, and left 30 gives
  // 130.
  const std::uint64_t sum = static_cast<std::uint64_t>(std::max(offset, 0)) + side;
  return std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

// At each offset i from kAnimationNameScanStart, reads a u32 n and takes the n bytes after it as a
// candidate. A candidate is kept once when n is in range, the bytes fit, none is a control byte or
// DEL, it decodes cleanly, and its trimmed form ends in an image suffix. The scan then jumps past
// the candidate; any other offset advances by one byte. For example, n = 9 followed by "intro.png"
// moves i to i + 13.
std::vector<std::string> scan_animation_image_names(std::span<const std::uint8_t> bytes,
                                                    base::TextEncoding encoding) {
  std::vector<std::string> names;
  const std::uint64_t size = bytes.size();
  // A file shorter than the minimum yields no names rather than an error.
  if (size < kAnimationNameScanMinBytes) return names;
  std::uint64_t i = kAnimationNameScanStart;
  // i + 4 < size keeps the four length bytes and at least one byte after them inside the buffer.
  while (i + 4 < size) {
    const std::uint64_t n = read_le32(bytes, i);
    const std::uint64_t start = i + 4;
    // All operands are u64, so start + n cannot wrap, and the candidate stays inside the file.
    if (n > kAnimationNameMinExclusive && n <= kAnimationNameMax && start + n <= size) {
      const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
      const auto last = first + static_cast<std::ptrdiff_t>(n);
      const bool printable = std::all_of(first, last, [](std::uint8_t b) { return b >= 32 && b != 127; });
      if (printable) {
        const std::string_view raw(reinterpret_cast<const char*>(bytes.data() + start), n);
        if (std::optional<std::string> decoded = decode_candidate(raw, encoding)) {
          const std::string_view name = base::trim_white_space(*decoded);
          if (names_an_image(name)) {
            // Duplicates are compared after trimming, so " a.png" and "a.png" count once. The jump
            // past the string happens even for a duplicate.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
            i = start + n;
            continue;
          }
        }
      }
    }
    i += 1;
  }
  return names;
}

// Only caption and group come from the menu file; the other MenuItemState fields keep their
// defaults. The output keeps the order and count of items, so after load_component_file index k of
// menu_items and nuq_items describe the same item.
std::vector<MenuItemState> menu_items_from_prev_menu(const std::vector<formats::PrevMenuItem>& items) {
  std::vector<MenuItemState> out;
  out.reserve(items.size());
  for (const formats::PrevMenuItem& item : items) {
    MenuItemState state;
    state.caption = item.name;
    state.group_index = item.group;
    out.push_back(std::move(state));
  }
  return out;
}

// A null value or an unknown component returns success without doing anything. Only a failed write
// returns an error. Every later step runs against target, in this order: file load, text fit,
// pause.
vm::VmResult<void> Runtime::set_prop(std::string_view component, std::string_view prop, vm::VmValue value) {
  if (value.is_null() || components.get(component) == nullptr) return {};
  // The normalized key chooses the after-effects only; set_component_prop still receives prop
  // exactly as given.
  std::string key = base::to_ascii_lower(base::trim_white_space(prop));
  if (key.starts_with("pr_")) key.erase(0, 3);
  std::optional<std::string> new_name;
  std::optional<std::string> file;
  // The new name is captured before the write because a rename changes the name that the rest of
  // the method must use.
  if (one_of(kRenameKeys, key)) new_name = value.to_text();
  // A boolean never counts as a file name, so setting "file" to true loads nothing.
  if (one_of(kFileKeys, key) && !value.is_bool()) file = value.to_text();
  if (auto written = set_component_prop(components, component, prop, value); !written) {
    return std::unexpected(vm::VmError::host(written.error().message()));
  }
  std::string target(component);
  if (new_name) {
    // The saved cabinet parent follows the component only when the registry really moved it:
    // a blank name is refused, and its record must stay under the component's own key.
    const std::string old_key = component_key(component);
    const std::string new_key = component_key(*new_name);
    const bool renamed = old_key != new_key && !new_key.empty() && components.get(old_key) == nullptr &&
                         components.get(new_key) != nullptr;
    if (renamed) {
      if (auto it = cabinet_saved_parents.find(old_key); it != cabinet_saved_parents.end()) {
        std::string parent = std::move(it->second);
        cabinet_saved_parents.erase(it);
        // insert_or_assign overwrites any parent already saved under the new key.
        cabinet_saved_parents.insert_or_assign(new_key, std::move(parent));
      }
      // target switches to the new name only when the move is confirmed; otherwise the effects use
      // the name passed in.
      target = *new_name;
    }
  }
  // The component is marked changed even when no effect follows, and the effects below never
  // report failure.
  mark_changed();
  // An empty file name writes the property but loads nothing.
  if (file && !file->empty()) load_component_file(target, *file);
  if (one_of(kTextKeys, key)) fit_text_size(target);
  if (one_of(kPauseKeys, key)) apply_media_pause(target);
  return {};
}

// Tries three readings in turn and falls through on failure. First a preview menu (".nuq" name or
// PrevMenu component), then an animation (".dyr"/".dwn" name or Cinema component), then a rewind
// for Sound and Movie or a plain image. A PrevMenu given a ".png" that does not parse as a menu
// therefore ends up loaded as an image.
void Runtime::load_component_file(std::string_view component, const std::string& file) {
  if (components.get(component) == nullptr) return;
  const std::string_view dir = directory_of(file);
  const base::TextEncoding encoding = resolved_script_encoding();

  if (base::ascii_iends_with(file, ".nuq") || components.get(component)->kind == ComponentKind::Id::PrevMenu) {
    if (auto bytes = vfs.read(file)) {
      if (auto menu = formats::read_nuq_prev_menu(*bytes, encoding)) {
        const std::string bg = resolve_asset_path(vfs, dir, menu->bg_file);
        for (formats::PrevMenuItem& item : menu->items) {
          item.path = resolve_asset_path(vfs, dir, item.path);
          item.dis_image_path = resolve_asset_path(vfs, dir, item.dis_image_path);
        }
        // The size is the largest of the menu's own size, the background image and each item image
        // placed at its offset. A 640×480 menu with an item at left 600 and a 100-wide image
        // becomes 700 wide.
        std::uint64_t width = menu->width;
        std::uint64_t height = menu->height;
        if (!bg.empty()) {
          if (const render::SharedSurface image = load_image(bg)) {
            width = std::max<std::uint64_t>(width, image->width());
            height = std::max<std::uint64_t>(height, image->height());
          }
        }
        for (const formats::PrevMenuItem& item : menu->items) {
          if (item.path.empty()) continue;
          const render::SharedSurface image = load_image(item.path);
          if (!image) continue;
          // A zero-sized image adds nothing, so an empty item image cannot stretch the size to its
          // offset alone.
          if (image->width() != 0) width = std::max(width, offset_plus(item.left, image->width()));
          if (image->height() != 0) height = std::max(height, offset_plus(item.top, image->height()));
        }
        // The state is looked up only after every load_image call, so no state pointer is held
        // across them. If the component is missing by then, the load ends quietly.
        ComponentState* state = components.get_mut(component);
        if (state == nullptr) return;
        state->nuq_bg_file = bg.empty() ? std::nullopt : std::optional<std::string>(bg);
        state->menu_items = menu_items_from_prev_menu(menu->items);
        state->nuq_items = std::move(menu->items);
        set_all_sizes(*state, width, height);
        // The revision rises on each successful load and stops at its maximum instead of wrapping.
        state->revision = base::saturating_inc(state->revision);
        return;
      }
    }
  }

  if (base::ascii_iends_with(file, ".dyr") || base::ascii_iends_with(file, ".dwn") ||
      components.get(component)->kind == ComponentKind::Id::Cinema) {
    if (auto bytes = vfs.read(file)) {
      if (auto animation = formats::read_dwn_dyr_animation(*bytes)) {
        std::vector<std::string> paths;
        // Names are deduplicated again after they are resolved, because two names can resolve to
        // the same path.
        for (const std::string& name : scan_animation_image_names(*bytes, encoding)) {
          std::string path = resolve_asset_path(vfs, dir, name);
          if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
        }
        // As with the menu, the component takes the largest of the animation's size and every
        // image's size, but images are not offset here.
        std::uint64_t width = animation->width;
        std::uint64_t height = animation->height;
        for (const std::string& path : paths) {
          if (const render::SharedSurface image = load_image(path)) {
            width = std::max<std::uint64_t>(width, image->width());
            height = std::max<std::uint64_t>(height, image->height());
          }
        }
        // A colour that is negative as i32 gives transparent black; any other goes through
        // colour_of_value.
        const auto colour_value = static_cast<std::int32_t>(animation->bg_color);
        const render::Color background = colour_value < 0 ? render::Color{0, 0, 0, 0} : colour_of_value(colour_value);
        ComponentState* state = components.get_mut(component);
        if (state == nullptr) return;
        // The component becomes a Cinema whatever its kind was, and playback restarts from 0 ms
        // unless it is paused.
        state->kind = ComponentKind::Id::Cinema;
        state->cinema_bg_color = background;
        state->cinema_sources = std::move(paths);
        set_all_sizes(*state, width, height);
        state->media_elapsed_ms = 0;
        state->playing = !state->paused;
        state->revision = base::saturating_inc(state->revision);
        return;
      }
    }
  }

  ComponentState* state = components.get_mut(component);
  if (state == nullptr) return;
  // A Sound or Movie component loads nothing here. The file change only rewinds it, and it plays
  // again unless paused.
  if (state->kind == ComponentKind::Id::Sound || state->kind == ComponentKind::Id::Movie) {
    state->media_started = false;
    state->media_elapsed_ms = 0;
    state->playing = !state->paused;
    return;
  }

  const render::SharedSurface image = load_image(file);
  // The state is fetched again after load_image rather than reusing the earlier pointer across the
  // call.
  state = components.get_mut(component);
  if (state == nullptr) return;
  if (!image) {
    // A missing image sets every size pair to the fallback side instead of keeping the old size.
    set_all_sizes(*state, kMissingImageSide, kMissingImageSide);
    return;
  }
  state->orig_width = image->width();
  state->orig_height = image->height();
  // A Tile keeps an explicitly set width or height and takes the image size only on the other
  // axis. The orig sizes always follow the image.
  const bool tile = state->kind == ComponentKind::Id::Tile;
  if (!tile || !state->explicit_width) {
    state->width = image->width();
    state->raw_width = base::saturate_cast<std::int32_t>(image->width());
  }
  if (!tile || !state->explicit_height) {
    state->height = image->height();
    state->raw_height = base::saturate_cast<std::int32_t>(image->height());
  }
}

// For Sound, pausing stops the channel parsed from the component's name without touching playing.
// Unpausing resumes a started channel, or only marks a component with a source as playing. For
// Movie and Cinema, playing needs an unpaused component with a source path or cinema sources, and
// a playing one restarts from 0 ms. Other kinds are left alone.
void Runtime::apply_media_pause(std::string_view component) {
  ComponentState* state = components.get_mut(component);
  if (state == nullptr) return;
  if (state->kind == ComponentKind::Id::Sound) {
    const audio::AudioChannel channel = audio::AudioChannel::parse(state->name);
    if (state->paused) {
      // Without an audio back end, only the state flags change.
      if (audio) audio->pause(channel);
    } else if (state->media_started) {
      if (audio) audio->resume(channel);
      state->playing = true;
    } else if (state->source_path) {
      state->playing = true;
    }
  } else if (state->kind == ComponentKind::Id::Movie || state->kind == ComponentKind::Id::Cinema) {
    state->playing = !state->paused && (state->source_path || !state->cinema_sources.empty());
    if (state->playing) state->media_elapsed_ms = 0;
  }
}

}  // namespace brv::runtime
