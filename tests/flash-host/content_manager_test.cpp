/*
 * These tests drive a content manager from both sides: a control is given movies under memory
 * URLs, and a TEngineBind plays the engine asking for a URL. A movie's first bind is answered by
 * the data written to its stream; later binds and resources beside the movie go to the control's
 * handlers, then to a standard moniker at the control's Base. URLs of other schemes go to the
 * process handler first and a standard moniker after it. What the engine sees is compared as the
 * bind's result and the recorded lines of its callback.
 */
#include "flash-host/content_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "flash-host/memory_url.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/synchronize.h"
#include "tests/flash-host/control_test_support.h"
#include "tests/platform/rtl/main_thread_pump.h"

using namespace flash_test;

namespace {


// The full record of an answer that arrives in one write and never has its size announced, hence
// the -1. Answer("ex") expects "data 5 2 ex" between the start and the stop.
std::vector<std::string> Answer(const std::string& bytes) {
  return {ResponseLine(-1), "start", "data 5 " + std::to_string(bytes.size()) + " " + bytes, "stop 00000000"};
}

class ContentManagerTest : public ::testing::Test {
 protected:
  // A control with one movie loaded (id 1) whose stream is already freed.
  std::shared_ptr<TTestControl> ControlWithMovie() {
    auto control = std::make_shared<TTestControl>();
    std::unique_ptr<TStream> stream;
    // The local stream dies on return with nothing written. The control stays known under the
    // movie's id, which is all that binds beside the movie need.
    Manager.LoadMovieUsingStream(control, false, -1, stream);
    return control;
  }

