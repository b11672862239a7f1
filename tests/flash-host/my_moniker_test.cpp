#include "flash-host/my_moniker.h"

#include <gtest/gtest.h>

#include "flash-host/memory_url.h"
#include "tests/flash-host/control_test_support.h"

using namespace flash_test;

namespace {

class MyMonikerTest : public ::testing::Test {
 protected:
  std::shared_ptr<IMoniker> Make(const WideString& url) {
    std::shared_ptr<IMoniker> moniker;
    EXPECT_EQ(Manager.CreateMoniker(nullptr, url, moniker), S_OK);
    return moniker;
  }

  TBindingWorld World;
  TContentManager Manager;
};

TEST_F(MyMonikerTest, AnswersLikeTheStandardMonikerOfTheSameURL) {
  const WideString url = u"http://host/movie.swf";
  auto mine = Make(url);
  std::shared_ptr<IMoniker> standard;
  ASSERT_EQ(CreateURLMoniker(nullptr, url, standard), S_OK);
  uint32_t mine_hash = 0, standard_hash = 1;
  EXPECT_EQ(mine->Hash(&mine_hash), standard->Hash(&standard_hash));
  EXPECT_EQ(mine_hash, standard_hash);
  WideString mine_name, standard_name;
  EXPECT_EQ(mine->GetDisplayName(nullptr, nullptr, mine_name), S_OK);
  standard->GetDisplayName(nullptr, nullptr, standard_name);
  EXPECT_EQ(mine_name, standard_name);
  EXPECT_EQ(mine->IsEqual(standard.get()), S_OK);
  EXPECT_EQ(mine->IsEqual(Make(u"http://host/other.swf").get()), S_FALSE);
  TGUID class_id;
  EXPECT_EQ(mine->GetClassID(&class_id), S_OK);
  EXPECT_EQ(class_id, CLSID_StdURLMoniker);
}

TEST_F(MyMonikerTest, WithoutAStandardMonikerEveryForwardedOperationFailsButBindingWorks) {
  FlashHost().CreateURLMoniker = 0;  // the system makes no standard moniker
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  WriteText(*stream, "m");
  auto moniker = Make(MemoryMovieURL(1));
  auto me = moniker;
  std::shared_ptr<IMoniker> out = moniker;
  uint32_t hash = 0;
  WideString name;
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(moniker->Reduce(nullptr, 0, nullptr, out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = me;
  EXPECT_EQ(moniker->Inverse(out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = me;
  EXPECT_EQ(moniker->ComposeWith(me.get(), false, out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(moniker->Hash(&hash), E_FAIL);
  EXPECT_EQ(moniker->IsEqual(me.get()), E_FAIL);
  EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, name), E_FAIL);
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, object), E_FAIL);

  TEngineBind bind(Manager, MemoryMovieURL(1));
  EXPECT_EQ(bind.Result, MK_S_ASYNCHRONOUS);
  EXPECT_EQ(bind.Callback->Events()[2], "data 5 1 m");
}

TEST_F(MyMonikerTest, ItsBindingRefusesEverythingAndItAnswersForItsOwnInterfaces) {
  auto moniker = Make(u"http://host/x");
  auto binding = QueryInterface<IBinding>(*moniker);
  ASSERT_NE(binding, nullptr);
  int32_t priority = 0;
  for (HRESULT result : {binding->Abort(), binding->Suspend(), binding->Resume(), binding->SetPriority(1),
                         binding->GetPriority(&priority), binding->GetBindResult(nullptr, nullptr, nullptr)}) {
    EXPECT_EQ(result, E_FAIL);
  }
  EXPECT_NE(QueryInterface<IUnknown>(*moniker), nullptr);
  EXPECT_EQ(QueryInterface<IStream>(*moniker), nullptr);
  EXPECT_EQ(QueryInterface<IBindStatusCallback>(*moniker), nullptr);
}

TEST_F(MyMonikerTest, TheWrapperForwardsToTheEnginesCallbackAndItsInterfaces) {
  auto engine = std::make_shared<TRecordingCallback>();
  auto wrapper = std::make_shared<TMyBindStatusCallback>(engine);
  EXPECT_EQ(QueryInterface<IHttpNegotiate>(*wrapper).get(), static_cast<IHttpNegotiate*>(engine.get()));
  EXPECT_EQ(QueryInterface<IBindStatusCallback>(*wrapper).get(), static_cast<IBindStatusCallback*>(wrapper.get()));
  EXPECT_EQ(QueryInterface<IStream>(*wrapper), nullptr);
  EXPECT_EQ(wrapper->OnStopBinding(S_OK, nullptr), S_OK);
  EXPECT_EQ(engine->Events(), std::vector<std::string>{"stop 00000000"});

  auto lonely = std::make_shared<TMyBindStatusCallback>(nullptr);
  int32_t priority = 0;
  uint32_t flags = 0;
  for (HRESULT result : {lonely->OnStartBinding(0, nullptr), lonely->GetPriority(&priority),
                         lonely->OnLowResource(0), lonely->OnProgress(0, 0, 0, nullptr),
                         lonely->OnStopBinding(S_OK, nullptr), lonely->GetBindInfo(&flags, nullptr),
                         lonely->OnDataAvailable(5, 0, nullptr, nullptr),
                         lonely->OnObjectAvailable(IID_IUnknown, nullptr)}) {
    EXPECT_EQ(result, E_NOTIMPL);
  }
  EXPECT_EQ(QueryInterface<IHttpNegotiate>(*lonely), nullptr);
}

TEST_F(MyMonikerTest, TheWrapperStaysRegisteredOnTheBindContext) {
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  auto moniker = Make(MemoryMovieURL(1));
  std::shared_ptr<IBindCtx> bc;
  CreateBindCtx(0, bc);
  auto engine = std::make_shared<TRecordingCallback>();
  std::shared_ptr<IBindStatusCallback> previous;
  RegisterBindStatusCallback(bc.get(), engine, previous, 0);
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(moniker->BindToStorage(bc.get(), nullptr, IID_IStream, object), MK_S_ASYNCHRONOUS);
  auto registered = RegisteredBindStatusCallback(bc.get());
  EXPECT_NE(std::dynamic_pointer_cast<TMyBindStatusCallback>(registered), nullptr);
  WriteText(*stream, "abc");
  stream.reset();
  const std::vector<std::string> expected = {ResponseLine(-1), "start", "data 5 3 abc", "stop 00000000"};
  EXPECT_EQ(engine->Events(), expected);
}

TEST_F(MyMonikerTest, WithoutARegisteredCallbackTheProvidersNotificationsGoNowhere) {
  FlashHost().RegisterBindStatusCallback = 0;  // registration fails: the wrapper has no previous callback
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  TEngineBind bind(Manager, MemoryMovieURL(1));
  EXPECT_EQ(bind.Result, MK_S_ASYNCHRONOUS);
  EXPECT_EQ(stream->Write("x", 1), 0);  // OnDataAvailable answered E_NOTIMPL
  EXPECT_TRUE(bind.Callback->Events().empty());
}

}  // namespace
