// Box<T>: a value kept on the heap with value semantics (copies copy the value, == compares
// values). Records use it for rare, large alternatives of a variant, so the common alternatives
// do not pay for their size: a rich-text page holds thousands of character nodes and only a
// few images.
//
// Moving steals the heap value without allocating (so containers move boxes cheaply); like a
// moved-from std::unique_ptr, a moved-from box may only be assigned to or destroyed.
#pragma once

#include <memory>
#include <utility>

namespace brv::qrx {

template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // implicit, like the T it holds
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&& other) noexcept = default;
  ~Box() = default;

  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* operator->() noexcept { return p_.get(); }
  const T* operator->() const noexcept { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace brv::qrx