  // Declared before the manager, so it is built first and destroyed last.
  TBindingWorld World;
  TContentManager Manager;
};

TEST_F(ContentManagerTest, MoviesGetIdsInOrderAndTheControlLoadsPreloadThenMovie) {
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> first, second;
  Manager.LoadMovieUsingStream(control, false, -1, first);
  Manager.LoadMovieUsingStream(control, true, 3, second);
  const std::string preload = U8(kPreloadURL);
  // The flag selects PutMovie or LoadMovie, and the number appears only in the LoadMovie calls.
  // Each load puts the preload URL in front of its own movie, and the ids count up from 1 within
  // one manager.
  const std::vector<std::string> expected = {
      "PutMovie " + preload, "PutMovie " + U8(MemoryMovieURL(1)),
      "LoadMovie 3 " + preload, "LoadMovie 3 " + U8(MemoryMovieURL(2))};
  EXPECT_EQ(control->Calls(), expected);
}

TEST_F(ContentManagerTest, TheMovieIsAnsweredByItsProviderOnceThenByTheControl) {
  auto control = std::make_shared<TTestControl>();
  control->OnLoadExternalResource = [](const WideString&, TStream& stream) { WriteText(stream, "again"); };
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  // Written before any bind, so these 3 bytes are held and come with the first notification; the 2
  // bytes written after the bind get one of their own.
  WriteText(*stream, "mov");
  // The engine's own spelling of the URL finds the provider too.
  TEngineBind first(Manager, W("file:///Z:/FromMemory/46A10F369771449587DE913EFC0A258C/1/"
                               "E4ED7C01D28A43418DBF2CB92CC35E56.swf"));
  EXPECT_EQ(first.Result, MK_S_ASYNCHRONOUS);
  EXPECT_EQ(first.Object, nullptr);
  WriteText(*stream, "ie");
  const std::vector<std::string> before_end = {ResponseLine(-1), "start", "data 5 3 mov", "data 5 2 ie"};
  EXPECT_EQ(first.Callback->Events(), before_end);
  stream.reset();  // ends the movie's data
  EXPECT_EQ(first.Callback->Events().back(), "stop 00000000");

  // The provider was used up by the first bind, so the same URL is now treated as a resource of
  // the control, with the last part of the URL as its path.
  TEngineBind second(Manager, MemoryMovieURL(1));
  EXPECT_EQ(second.Result, MK_S_ASYNCHRONOUS);
  EXPECT_EQ(second.Callback->Events(), Answer("again"));
  EXPECT_EQ(control->Calls().back(), "Load E4ED7C01D28A43418DBF2CB92CC35E56.swf");
}

TEST_F(ContentManagerTest, AMovieFromMemoryIsWrittenWholeWhateverTheSourcesPosition) {
  auto control = std::make_shared<TTestControl>();
  TMemoryStream source;
  WriteText(source, "whole movie");  // positioned at its end
  Manager.LoadMovieFromMemory(control, false, -1, source);
  TEngineBind bind(Manager, MemoryMovieURL(1));
  EXPECT_EQ(bind.Callback->Events(), Answer("whole movie"));
  // The source is copied, not emptied: all 11 bytes are still there.
  EXPECT_EQ(source.Size(), 11);
}

TEST_F(ContentManagerTest, AMovieStreamFreedUnwrittenSendsNothing) {
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  TEngineBind bind(Manager, MemoryMovieURL(1));
  stream.reset();
  // Without a write not even the start or the stop is sent, although the callback was attached in
  // time.
  EXPECT_TRUE(bind.Callback->Events().empty());
}

// Who answers a resource beside movie 1, and what the engine sees.
TEST_F(ContentManagerTest, ResourcesBesideAMovie) {
  struct Case {
    const char* Name;
    std::function<void(TTestControl&)> Setup;
    HRESULT Result;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"the Ex handler takes the stream and writes",
       [](TTestControl& c) {
         // Moving the stream into a local frees it when the handler returns, and that ends the
         // answer.
         c.OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>& s, bool& handled) {
           auto taken = std::move(s);
           WriteText(*taken, "ex");
           handled = true;
         };
       },
       MK_S_ASYNCHRONOUS, Answer("ex")},
      {"the Ex handler reports handled and never writes: an empty answer ends the bind",
       [](TTestControl& c) {
         // The stream is left in place here. Since the handler claimed the request, the bind is
         // closed with a notification of 0 bytes instead of leaving the engine waiting.
         c.OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>&, bool& handled) {
           handled = true;
         };
       },
       MK_S_ASYNCHRONOUS, Answer("")},
      {"the Ex handler takes the stream and frees it unwritten: an empty answer too",
       [](TTestControl& c) {
         // The flag is left as it came in; freeing the stream is enough to produce the empty
         // answer.
         c.OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>& s, bool&) { s.reset(); };
       },
       MK_S_ASYNCHRONOUS, Answer("")},
      {"the Ex handler declines, the plain handler writes",
       [](TTestControl& c) {
         c.OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>&, bool& handled) {
           handled = false;
         };
         c.OnLoadExternalResource = [](const WideString&, TStream& s) { WriteText(s, "plain"); };
       },
       MK_S_ASYNCHRONOUS, Answer("plain")},
      {"a handler that raises is passed over",
       [](TTestControl& c) {
         // An exception counts as declining and does not reach the engine, so the plain handler
         // still gets its turn.
         c.OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>&, bool&) {
           throw EReadError(u"broken");
         };
         c.OnLoadExternalResource = [](const WideString&, TStream& s) { WriteText(s, "plain"); };
       },
       MK_S_ASYNCHRONOUS, Answer("plain")},
      {"the plain handler writes part and raises: not served, nothing sent",
       [](TTestControl& c) {
         // Nothing can be found at this Base, so the fallback fails as well and the result shows
         // only what became of the partial write.
         c.Base = u"/no/such/base";
         // What the plain handler writes must be held back until it returns. Once "part" had
         // reached the engine, the request could no longer be passed on.
         c.OnLoadExternalResource = [](const WideString&, TStream& s) {
           WriteText(s, "part");
           throw EReadError(u"broken");
         };
       },
       MK_E_NOSTORAGE, {}},
      {"nothing written and nothing at Base: not served, nothing sent",
       [](TTestControl& c) { c.Base = u"/no/such/base"; }, MK_E_NOSTORAGE, {}},
      {"nothing written: the standard moniker at Base answers later",
       [](TTestControl& c) {
         c.Base = u"virtual:/base";
         // The moniker is asked for Base, a "/" and the path: "virtual:/base" and "images/a.png"
         // give this URL.
         AddURLResource(u"virtual:/base/images/a.png", "disk");
       },
       MK_S_ASYNCHRONOUS, {"start", "data 5 4 disk", "stop 00000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new manager for each case starts the ids at 1 again, which the URL beside movie 1 depends
    // on.
    TContentManager manager;
    auto control = std::make_shared<TTestControl>();
    std::unique_ptr<TStream> movie;
    manager.LoadMovieUsingStream(control, false, -1, movie);
    // Handlers are set after the movie is loaded, so they must be looked up when a bind comes, not
    // when the control is handed over.
    c.Setup(*control);
    TEngineBind bind(manager, Beside(1, "images/a.png"));
    EXPECT_EQ(bind.Result, c.Result);
    // The standard moniker's later answer arrives only now, so the result above is checked before
    // it.
    DeliverURLBindings();
    EXPECT_EQ(bind.Callback->Events(), c.Events);
    ResetURLMonikers();
  }
}

