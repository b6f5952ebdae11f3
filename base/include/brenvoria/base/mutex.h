// Poison-tolerant lock around a value.
//
// A guard released while an exception unwinds through it marks the lock poisoned. Later
// lockers carry on as usual (a failure inside a slot must never leave the engine's lock
// unusable); code that cares can ask `poisoned()`. The data is reached only through a guard.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace brv::base {

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)), exceptions_(o.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }

    T& operator*() const noexcept { return m_->value_; }
    T* operator->() const noexcept { return &m_->value_; }

    // Releases early; the guard is empty afterwards.
    void release() noexcept {
      if (!m_) return;
      if (std::uncaught_exceptions() > exceptions_) m_->poisoned_.store(true, std::memory_order_relaxed);
      m_->mu_.unlock();
      m_ = nullptr;
    }

   private:
    friend class Mutex;
    explicit Guard(Mutex* m) noexcept : m_(m), exceptions_(std::uncaught_exceptions()) {}
    Mutex* m_;
    int exceptions_;
  };

  Mutex() = default;
  template <class... A>
  explicit Mutex(std::in_place_t, A&&... a) : value_(std::forward<A>(a)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  [[nodiscard]] Guard lock() {
    mu_.lock();
    return Guard(this);
  }

  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }

  // Records a failure caught while the lock was held (the guard itself saw no exception
  // because the failure was caught inside its scope).
  void mark_poisoned() noexcept { poisoned_.store(true, std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace brv::base
