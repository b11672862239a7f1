/*
 * Checks two locks with the same read/write calls: one that simply serializes threads, and a fair
 * one in which readers share and a writer is alone. Most checks of the fair lock rest on Active(),
 * which counts read holds upwards from 0 and the nested holds of a writer downwards. A waiting
 * thread publishes a level that rises as it waits, and the tests poll that level to know that
 * another thread is really waiting. Order between threads is tested in real time, time-outs on a
 * fake clock.
 */
#include "dbengine/foundation/vlr_read_write_thread_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"

namespace vlr {
namespace {

using TFairLock = TVLRReadWriteThreadSyncByCriticalSections;

// Polls a condition that another thread brings about (real time, bounded).
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(SingleCriticalSectionTest, SerializesThreadsAndIsReentrant) {
  TVLRReadWriteThreadSyncBySingleCriticalSection sync;
  sync.Lock(false);
  sync.Lock(true);  // the holder may enter again
  std::atomic<bool> other_in{false};
  std::thread other([&] {
    sync.Lock(false);
    other_in = true;
    sync.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(other_in);
  sync.Unlock();
  // What remains is the first hold, taken for reading, and the other thread also asks to read:
  // read holds of this lock do not share.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(other_in);  // still held once
  sync.Unlock();
  other.join();
  EXPECT_TRUE(other_in);
}

TEST(FairLockTest, OwnerName) {
  int object = 0;
  const struct {
    const void* owner;
    const char* desc;
    const char* prefix;
  } cases[] = {
      {&object, "TableSync", "TVLRTableData - TableSync - "},
      {&object, "", "TVLRTableData - "},
      {nullptr, "Main", "NULL Pointer - Main - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    TFairLock sync(c.owner, "TVLRTableData", c.desc);
    // The address has at least eight hex digits, so a null owner ends in 00000000. An empty
    // description drops out together with its separator.
    const AnsiString address = WideToAnsi(IntToHex(reinterpret_cast<uintptr_t>(c.owner), 8));
    EXPECT_EQ(sync.OwnerName(), c.prefix + address);
    EXPECT_EQ(sync.Owner(), c.owner);
  }
  EXPECT_EQ(TFairLock(nullptr, "X", "").OwnerName(), "NULL Pointer - 00000000");
}

TEST(FairLockTest, NestedWriteWriteReadCountsAndFrees) {
  TFairLock sync(nullptr, "", "");
  EXPECT_EQ(sync.ActiveThreadID(), TFairLock::kNoThread);
  sync.WaitAndLockForWrite();
  sync.Lock(true);
  // A read inside a write deepens the writer's hold instead of counting as a reader, so Active()
  // goes -1, -2, -3. Unlock takes no mode and gives back one hold; the thread id is cleared with
  // the last.
  sync.WaitAndLockForRead();
  EXPECT_EQ(sync.Active(), -3);
  EXPECT_EQ(sync.ActiveThreadID(), GetCurrentThreadId());
  sync.Unlock();
  sync.Unlock();
  EXPECT_EQ(sync.Active(), -1);
  EXPECT_EQ(sync.ActiveThreadID(), GetCurrentThreadId());
  sync.Unlock();
  EXPECT_EQ(sync.Active(), 0);
  EXPECT_EQ(sync.ActiveThreadID(), TFairLock::kNoThread);
}

TEST(FairLockTest, ReadersShareWhileAWriterWaits) {
  TFairLock sync(nullptr, "", "");
  sync.WaitAndLockForRead();
  std::atomic<bool> second_reader_in{false};
  std::thread reader([&] {
    sync.WaitAndLockForRead();
    second_reader_in = true;
  });
  // The thread ends without unlocking. Its read hold stays counted, and the two Unlock calls
  // further down, both from the main thread, give back both holds.
  reader.join();
  ASSERT_TRUE(second_reader_in);
  EXPECT_EQ(sync.Active(), 2);

  std::atomic<bool> writer_in{false};
  std::thread writer([&] {
    sync.WaitAndLockForWrite();
    writer_in = true;
    sync.Unlock();
  });
  // A published level proves the writer is waiting (and has waited >= 161 ms).
  ASSERT_TRUE(WaitUntil([&] { return sync.MaxWaitWriteLevel() >= 1; }));
  EXPECT_FALSE(writer_in);
  sync.Unlock();
  EXPECT_FALSE(writer_in);  // one reader still holds it
  sync.Unlock();
  writer.join();
  EXPECT_TRUE(writer_in);
  EXPECT_EQ(sync.Active(), 0);
  EXPECT_EQ(sync.MaxWaitWriteLevel(), 0);
}

TEST(FairLockTest, OlderOfTwoWritersGoesFirst) {
  TFairLock sync(nullptr, "", "");
  sync.WaitAndLockForRead();
  std::vector<int> order;
  std::mutex order_lock;
  auto writer = [&](int id) {
    sync.WaitAndLockForWrite();
    {
      std::lock_guard<std::mutex> guard(order_lock);
      order.push_back(id);
    }
    sync.Unlock();
  };
  std::thread first(writer, 1);
  // The first writer must have reached level 2 before the second starts, so that it is clearly the
  // older one when the read hold goes.
  ASSERT_TRUE(WaitUntil([&] { return sync.MaxWaitWriteLevel() >= 2; }));
  std::thread second(writer, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it start waiting
  sync.Unlock();
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(FairLockTest, ReadHolderAskingToWriteTimesOut) {
  TFairLock sync(nullptr, "", "");
  TFakeClock clock(1000);
  // The thread's own read hold keeps the writer out, and it is not turned into a write hold, so
  // the request below can end only by time-out.
  sync.WaitAndLockForRead();
  try {
    sync.WaitAndLockForWrite();
    FAIL() << "no time-out";
  } catch (const EVLRException& e) {
    EXPECT_EQ(e.NativeError(), 12363);
    EXPECT_EQ(U8(e.Message()),
              "Error - critical section timeout exceeded. Elapsed time, ms = 40961. Maximum wait time, "
              "ms = 40960. - Native error: 12363");
  }
  EXPECT_EQ(sync.Active(), 1);
  // The wait gives up one millisecond past the limit of 40960, counted on the fake clock from
  // 1000.
  EXPECT_EQ(clock.Tick(), 1000u + 40961u);
  // The timed-out waiter withdrew its level: the next writer gets the free
  // lock at once instead of waiting for a waiter that is gone.
  EXPECT_EQ(sync.MaxWaitWriteLevel(), 0);
  sync.Unlock();
  sync.WaitAndLockForWrite();
  // An unchanged clock shows that no waiting took place.
  EXPECT_EQ(clock.Tick(), 1000u + 40961u);
  sync.Unlock();
}

TEST(FairLockTest, ReaderTimesOutWhileAnotherThreadWrites) {
  TFairLock sync(nullptr, "", "");
  std::atomic<bool> release{false};
  std::thread writer([&] {
    sync.WaitAndLockForWrite();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sync.Unlock();
  });
  ASSERT_TRUE(WaitUntil([&] { return sync.Active() == -1; }));
  {
    // Declared once the writer holds the lock, so the fake time covers just the reader's wait.
    TFakeClock clock;
    try {
      sync.WaitAndLockForRead();
      FAIL() << "no time-out";
    } catch (const EVLRException& e) {
      EXPECT_EQ(e.NativeError(), 12362);
    }
    EXPECT_EQ(sync.MaxWaitReadLevel(), 0);
  }
  release = true;
  writer.join();
  EXPECT_EQ(sync.Active(), 0);
}

TEST(FairLockTest, WriterNestsPastHigherLevelsOfItsWaiters) {
  TFairLock sync(nullptr, "", "");
  sync.WaitAndLockForWrite();
  std::atomic<int> entered{0};
  auto waiter = [&](bool write) {
    sync.Lock(write);
    ++entered;
    sync.Unlock();
  };
  std::thread other_writer(waiter, true);
  std::thread other_reader(waiter, false);
  ASSERT_TRUE(WaitUntil([&] { return sync.MaxWaitWriteLevel() >= 1 && sync.MaxWaitReadLevel() >= 1; }));
  // Both waiters wait for this thread: its nested holds must not wait for them.
  const auto before = std::chrono::steady_clock::now();
  sync.WaitAndLockForWrite();
  sync.WaitAndLockForRead();
  // A nested request that waited for the waiters would hang until the time-out of about 41
  // seconds, far beyond this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(sync.Active(), -3);
  EXPECT_EQ(entered, 0);
  sync.Unlock();
  sync.Unlock();
  sync.Unlock();
  other_writer.join();
  other_reader.join();
  // Which waiter goes first is left open; both must get in.
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(sync.Active(), 0);
}

// Holds are taken and given back without a mutex while nobody waits long:
// threads racing for read, write and nested holds must neither lose a hold
// nor let a writer in beside anyone else.
TEST(FairLockTest, RacingHoldsKeepWritersAloneAndCountEveryHold) {
  TFairLock sync(nullptr, "", "");
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> overlap{false};
  int64_t written = 0;  // changed only under a write hold
  auto run = [&](uint32_t seed) {
    for (int i = 0; i < 3000; ++i) {
      // Each thread runs its own number sequence from its own seed. The choices use bits 16 and up
      // because the low bits of such a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 4 == 0) {
        TVLRLockGuard hold(sync, true);
        // Both sides mark themselves before looking at the other count, so if a writer and a
        // reader overlap, at least one of them sees it.
        if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
        {
          TVLRLockGuard nested(sync, (seed >> 20) % 2 == 0);
          // A plain increment, guarded by the outer write hold even when the nested hold is a
          // read.
          ++written;
        }
        writers.fetch_sub(1);
      } else {
        TVLRLockGuard hold(sync, false);
        readers.fetch_add(1);
        if (writers.load() != 0) overlap = true;
        readers.fetch_sub(1);
      }
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(run, t + 1);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(sync.Active(), 0);
  EXPECT_EQ(sync.ActiveThreadID(), TFairLock::kNoThread);
  // Shows that the write branch was taken at all.
  EXPECT_GT(written, 0);
}

TEST(LockGuardTest, UnlocksAtScopeEnd) {
  TFairLock sync(nullptr, "", "");
  {
    TVLRLockGuard guard(sync, true);
    EXPECT_EQ(sync.Active(), -1);
  }
  EXPECT_EQ(sync.Active(), 0);
}

}  // namespace
}  // namespace vlr
