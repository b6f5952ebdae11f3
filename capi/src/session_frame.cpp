// Frame rendering and publication: the runtime's picture is rendered only when something may
// have changed, copied forced opaque into a shared buffer and hashed, and published only when it
// differs from the last published frame (or when forced). A buffer nobody holds any more is
// written again rather than a new one allocated. The render rate is measured here.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "brenvoria/base/num.h"
#include "brenvoria/capi/session.h"

namespace brv::capi {

namespace {

// Seconds over which the render rate is averaged.
constexpr double kRateWindowSeconds = 0.5;

// Bytes forced opaque and hashed together: small enough to stay in the first-level cache
// between the two, so the frame is walked once instead of twice.
constexpr std::size_t kPublishBlockBytes = 16 * 1024;

// Copies `from` into `to` (the same size; the same bytes for an in-place pass) with every whole
// pixel forced opaque and returns XXH3-64 over the width and height (4 little-endian bytes
// each), then the bytes written.
std::uint64_t copy_opaque_and_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> from,
                                   std::span<std::uint8_t> to) {
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  std::array<std::uint8_t, 8> size{};
  for (int i = 0; i < 4; ++i) {
    size[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (8 * i));
    size[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  XXH3_64bits_update(&state, size.data(), size.size());
  // Alpha is the fourth byte of a pixel: the top byte of a little-endian word.
  constexpr std::uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
  const std::size_t whole = to.size() / 4 * 4;
  const std::uint8_t* const src = from.data();
  std::uint8_t* const dst = to.data();
  for (std::size_t at = 0; at < to.size(); at += kPublishBlockBytes) {
    const std::size_t end = std::min(to.size(), at + kPublishBlockBytes);
    const std::size_t words_end = std::min(end, whole);
    for (std::size_t i = at; i + 4 <= words_end; i += 4) {
      std::uint32_t word;
      std::memcpy(&word, src + i, 4);
      word |= kAlpha;
      std::memcpy(dst + i, &word, 4);
    }
    // Bytes past the last whole pixel are copied as they are.
    const std::size_t tail = std::max(words_end, at);
    if (src != dst && end > tail) std::memcpy(dst + tail, src + tail, end - tail);
    XXH3_64bits_update(&state, dst + at, end - at);
  }
  return XXH3_64bits_digest(&state);
}

// The buffer the next frame is written into: one of `buffers` that nothing else holds (neither
// published nor lent to the host) and has `size` bytes, else a new one in place of a buffer that
// is not the published frame (whoever still holds that one keeps it). References to published
// buffers are copied and dropped only under the engine lock, which the caller holds, so a buffer
// counted as held by `buffers` alone stays unseen while it is written.
std::shared_ptr<FramePixels>& free_frame_buffer(std::array<std::shared_ptr<FramePixels>, 2>& buffers,
                                                const std::shared_ptr<const FramePixels>& published,
                                                std::size_t size) {
  for (std::shared_ptr<FramePixels>& buffer : buffers) {
    if (buffer && buffer.use_count() == 1 && buffer->size() == size) return buffer;
  }
  std::shared_ptr<FramePixels>& replaced = buffers[0] == published ? buffers[1] : buffers[0];
  replaced = std::make_shared<FramePixels>(size);
  return replaced;
}

}  // namespace

void Session::redraw() {
  if (!runtime) return;
  runtime->mark_changed();
  if (booted) render_and_publish(true, 0.0);
}

void Session::render_and_publish(bool force, double elapsed_seconds) {
  if (!runtime) return;
  if (elapsed_seconds > 0) {
    if (fps_frames != std::numeric_limits<std::uint32_t>::max()) ++fps_frames;
    fps_seconds += elapsed_seconds;
    if (fps_seconds >= kRateWindowSeconds) {
      measured_fps = static_cast<double>(fps_frames) / fps_seconds;
      fps_frames = 0;
      fps_seconds = 0;
    }
  }
  const std::uint64_t changes = runtime->change_counter;
  if (!force && !runtime->active_transition && frame_generation != 0 && changes == rendered_change_count &&
      skip_mode == rendered_skip_mode) {
    return;
  }
  auto rendered = runtime->render_scene();
  if (!rendered) return;
  rendered_change_count = changes;
  rendered_skip_mode = skip_mode;
  publish_rendered(**rendered, force);
}

void Session::publish_rendered(const render::RgbaSurface& frame, bool force) {
  // The runtime keeps its frame (a flip starts from it), so the published copy is made by the
  // same pass that forces it opaque and hashes it.
  std::shared_ptr<FramePixels>& buffer = free_frame_buffer(frame_buffers, current_frame, frame.data().size());
  const std::uint64_t hash = copy_opaque_and_hash(frame.width(), frame.height(), frame.data(), *buffer);
  if (!force && frame_generation != 0 && frame.width() == frame_width && frame.height() == frame_height &&
      hash == frame_hash) {
    return;  // the buffer stays free for the next frame
  }
  current_frame = buffer;
  frame_width = frame.width();
  frame_height = frame.height();
  frame_hash = hash;
  frame_generation = base::saturating_inc(frame_generation);
}

}  // namespace brv::capi
