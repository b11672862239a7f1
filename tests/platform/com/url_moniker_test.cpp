/*
 * Exercises URL monikers: a URL becomes a moniker, a bind context carries the status callback, and
 * BindToStorage gives a stream at once, reports later through the callback, or fails. The
 * fixture's Bind does these steps in that order, and TCallback records what arrives. Resources and
 * the chosen answer are set through free functions, outside the monikers, so the fixture resets
 * them around each test. Asynchronous events wait until DeliverURLBindings runs.
 */
#include "platform/com/url_moniker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/bind_context.h"
#include "platform/rtl/text.h"

namespace {

// Records the start, data and stop events as text, so a whole binding compares as one list; the
// other notifications are accepted without a record. The stream is read inside OnDataAvailable, up
// to 64 bytes, so the medium must carry a stream.
class TCallback : public IBindStatusCallback {
 public:
  HRESULT OnStartBinding(uint32_t, const std::shared_ptr<IBinding>&) override {
    Events.push_back("start");
    return S_OK;
  }
  HRESULT GetPriority(int32_t*) override { return S_OK; }
  HRESULT OnLowResource(uint32_t) override { return S_OK; }
  HRESULT OnProgress(uint32_t, uint32_t, uint32_t, const char16_t*) override { return S_OK; }
  HRESULT OnStopBinding(HRESULT result, const char16_t*) override {
    Events.push_back("stop " + std::to_string(result));
    return S_OK;
  }
  HRESULT GetBindInfo(uint32_t*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC*, STGMEDIUM* medium) override {
    char buffer[64] = {};
    uint32_t read = 0;
    medium->pstm->Read(buffer, sizeof buffer, &read);
    Events.push_back("data " + std::to_string(flags) + " " + std::to_string(size) + " " + std::string(buffer, read));
    return S_OK;
  }
  HRESULT OnObjectAvailable(const TGUID&, const std::shared_ptr<IUnknown>&) override { return S_OK; }

  std::vector<std::string> Events;
};

class URLMoniker : public ::testing::Test {
 protected:
  void SetUp() override { ResetURLMonikers(); }
  void TearDown() override { ResetURLMonikers(); }

  // Binds url with a fresh context carrying callback.
  HRESULT Bind(const WideString& url, const std::shared_ptr<TCallback>& callback, std::shared_ptr<IUnknown>& obj) {
    // The registration has to precede BindToStorage, since bc is what leads the binding to the
    // callback. The local references to the moniker and the context end with this call, before a
    // test delivers the events.
    std::shared_ptr<IMoniker> moniker;
    EXPECT_EQ(CreateURLMoniker(nullptr, url, moniker), S_OK);
    std::shared_ptr<IBindCtx> bc;
    CreateBindCtx(0, bc);
    std::shared_ptr<IBindStatusCallback> previous;
    RegisterBindStatusCallback(bc.get(), callback, previous, 0);
    return moniker->BindToStorage(bc.get(), nullptr, IID_IStream, obj);
  }
};

TEST_F(URLMoniker, EachAnswerOfAKnownResource) {
  AddURLResource(u"http://host/a.txt", "hello");
  struct Case {
    TURLBindAnswer Answer;
    HRESULT Result;
    bool Object;
    std::vector<std::string> EventsAfterDelivery;
  } cases[] = {
      {TURLBindAnswer::Asynchronous, MK_S_ASYNCHRONOUS, false, {"start", "data 5 5 hello", "stop 0"}},
      {TURLBindAnswer::Synchronous, S_OK, true, {}},
      {TURLBindAnswer::Refuse, MK_E_NOSTORAGE, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    SetURLBindAnswer(c.Answer);
    auto callback = std::make_shared<TCallback>();
    std::shared_ptr<IUnknown> obj;
    EXPECT_EQ(Bind(u"http://host/a.txt", callback, obj), c.Result);
    EXPECT_EQ(obj != nullptr, c.Object);
    EXPECT_TRUE(callback->Events.empty());  // nothing before the message loop runs
    DeliverURLBindings();
    // The asynchronous case reports flags 5 and size 5 with the text; the other two stay silent
    // even after delivery.
    EXPECT_EQ(callback->Events, c.EventsAfterDelivery);
    // A null obj casts to null, so the read runs in the synchronous case alone.
    if (auto stream = std::dynamic_pointer_cast<IStream>(obj)) {
      char buffer[8];
      uint32_t read = 0;
      stream->Read(buffer, sizeof buffer, &read);
      EXPECT_EQ(std::string(buffer, read), "hello");
    }
  }
}

TEST_F(URLMoniker, RealFilesByPathAndFileURL) {
  char name[] = "/tmp/vlr-url-moniker-XXXXXX";
  // mkstemp writes the path it made back into name, which is why name is a writable array.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "disk", 4), 4);
  close(fd);
  SetURLBindAnswer(TURLBindAnswer::Synchronous);
  // The file is bound once by its bare path and once by the same path as a file URL.
  for (const std::string& url : {std::string(name), "file://" + std::string(name)}) {
    SCOPED_TRACE(url);
    std::shared_ptr<IUnknown> obj;
    EXPECT_EQ(Bind(W(url), std::make_shared<TCallback>(), obj), S_OK);
    ASSERT_NE(obj, nullptr);
  }
  std::remove(name);
  std::shared_ptr<IUnknown> obj;
  EXPECT_EQ(Bind(W(name), std::make_shared<TCallback>(), obj), INET_E_RESOURCE_NOT_FOUND);
  EXPECT_EQ(Bind(u"http://host/none", std::make_shared<TCallback>(), obj), INET_E_RESOURCE_NOT_FOUND);
  // Two binds that found the file and two that found nothing make four, so failed requests are
  // recorded too.
  EXPECT_EQ(URLBindRequests().size(), 4u);
}

TEST_F(URLMoniker, NamesHashesAndEqualityFollowTheURL) {
  std::shared_ptr<IMoniker> a, b, c;
  ASSERT_EQ(CreateURLMoniker(nullptr, u"http://host/x", a), S_OK);
  ASSERT_EQ(CreateURLMoniker(nullptr, u"http://host/x", b), S_OK);
  ASSERT_EQ(CreateURLMoniker(nullptr, u"http://host/y", c), S_OK);
  EXPECT_EQ(a->IsEqual(b.get()), S_OK);
  EXPECT_EQ(a->IsEqual(c.get()), S_FALSE);
  uint32_t ha = 0, hb = 0, hc = 0;
  a->Hash(&ha);
  b->Hash(&hb);
  c->Hash(&hc);
  // Equal URLs must hash alike. Different URLs may collide in general, but these two are expected
  // not to.
  EXPECT_EQ(ha, hb);
  EXPECT_NE(ha, hc);
  WideString name;
  EXPECT_EQ(a->GetDisplayName(nullptr, nullptr, name), S_OK);
  EXPECT_EQ(name, u"http://host/x");
  std::shared_ptr<IMoniker> none;
  EXPECT_EQ(CreateURLMoniker(nullptr, u"", none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
