// AudioRing: the single-producer single-consumer ring of interleaved stereo 16-bit samples
// between the mixer (producer, on the engine thread during a tick) and the host's audio pull
// (consumer, on the host's audio thread, without any lock).
//
// Indices are running sample counts and are never wrapped; a sample's place is index & mask.
// The producer keeps the ring at most half full and drops what does not fit; the consumer
// copies what is there and pads with silence.
//
// Draining (restart, shutdown, destroy) never writes the read index from the engine thread:
// the engine records the write index as a drain target, the consumer moves its read index to
// max(read, target) before it reads, and the producer computes its fill from the same
// max(read, target). The read index thus has exactly one writer.
//
// One more guard: a copy the consumer started before a drain reads from its old read index,
// and after two drains max(read, target) alone would let the producer overwrite those very
// slots. So the consumer flags each pull while it runs, and while that flag is up the producer
// writes no further than read + capacity. Flag and target are sequentially consistent, so a
// pull that starts after the producer saw the flag down also sees the latest target. Without a
// pull in flight the guard changes nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace brv::audio {

class AudioRing {
 public:
  // The ring for a sample rate already validated by the caller (0 is kept as "write nothing").
  explicit AudioRing(std::uint32_t sample_rate);
  AudioRing(const AudioRing&) = delete;
  AudioRing& operator=(const AudioRing&) = delete;

  // max(next power of two >= max(rate, 8000), 16384). Rates above base::limits::kMaxSampleRate
  // count as that rate (capacity 2^20), so an unvalidated rate can't ask for gigabytes.
  [[nodiscard]] static std::uint64_t capacity_for_rate(std::uint32_t sample_rate) noexcept;

  // Producer: stores up to the high-water mark from a block of interleaved float samples.
  void push(std::span<const float> samples) noexcept;

  // Consumer: fills `out` (interleaved stereo; an odd trailing sample is left as zero) with
  // buffered samples, padding with silence; while muted or stopped it hands out silence and
  // discards what it would have returned. Allocates nothing and takes no lock.
  void pull(std::span<std::int16_t> out) noexcept;

  // Engine side: discard everything buffered so far (takes effect at the next pull or push).
  void drain() noexcept;

  void set_muted(bool on) noexcept { muted_.store(on, std::memory_order_relaxed); }
  void set_stopped(bool on) noexcept { stopped_.store(on, std::memory_order_relaxed); }
  [[nodiscard]] bool muted() const noexcept { return muted_.load(std::memory_order_relaxed); }
  [[nodiscard]] bool stopped() const noexcept { return stopped_.load(std::memory_order_relaxed); }

  [[nodiscard]] std::uint64_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  // min(capacity - 2, capacity / 2 when that is at least 4097, else 4096).
  [[nodiscard]] std::uint64_t high_water_mark() const noexcept;
  [[nodiscard]] std::uint64_t non_silent_frames() const noexcept {
    return non_silent_frames_.load(std::memory_order_relaxed);
  }
  // Samples buffered and not yet consumed or drained.
  [[nodiscard]] std::uint64_t fill() const noexcept;
  [[nodiscard]] std::uint64_t write_index() const noexcept { return write_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint64_t read_index() const noexcept { return read_.load(std::memory_order_acquire); }

  // The sample a given running index maps to (tests).
  [[nodiscard]] std::int16_t sample_at(std::uint64_t index) const noexcept { return buffer_[index & mask_]; }

  // Float sample to 16 bits: clamp to [-1, 1], times 32767 in f32, round half away from zero.
  [[nodiscard]] static std::int16_t to_pcm16(float s) noexcept;

 private:
  friend struct AudioRingTestAccess;  // tests hold the pull flag up to stage a pull in flight

  const std::uint32_t sample_rate_;
  const std::uint64_t capacity_;
  const std::uint64_t mask_;
  std::unique_ptr<std::int16_t[]> buffer_;
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  std::atomic<bool> pulling_{false};  // a pull may be reading slots from read_ on
  std::atomic<std::uint64_t> drain_target_{0};
  std::atomic<std::uint64_t> non_silent_frames_{0};
  std::atomic<bool> muted_{false};
  std::atomic<bool> stopped_{true};
};

}  // namespace brv::audio