TEST_F(ContentManagerTest, WithAnEmptyBaseTheStandardMonikerLooksInTheCurrentDirectory) {
  auto control = ControlWithMovie();
  WideString asked;
  // Writing nothing passes the request on to the moniker while recording the path the handler was
  // given.
  control->OnLoadExternalResource = [&](const WideString& path, TStream&) { asked = path; };
  TEngineBind bind(Manager, Beside(1, "/images/a.png"));
  EXPECT_EQ(bind.Result, MK_E_NOSTORAGE);
  EXPECT_EQ(asked, u"images/a.png");  // the events get the path without its leading "/"
  // The moniker's URL keeps the path's own leading "/" after the joining one, hence the double
  // slash.
  const std::vector<WideString> expected = {CurrentDirectory() + u"//images/a.png"};
  EXPECT_EQ(URLBindRequests(), expected);
}

TEST_F(ContentManagerTest, AMemoryURLWithoutAControlFails) {
  TEngineBind bind(Manager, Beside(5, "a.png"));
  // An id that belongs to no control gives E_FAIL, unlike MK_E_NOSTORAGE, which means a control
  // was found but nothing served the resource.
  EXPECT_EQ(bind.Result, E_FAIL);
  EXPECT_TRUE(bind.Callback->Events().empty());
}

TEST_F(ContentManagerTest, RemoveObjectForgetsEveryMovieOfTheControl) {
  auto control = std::make_shared<TTestControl>();
  auto other = std::make_shared<TTestControl>();
  control->OnLoadExternalResource = other->OnLoadExternalResource = [](const WideString&, TStream& s) {
    WriteText(s, "x");
  };
  std::unique_ptr<TStream> s1, s2, s3, s4;
  Manager.LoadMovieUsingStream(control, false, -1, s1);
  Manager.LoadMovieUsingStream(other, false, -1, s2);
  Manager.LoadMovieUsingStream(control, false, -1, s3);
  Manager.LoadMovieUsingStream(control, false, -1, s4);
  std::weak_ptr<TTestControl> watch = control;
  // The ids of this control are 1, 3 and 4, with the other control's 2 between them, so removal
  // has to pick entries by control and not by range.
  Manager.RemoveObject(control.get());
  // Three of the control's movie streams are still alive here, so the check below also shows that
  // they do not keep it alive.
  control.reset();
  EXPECT_TRUE(watch.expired());  // the manager let go of it
  for (int32_t id : {1, 3, 4}) EXPECT_EQ(TEngineBind(Manager, Beside(id, "a")).Result, E_FAIL);
  // The other control keeps its id; the remaining movies are not renumbered.
  EXPECT_EQ(TEngineBind(Manager, Beside(2, "a")).Result, MK_S_ASYNCHRONOUS);
}

