// AudioRing: the lock-free single-producer single-consumer ring between the mixer and the
// host's audio pull. See ring.h for the index and drain protocol.
//
// Memory ordering: the producer stores samples, then publishes the write index with release;
// the consumer acquires the write index, copies, then publishes the read index with release;
// the producer acquires the read index before reusing slots. The drain target is published
// after the write index it copies, so a consumer that reads the target also sees a write index
// at least as large. The pull flag and the drain target are sequentially consistent (a store
// then a load on each side), the one place where acquire/release would not be enough.
#include "brenvoria/audio/ring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "brenvoria/base/limits.h"
#include "brenvoria/base/num.h"

namespace brv::audio {
namespace {

constexpr std::uint64_t kMinCapacity = 16'384;
constexpr std::uint64_t kEvenMask = ~std::uint64_t{1};

}  // namespace

AudioRing::AudioRing(std::uint32_t sample_rate)
    : sample_rate_(sample_rate),
      capacity_(capacity_for_rate(sample_rate)),
      mask_(capacity_ - 1),
      // Value-initialised: the ring starts as silence.
      buffer_(std::make_unique<std::int16_t[]>(base::saturate_cast<std::size_t>(capacity_))) {}

std::uint64_t AudioRing::capacity_for_rate(std::uint32_t sample_rate) noexcept {
  const std::uint32_t rate = std::clamp(sample_rate, base::limits::kMinSampleRate, base::limits::kMaxSampleRate);
  return std::max(std::bit_ceil(std::uint64_t{rate}), kMinCapacity);
}

std::uint64_t AudioRing::high_water_mark() const noexcept {
  const std::uint64_t half = capacity_ / 2;
  return std::min(capacity_ - 2, half >= 4097 ? half : std::uint64_t{4096});
}

std::uint64_t AudioRing::fill() const noexcept {
  const std::uint64_t target = drain_target_.load(std::memory_order_acquire);
  const std::uint64_t write = write_.load(std::memory_order_acquire);
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t start = std::max(read, target);
  return write > start ? write - start : 0;
}

std::int16_t AudioRing::to_pcm16(float s) noexcept {
  // NaN becomes silence rather than a full-scale click.
  const float clamped = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
  return base::round_saturate<std::int16_t>(clamped * 32767.0f);
}

void AudioRing::push(std::span<const float> samples) noexcept {
  if (samples.empty() || sample_rate_ == 0) return;
  const std::uint64_t n = std::uint64_t{samples.size()} & kEvenMask;
  if (n == 0) return;

  const std::uint64_t write = write_.load(std::memory_order_relaxed);  // only we store it
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t target = drain_target_.load(std::memory_order_acquire);
  const std::uint64_t start = std::max(read, target);
  const std::uint64_t buffered = write > start ? write - start : 0;
  const std::uint64_t mark = high_water_mark();
  if (buffered >= mark) return;

  std::uint64_t room = (mark - buffered) & kEvenMask;
  // Reaching past read + capacity needs two drains the consumer has not caught up with. A pull
  // in flight may have started before it saw them and be copying slots from read on: stop
  // short of those. The flag is only looked at in that rare case.
  if (write + room > read + capacity_ && pulling_.load(std::memory_order_seq_cst)) {
    room = (read + capacity_ > write ? read + capacity_ - write : 0) & kEvenMask;
  }
  const std::uint64_t k = std::min(room, n);
  if (k == 0) return;

  for (std::uint64_t i = 0; i < k; ++i) buffer_[(write + i) & mask_] = to_pcm16(samples[i]);
  write_.store(write + k, std::memory_order_release);
}

void AudioRing::pull(std::span<std::int16_t> out) noexcept {
  const std::size_t wanted = out.size();
  const std::uint64_t old_read = read_.load(std::memory_order_relaxed);  // only we store it
  // The flag goes up before the target is read (both sequentially consistent): a producer that
  // then sees the flag down knows this pull will see its latest drain.
  pulling_.store(true, std::memory_order_seq_cst);
  // The target before the write index: the target's store follows the write index it copied,
  // so the write index loaded after it is never below it.
  const std::uint64_t target = drain_target_.load(std::memory_order_seq_cst);
  const std::uint64_t read = std::max(old_read, target);
  const std::uint64_t write = write_.load(std::memory_order_acquire);
  const std::uint64_t available = write > read ? (write - read) & kEvenMask : 0;
  // d <= wanted, so it fits a size_t.
  const auto d = base::saturate_cast<std::size_t>(std::min(available, std::uint64_t{wanted} & kEvenMask));

  if (muted_.load(std::memory_order_relaxed) || stopped_.load(std::memory_order_relaxed)) {
    if (read + d != old_read) read_.store(read + d, std::memory_order_release);
    pulling_.store(false, std::memory_order_seq_cst);
    std::ranges::fill(out, std::int16_t{0});
    return;
  }

  // At most two pieces: up to the end of the buffer, then from its start. (memcpy wants
  // valid pointers even for no bytes, and an empty span may hold none.)
  if (d > 0) {
    const auto first = base::saturate_cast<std::size_t>(read & mask_);
    const std::size_t head = std::min(d, base::saturate_cast<std::size_t>(capacity_) - first);
    std::memcpy(out.data(), buffer_.get() + first, head * sizeof(std::int16_t));
    if (head < d) std::memcpy(out.data() + head, buffer_.get(), (d - head) * sizeof(std::int16_t));
  }
  if (read + d != old_read) read_.store(read + d, std::memory_order_release);
  pulling_.store(false, std::memory_order_seq_cst);

  // A frame is audible when either side is non-zero, i.e. when its 32 bits are. Read that
  // way, the count vectorises.
  std::uint64_t non_silent = 0;
  const std::int16_t* frames = out.data();
  for (std::size_t i = 0; i < d; i += 2) {
    std::uint32_t frame = 0;
    std::memcpy(&frame, frames + i, sizeof frame);
    non_silent += frame != 0 ? 1u : 0u;
  }
  std::ranges::fill(out.subspan(d), std::int16_t{0});
  if (non_silent > 0) non_silent_frames_.fetch_add(non_silent, std::memory_order_relaxed);
}

void AudioRing::drain() noexcept {
  drain_target_.store(write_.load(std::memory_order_acquire), std::memory_order_seq_cst);
}

}  // namespace brv::audio
