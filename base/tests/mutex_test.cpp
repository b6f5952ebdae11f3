// Tests of the poison-tolerant lock.
#include "brenvoria/base/mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brv::base {
namespace {

TEST(Mutex, GuardUnwoundByExceptionPoisonsButStaysUsable) {
  Mutex<int> m(std::in_place, 5);
  EXPECT_FALSE(m.poisoned());
  try {
    auto g = m.lock();
    *g = 7;
    throw std::runtime_error("slot failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.poisoned());
  auto g = m.lock();  // would deadlock if the unwinding guard had not unlocked
  EXPECT_EQ(*g, 7);
}

TEST(Mutex, NormalReleaseDoesNotPoison) {
  Mutex<std::string> m;
  {
    auto g = m.lock();
    g->append("abc");
  }
  {
    auto g = m.lock();
    g.release();
    g.release();  // a second release is a no-op
  }
  // An early release, then an exception: the guard holds nothing any more.
  try {
    auto g = m.lock();
    g.release();
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  // A moved-from guard neither unlocks twice nor poisons.
  {
    auto a = m.lock();
    auto b = std::move(a);
    b->append("d");
  }
  EXPECT_FALSE(m.poisoned());
  EXPECT_EQ(*m.lock(), "abcd");
}

// A lock taken and released inside a destructor that runs during unwinding sees an
// exception in flight the whole time; that exception is not its holder's failure.
struct LocksDuringUnwind {
  Mutex<int>* m;
  ~LocksDuringUnwind() {
    auto g = m->lock();
    ++*g;
  }
};

TEST(Mutex, LockTakenDuringUnwindingIsNotPoisonedByIt) {
  Mutex<int> m;
  try {
    LocksDuringUnwind l{&m};
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
  EXPECT_EQ(*m.lock(), 1);
}

TEST(Mutex, MarkPoisoned) {
  Mutex<int> m;
  {
    auto g = m.lock();
    try {
      throw std::runtime_error("caught inside the guard's scope");
    } catch (const std::runtime_error&) {
      m.mark_poisoned();
    }
  }
  EXPECT_TRUE(m.poisoned());
  *m.lock() = 3;
  EXPECT_EQ(*m.lock(), 3);
}

TEST(Mutex, ThreadsIncrementingSeeEveryIncrement) {
  Mutex<long> m;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20'000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&m] {
      for (int i = 0; i < kPerThread; ++i) ++*m.lock();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(*m.lock(), long{kThreads} * kPerThread);
  EXPECT_FALSE(m.poisoned());
}

}  // namespace
}  // namespace brv::base
