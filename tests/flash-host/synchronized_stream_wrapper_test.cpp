/*
 * Tests the wrapper that runs the calls made on a stream in the main thread, whichever thread
 * makes them. The wrapped test stream notes the thread that reaches it, and the tests compare that
 * with MainThreadID(). A call from a worker waits for the main thread, so the main thread has to
 * pump while workers run, through OnWorkerWhilePumping or CheckSynchronize.
 */
#include "flash-host/synchronized_stream_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "flash-host/content_provider.h"
#include "flash-host/stream_based_on_istream.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/threads.h"
#include "tests/flash-host/binding_test_support.h"
#include "tests/platform/rtl/main_thread_pump.h"

namespace {

// A memory stream that notes the thread of its last call and of its end.
class TThreadNotingStream : public TMemoryStream {
 public:
  // The thread of destruction goes to a variable outside the stream, because the stream's own
  // fields are gone by the time a test can look.
  explicit TThreadNotingStream(std::atomic<uint32_t>* freed_on = nullptr) : FFreedOn(freed_on) {}
  ~TThreadNotingStream() override {
    if (FFreedOn != nullptr) *FFreedOn = GetCurrentThreadId();
  }
  int32_t Write(const void* buffer, int32_t count) override {
    LastThread = GetCurrentThreadId();
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t new_size) override {
    LastThread = GetCurrentThreadId();
    LastSize = new_size;
    // The size is noted as it arrived, but a negative one is not passed on to the memory stream.
    TMemoryStream::SetSize(new_size < 0 ? 0 : new_size);
  }
  int32_t Read(void*, int32_t) override { throw EReadError(u"no reading here"); }

  std::atomic<uint32_t> LastThread{0};
  std::atomic<int64_t> LastSize{0};

 private:
  std::atomic<uint32_t>* FFreedOn;
};

using rtl_test::OnWorkerWhilePumping;

TEST(SynchronizedStreamWrapper, AWriteFromAWorkerRunsOnTheMainThread) {
  auto owned = std::make_unique<TThreadNotingStream>();
  // The wrapper takes ownership below, so this pointer is good only as long as the wrapper lives.
  TThreadNotingStream* inner = owned.get();
  TSynchronizedStreamWrapper wrapper(std::move(owned));
  const std::string bytes(100, 'x');
  int32_t written = 0;
  OnWorkerWhilePumping([&] { written = wrapper.Write(bytes.data(), 100); });
  EXPECT_EQ(written, 100);
  EXPECT_EQ(inner->LastThread, MainThreadID());
  EXPECT_EQ(inner->Size(), 100);
}

TEST(SynchronizedStreamWrapper, ACallOnTheMainThreadRunsAtOnce) {
  auto owned = std::make_unique<TThreadNotingStream>();
  TThreadNotingStream* inner = owned.get();
  TSynchronizedStreamWrapper wrapper(std::move(owned));
  EXPECT_EQ(wrapper.Write("abc", 3), 3);  // nobody pumps: it would wait for ever otherwise
  EXPECT_EQ(inner->LastThread, MainThreadID());
  EXPECT_EQ(wrapper.GetSize(), 3);
  // Origin 2 is the end of the stream: one back from size 3 gives position 2.
  EXPECT_EQ(wrapper.Seek(int32_t{-1}, uint16_t{2}), 2);
  EXPECT_EQ(wrapper.Seek(int64_t{0}, TSeekOrigin::soBeginning), 0);
}

TEST(SynchronizedStreamWrapper, A32BitSizeOfMinusOneArrivesAsTheWideMinusOne) {
  auto owned = std::make_unique<TThreadNotingStream>();
  TThreadNotingStream* inner = owned.get();
  TSynchronizedStreamWrapper wrapper(std::move(owned));
  OnWorkerWhilePumping([&] { wrapper.SetSize(int32_t{-1}); });
  // The 32-bit value must be widened with its sign. Widened as unsigned it would arrive as
  // 4294967295.
  EXPECT_EQ(inner->LastSize, int64_t{-1});
  EXPECT_EQ(inner->LastThread, MainThreadID());
}

TEST(SynchronizedStreamWrapper, AnErrorOfTheWrappedStreamIsRaisedInTheCallingThread) {
  TSynchronizedStreamWrapper wrapper(std::make_unique<TThreadNotingStream>());
  WideString message;
  OnWorkerWhilePumping([&] {
    char buffer[4];
    // The catch sits inside the worker's function, so the message is filled only if the error
    // crosses from the main thread back to the caller.
    try {
      wrapper.Read(buffer, 4);
    } catch (const EReadError& e) {
      message = e.Message();
    }
  });
  EXPECT_EQ(message, u"no reading here");
}

TEST(SynchronizedStreamWrapper, TheWrappedStreamIsFreedOnTheMainThread) {
  std::atomic<uint32_t> freed_on{0};
  OnWorkerWhilePumping([&] {
    // The wrapper is created and destroyed on the worker, yet the stream inside it must end on the
    // main thread.
    TSynchronizedStreamWrapper wrapper(std::make_unique<TThreadNotingStream>(&freed_on));
  });
  EXPECT_EQ(freed_on, MainThreadID());
}

TEST(SynchronizedStreamWrapper, FreedOverABoundProviderTheStopComesFromTheMainThread) {
  auto callback = std::make_shared<flash_test::TRecordingCallback>();
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> provider_stream;
  CreateContentProvider(provider, provider_stream);
  provider->SetBindStatusCallback(callback);
  // The provider's stream is moved in, so no reference left in the test can delay its end when the
  // wrapper is freed.
  auto wrapper = std::make_unique<TSynchronizedStreamWrapper>(
      std::make_unique<TStreamBasedOnIStream>(std::move(provider_stream)));
  OnWorkerWhilePumping([&] {
    wrapper->Write("movie", 5);
    wrapper.reset();
  });
  const auto events = callback->Events();
  // The data and the stop come last; the two events before them are counted but not examined.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], "data 5 5 movie");
  EXPECT_EQ(events[3], "stop 00000000");
  for (uint32_t thread : callback->Threads()) EXPECT_EQ(thread, MainThreadID());
}

TEST(SynchronizedStreamWrapper, ManyWrappersWrittenFromManyThreads) {
  constexpr int kThreads = 6, kWrites = 40;
  std::vector<std::unique_ptr<TSynchronizedStreamWrapper>> wrappers;
  std::vector<TThreadNotingStream*> inner;
  for (int t = 0; t < kThreads; ++t) {
    auto owned = std::make_unique<TThreadNotingStream>();
    inner.push_back(owned.get());
    wrappers.push_back(std::make_unique<TSynchronizedStreamWrapper>(std::move(owned)));
  }
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) wrappers[t]->Write("ab", 2);
      // Counted after a worker's last write, so once the loop below ends no worker still needs the
      // main thread.
      ++finished;
    });
  }
  while (finished < kThreads) CheckSynchronize(10);
  // Joining any earlier would block the main thread while the workers wait for it.
  for (auto& thread : threads) thread.join();
  for (TThreadNotingStream* stream : inner) EXPECT_EQ(stream->Size(), 2 * kWrites);
}

}  // namespace
