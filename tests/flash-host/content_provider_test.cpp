/*
 * These tests follow a content provider, which turns writes to a stream into bind notifications
 * for the engine. CreateContentProvider yields a connected pair: the writer uses the stream, the
 * engine's side attaches a callback to the provider, and the two may happen in either order.
 * Writes made before the callback are held and then sent together, later ones are sent one by one,
 * and letting go of the stream ends the bind. The recording callback's lines show the order.
 */
#include "flash-host/content_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/flash-host/binding_test_support.h"

namespace {

using flash_test::ResponseLine;
using flash_test::TRecordingCallback;

// One step of a provider's life, as the writer and the engine make them.
struct Step {
  enum Kind { Write, Attach, Release, SetSize } What;
  std::string Bytes;  // Write
  int64_t Size = 0;   // SetSize
};

Step WriteStep(std::string bytes) { return {Step::Write, std::move(bytes)}; }
// C attaches the callback, R lets go of the writer's stream and S gives the stream a size, so a
// row of steps reads as a timeline.
const Step C{Step::Attach, ""};
const Step R{Step::Release, ""};
Step S(int64_t size) { return {Step::SetSize, "", size}; }

struct Sequence {
  const char* Name;
  std::vector<Step> Steps;
  std::vector<std::string> Events;
  // False takes IHttpNegotiate away from the callback, and with it every response line.
  bool Negotiate = true;
};

TEST(ContentProvider, NotificationSequences) {
  const std::string a(10, 'a'), b(20, 'b'), c(30, 'c');
  // Response and start wait for both a callback and a first write, so {C, R} stays silent while a
  // write of 0 bytes is enough to send them. Held writes are joined: 10, 20 and 30 bytes become
  // "data 5 60". A size of 0x100000005 is announced as 5, its low 32 bits.
  const Sequence sequences[] = {
      {"writes held until the callback, then one notification; no stop before release",
       {WriteStep(a), WriteStep(b), WriteStep(c), C},
       {ResponseLine(-1), "start", "data 5 60 " + a + b + c}},
      {"the stop comes with the release",
       {WriteStep(a), WriteStep(b), WriteStep(c), C, R},
       {ResponseLine(-1), "start", "data 5 60 " + a + b + c, "stop 00000000"}},
      {"callback first: one notification per write, each with its own size",
       {C, WriteStep("12345"), WriteStep("678"), R},
       {ResponseLine(-1), "start", "data 5 5 12345", "data 5 3 678", "stop 00000000"}},
      {"released before the callback: everything when it comes, the stop last",
       {WriteStep("xy"), R, C},
       {ResponseLine(-1), "start", "data 5 2 xy", "stop 00000000"}},
      {"no write at all: nothing, now or later", {C, R}, {}},
      {"no write, released first: nothing", {R, C}, {}},
      {"a write of 0 bytes counts as data", {C, WriteStep(""), R},
       {ResponseLine(-1), "start", "data 5 0 ", "stop 00000000"}},
      {"a held write of 0 bytes counts as data", {WriteStep(""), R, C},
       {ResponseLine(-1), "start", "data 5 0 ", "stop 00000000"}},
      {"SetSize after binding announces the size again",
       {C, WriteStep("a"), S(1000), WriteStep("b"), R},
       {ResponseLine(-1), "start", "data 5 1 a", ResponseLine(1000), "data 5 1 b", "stop 00000000"}},
      {"SetSize before the callback is carried by the first response",
       {S(7), WriteStep("1234567"), C, R},
       {ResponseLine(7), "start", "data 5 7 1234567", "stop 00000000"}},
      {"the response text carries the low 32 bits of the size",
       {S(0x1'0000'0005), C, WriteStep("z")},
       {ResponseLine(5), "start", "data 5 1 z"}},
      {"without IHttpNegotiate no response, the rest as usual",
       {WriteStep("q"), C, S(3), R},
       {"start", "data 5 1 q", "stop 00000000"},
       false},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.Name);
    auto callback = std::make_shared<TRecordingCallback>(s.Negotiate);
    std::shared_ptr<IContentProvider> provider;
    std::shared_ptr<IStream> stream;
    CreateContentProvider(provider, stream);
    for (const Step& step : s.Steps) {
      switch (step.What) {
        case Step::Write: {
          // Starts at a value no step writes, so a provider that leaves the count unset is
          // noticed. A held write must report all its bytes as well.
          uint32_t written = 99;
          EXPECT_EQ(stream->Write(step.Bytes.data(), static_cast<uint32_t>(step.Bytes.size()), &written), S_OK);
          EXPECT_EQ(written, step.Bytes.size());
          break;
        }
        case Step::Attach: EXPECT_EQ(provider->SetBindStatusCallback(callback), S_OK); break;
        // Only the stream goes. The provider is still held, so a callback can be attached
        // afterwards and receive what was written.
        case Step::Release: stream.reset(); break;
        case Step::SetSize: EXPECT_EQ(stream->SetSize(static_cast<uint64_t>(step.Size)), S_OK); break;
      }
    }
    EXPECT_EQ(callback->Events(), s.Events);
  }
}