// URLs outside the memory scheme.
TEST_F(ContentManagerTest, OtherURLs) {
  struct Case {
    const char* Name;
    std::function<void()> Setup;
    HRESULT Result;
    bool Object;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"the process handler writes",
       [] { SetProcessResourceCallback([](const WideString&, TStream& s) { WriteText(s, "proc"); }); },
       MK_S_ASYNCHRONOUS, false, Answer("proc")},
      {"the process handler raises: a standard moniker that refuses",
       [] {
         SetProcessResourceCallback([](const WideString&, TStream&) { throw EReadError(u"broken"); });
         SetURLBindAnswer(TURLBindAnswer::Refuse);
       },
       MK_E_NOSTORAGE, false, {}},
      {"the process handler writes part and raises: not served, nothing sent",
       [] {
         SetProcessResourceCallback([](const WideString&, TStream& s) {
           WriteText(s, "part");
           throw EReadError(u"broken");
         });
         SetURLBindAnswer(TURLBindAnswer::Refuse);
       },
       MK_E_NOSTORAGE, false, {}},
      {"no handler: a standard moniker answering at once",
       [] {
         // A moniker that answers at once hands back an object and sends no notifications, yet the
         // result is the same MK_S_ASYNCHRONOUS as for a handler's answer.
         SetURLBindAnswer(TURLBindAnswer::Synchronous);
         AddURLResource(u"http://host/a.xml", "net");
       },
       MK_S_ASYNCHRONOUS, true, {}},
      {"an empty handler answer: a standard moniker answering later counts as not served",
       [] {
         // Here the later answer still reaches the callback, but the bind reports MK_E_NOSTORAGE.
         // For a resource beside a movie the same kind of answer counts as served.
         SetProcessResourceCallback([](const WideString&, TStream&) {});
         AddURLResource(u"http://host/a.xml", "net");
       },
       MK_E_NOSTORAGE, false, {"start", "data 5 3 net", "stop 00000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The handler and the monikers belong to the process and outlive a case, so both are cleared
    // before the next one is set up.
    ResetURLMonikers();
    SetProcessResourceCallback(nullptr);
    c.Setup();
    TEngineBind bind(Manager, u"http://host/a.xml");
    EXPECT_EQ(bind.Result, c.Result);
    EXPECT_EQ(bind.Object != nullptr, c.Object);
    DeliverURLBindings();
    EXPECT_EQ(bind.Callback->Events(), c.Events);
  }
}

TEST_F(ContentManagerTest, ThePreloadURLNeverMeetsAProvider) {
  std::vector<WideString> asked;
  // Records the URL and writes nothing, so the preload bind gets no notifications from the
  // handler.
  SetProcessResourceCallback([&](const WideString& url, TStream&) { asked.push_back(url); });
  auto control = std::make_shared<TTestControl>();
  std::unique_ptr<TStream> stream;
  Manager.LoadMovieUsingStream(control, false, -1, stream);
  WriteText(*stream, "movie");
  TEngineBind preload(Manager, kPreloadURL);
  EXPECT_EQ(asked, std::vector<WideString>{kPreloadURL});
  EXPECT_TRUE(preload.Callback->Events().empty());
  TEngineBind movie(Manager, MemoryMovieURL(1));  // still waiting for its own bind
  // Item 2 follows the response and the start. All 5 bytes are there, so the preload bind did not
  // use up the movie's provider.
  EXPECT_EQ(movie.Callback->Events()[2], "data 5 5 movie");
}

// Stream calls of a handler on an engine thread run on the main thread.
TEST_F(ContentManagerTest, AHandlersWritesOnAnEngineThreadRunOnTheMainThread) {
  auto control = ControlWithMovie();
  control->OnLoadExternalResourceEx = [](const WideString&, std::unique_ptr<TStream>& s, bool& handled) {
    WriteText(*s, "main");
    handled = true;
  };
  std::shared_ptr<TRecordingCallback> callback;
  // The writes need the main thread, so it has to pump while the worker binds. Only the callback
  // is copied out; the bind itself is gone before the worker ends.
  rtl_test::OnWorkerWhilePumping([&] { callback = TEngineBind(Manager, Beside(1, "a.png")).Callback; });
  EXPECT_EQ(callback->Events(), Answer("main"));
  // The write ran on the main thread; the stop came when the bind let go of
  // the provider, on the engine's thread.
  const auto threads = callback->Threads();
  // Four events: response, start, data and stop. The first three come from the one write.
  ASSERT_EQ(threads.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(threads[i], MainThreadID());
  EXPECT_NE(threads[3], MainThreadID());
}

TEST_F(ContentManagerTest, ManyEngineThreadsBindAtOnce) {
  constexpr int kThreads = 6, kBinds = 20;
  SetProcessResourceCallback([](const WideString& url, TStream& s) { WriteText(s, U8(url)); });
  auto control = std::make_shared<TTestControl>();
  control->OnLoadExternalResourceEx = [](const WideString& path, std::unique_ptr<TStream>& s, bool& handled) {
    WriteText(*s, U8(path));
    handled = true;
  };
  std::vector<std::unique_ptr<TStream>> movies(kThreads);
  // Each movie is written and ended before any thread starts, so ids 1 to 6 have their whole data
  // waiting.
  for (auto& movie : movies) {
    Manager.LoadMovieUsingStream(control, false, -1, movie);
    WriteText(*movie, "movie");
    movie.reset();
  }
  std::atomic<int> finished{0}, wrong{0};
  std::vector<std::thread> engines;
  for (int t = 0; t < kThreads; ++t) {
    engines.emplace_back([&, t] {
      for (int i = 0; i < kBinds; ++i) {
        const std::string name = "r" + std::to_string(t) + "-" + std::to_string(i);
        const bool memory = i % 2 == 0;
        const WideString url = i == 0 ? MemoryMovieURL(t + 1) : memory ? Beside(t + 1, name.c_str())
                                                                      : W("http://host/" + name);
        TEngineBind bind(Manager, url);
        const std::string expected = i == 0 ? "movie" : memory ? name : "http://host/" + name;
        if (bind.Result != MK_S_ASYNCHRONOUS || bind.Callback->Events() != Answer(expected)) ++wrong;
      }
      ++finished;
    });
  }
  while (finished < kThreads) CheckSynchronize(10);
  // Joining is left until every worker has finished. A worker waiting for a stream call on the
  // main thread would never end if this thread were already blocked here.
  for (auto& engine : engines) engine.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