TEST(ContentProvider, IsDataSavedAfterAnyWrite) {
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> stream;
  CreateContentProvider(provider, stream);
  EXPECT_EQ(provider->IsDataSaved(), S_FALSE);
  // Even an empty write with no callback attached counts as data.
  stream->Write("", 0, nullptr);
  EXPECT_EQ(provider->IsDataSaved(), S_OK);
}

TEST(ContentProvider, AFailedNotificationReportsNoBytesWrittenButSucceeds) {
  auto callback = std::make_shared<TRecordingCallback>();
  callback->DataResult = E_FAIL;
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> stream;
  CreateContentProvider(provider, stream);
  provider->SetBindStatusCallback(callback);
  uint32_t written = 99;
  // The write itself succeeds although the engine refused the notification; only the count of 0
  // tells the writer.
  EXPECT_EQ(stream->Write("abc", 3, &written), S_OK);
  EXPECT_EQ(written, 0u);
  callback->DataResult = S_OK;  // later writes still go through
  EXPECT_EQ(stream->Write("de", 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  // Response, start and two data lines. The refused notification is recorded too, and no stop
  // follows while the stream is held.
  EXPECT_EQ(callback->Events().size(), 4u);
}

TEST(ContentProvider, TheEngineIsGivenTheProvidersBindingWhichRefusesEverything) {
  auto callback = std::make_shared<TRecordingCallback>();
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> stream;
  CreateContentProvider(provider, stream);
  provider->SetBindStatusCallback(callback);
  // The binding is handed over with the start, which needs a first write.
  stream->Write("a", 1, nullptr);
  auto binding = QueryInterface<IBinding>(*provider);
  ASSERT_NE(binding, nullptr);
  // Must be the very object the provider exposes as IBinding, not another one made for the
  // callback.
  EXPECT_EQ(callback->Binding, binding.get());
  int32_t priority = 0;
  for (HRESULT result : {binding->Abort(), binding->Suspend(), binding->Resume(), binding->SetPriority(1),
                         binding->GetPriority(&priority), binding->GetBindResult(nullptr, nullptr, nullptr)}) {
    EXPECT_EQ(result, E_NOTIMPL);
  }
  // The writer's side cannot be reached through the provider.
  EXPECT_EQ(QueryInterface<IStream>(*provider), nullptr);
}

TEST(ContentProvider, TheStreamOnlyWrites) {
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> stream;
  CreateContentProvider(provider, stream);
  char buffer[4];
  uint64_t position = 77;
  STATSTG stat;
  // Starts out filled, so the check below can tell that Clone empties it even though it fails.
  std::shared_ptr<IStream> clone = stream;
  EXPECT_EQ(stream->Read(buffer, 4, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, &position), E_NOTIMPL);
  // A refused Seek leaves the caller's position alone.
  EXPECT_EQ(position, 77u);
  EXPECT_EQ(stream->Stat(&stat, 0), E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(stream.get(), 1, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(0, 1, 0), E_NOTIMPL);
  EXPECT_EQ(stream->Clone(clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(provider->IsDataSaved(), S_FALSE);  // none of them counted as a write
}

TEST(ContentProvider, WritesFromManyThreadsAllArriveOnceEach) {
  constexpr int kThreads = 4, kWrites = 100;
  // Without IHttpNegotiate the size changes made by thread 1 add no response lines, and the first
  // event is the start.
  auto callback = std::make_shared<TRecordingCallback>(false);
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> stream;
  CreateContentProvider(provider, stream);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const char byte = static_cast<char>('a' + t);
      for (int i = 0; i < kWrites; ++i) {
        stream->Write(&byte, 1, nullptr);
        // Attached after this thread's 51st write, while the others are still running, so held
        // bytes and direct notifications both occur.
        if (t == 0 && i == kWrites / 2) provider->SetBindStatusCallback(callback);
        if (t == 1) stream->SetSize(static_cast<uint64_t>(i));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // The last reference to the stream; letting go of it sends the stop, which must come after every
  // data line.
  stream.reset();
  // Every byte arrives once: held ones in the first notification, the rest one each.
  size_t bytes = 0;
  const auto events = callback->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "start");
  EXPECT_EQ(events.back(), "stop 00000000");
  for (const std::string& e : events) {
    // The payload is what follows the last space, which works because the threads write only
    // letters: "data 5 3 abc" has 12 characters with the last space at 8, so 12 - 8 - 1 = 3.
    if (e.rfind("data ", 0) == 0) bytes += e.size() - e.rfind(' ') - 1;
  }
  EXPECT_EQ(bytes, static_cast<size_t>(kThreads * kWrites));
}

}  // namespace
