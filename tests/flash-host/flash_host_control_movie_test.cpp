#include <gtest/gtest.h>

#include "flash-host/flash_host_control.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/text.h"
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"

namespace {

using flash_test::TEngineBindRecord;
using flash_test::TStandInEngineOptions;
using flash_test::TStandInEngineWorld;

// The number before the file name counts the control's movies from 1, so this is the first movie
// of a new control and kMovieURL2 the second.
const std::string kMovieURL1 =
    "Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\E4ED7C01D28A43418DBF2CB92CC35E56.swf";
const std::string kMovieURL2 =
    "Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\2\\E4ED7C01D28A43418DBF2CB92CC35E56.swf";
// Bound once before each movie, which is why the tests below find two binds per movie.
const std::string kPreloadURL = "file://46A10F369771449587DE913EFC0A258";

// The stream is left positioned at its end, as after any write, so a reader that does not rewind
// would get nothing.
std::unique_ptr<TMemoryStream> TextStream(const std::string& text) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(text.data(), static_cast<int32_t>(text.size()));
  return stream;
}

std::vector<std::string> BoundURLs(TStandInEngineWorld& world) {
  std::vector<std::string> urls;
  for (const TEngineBindRecord& bind : world.Engine().Binds()) urls.push_back(WideToUtf8(bind.Url));
  return urls;
}

// A movie given as a stream plays from memory; a resource beside it comes
// from OnLoadExternalResource, a file through OnLoadExternalResourceAsync
// and a fake handle, and the movie's FSCommand "quit" reaches OnFSCommand.
TEST(FlashHostControlMovies, AMovieFromAStreamPlaysWithItsResourcesAndCommands) {
  TStandInEngineWorld world;
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  control->GetHandle();
  std::vector<std::string> seen;
  control->OnLoadExternalResource = [&](TFlashHostControl&, const WideString& url, TStream& stream) {
    seen.push_back("resource " + WideToUtf8(url));
    if (url == u"images/a.png") stream.Write("PNG", 3);
  };
  control->OnLoadExternalResourceAsync = [&](TFlashHostControl&, const WideString& path,
                                             std::unique_ptr<TStream>& stream) {
    seen.push_back("file " + WideToUtf8(path));
    // Ownership of the stream passes to the caller. The text is 16 bytes long, which is the size
    // the unload handler reports.
    stream = TextStream("the file's bytes");
  };
  control->OnUnloadExternalResourceAsync = [&](TFlashHostControl&, TStream& stream) {
    seen.push_back("unload " + std::to_string(stream.GetSize()));
  };
  control->OnProgress = [&](TFlashHostControl&, int32_t p) { seen.push_back("progress " + std::to_string(p)); };
  control->OnReadyStateChange = [&](TFlashHostControl&, int32_t s) { seen.push_back("ready " + std::to_string(s)); };
  control->OnFSCommand = [&](TFlashHostControl&, const WideString& command, const WideString& args) {
    seen.push_back("fscommand " + WideToUtf8(command) + "(" + WideToUtf8(args) + ")");
  };

  // One command per line, carried out in order, so the list in seen has to follow the same order.
  // OPEN yields two entries, the file request and its unload, and "quit" without arguments is
  // recorded as "quit()".
  const std::string movie = "GET images/a.png\nOPEN data/b.txt\nPROGRESS 100\nREADY 4\nFSCOMMAND quit\n";
  auto source = TextStream(movie);  // positioned at its end: the whole stream still plays
  control->PutMovieFromStream(*source);
  EXPECT_EQ(source->GetPosition(), source->GetSize());

  EXPECT_EQ(seen, (std::vector<std::string>{"resource images/a.png", "file data/b.txt", "unload 16", "progress 100",
                                            "ready 4", "fscommand quit()"}));
  const std::vector<TEngineBindRecord> binds = world.Engine().Binds();
  // The engine resolves the relative name against the movie's folder, yet the handler above was
  // given just "images/a.png". The file from OPEN is not among the binds; it is recorded under
  // FileReads.
  ASSERT_EQ(BoundURLs(world), (std::vector<std::string>{kPreloadURL, kMovieURL1,
                                                        "Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\images/a.png"}));
  // The movie: data only through the callback, after the bind returned.
  EXPECT_EQ(binds[1].Result, static_cast<HRESULT>(0x000401E8));
  EXPECT_FALSE(binds[1].GotObject);
  EXPECT_EQ(binds[1].Data, movie);
  // The length is announced as -1, that is, unknown, although the whole movie arrives in a single
  // data event whose count is movie.size().
  EXPECT_EQ(binds[1].Events, (std::vector<std::string>{"response HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", "start",
                                                       "data 5 " + std::to_string(movie.size()) + " " + movie,
                                                       "stop 00000000"}));
  EXPECT_EQ(binds[2].Data, "PNG");
  ASSERT_EQ(world.Engine().FileReads().size(), 1u);
  EXPECT_TRUE(world.Engine().FileReads()[0].Opened);
  EXPECT_EQ(world.Engine().FileReads()[0].Data, "the file's bytes");
  EXPECT_EQ(control->GetMovie(), WideString(Utf8ToWide(kMovieURL1)));
  EXPECT_TRUE(world.Engine().Violations().empty());
}

TEST(FlashHostControlMovies, UsingAStreamPlaysWhatWasWrittenWhenTheStreamIsFreed) {
  TStandInEngineWorld world;
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  std::vector<std::string> commands;
  control->OnFSCommand = [&](TFlashHostControl&, const WideString& command, const WideString& args) {
    commands.push_back(WideToUtf8(command) + " " + WideToUtf8(args));
  };
  std::unique_ptr<TStream> stream = control->PutMovieUsingStream();
  // The command is split across two writes of 15 and 8 bytes, so neither chunk is a complete line
  // and the engine has to join them before it can run anything.
  stream->Write("FSCOMMAND exec ", 15);
  stream->Write("notepad\n", 8);
  EXPECT_TRUE(commands.empty());  // the data has not ended
  // Freeing the stream is what marks the end of the data. The command arrives within this call,
  // with no message pumping in between.
  stream.reset();
  EXPECT_EQ(commands, std::vector<std::string>{"exec notepad"});
  const std::vector<TEngineBindRecord> binds = world.Engine().Binds();
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[1].Events.size(), 5u);  // response, start, two chunks, stop

  // Freed without a write: the engine hears nothing at all.
  std::unique_ptr<TStream> empty = control->LoadMovieUsingStream(3);
  empty.reset();
  ASSERT_EQ(world.Engine().Binds().size(), 4u);
  EXPECT_EQ(BoundURLs(world)[3], kMovieURL2);
  EXPECT_TRUE(world.Engine().Binds()[3].Events.empty());
  const std::vector<flash_test::TFlashCall> calls = world.Engine().Calls();
  EXPECT_EQ(calls.back().Name, "LoadMovie");
  EXPECT_EQ(calls.back().Arguments[0], TFlashValue{int32_t{3}});
}

TEST(FlashHostControlMovies, TwoMoviesGetIdsOneAndTwoAndTheSecondReplacesTheFirst) {
  TStandInEngineWorld world;
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  auto first = TextStream("READY 1\n");
  auto second = TextStream("READY 2\n");
  std::vector<int32_t> states;
  control->OnReadyStateChange = [&](TFlashHostControl&, int32_t s) { states.push_back(s); };
  control->PutMovieFromStream(*first);
  control->PutMovieFromStream(*second);
  // The preload address is bound again for the second movie, so it is not a one-time step of the
  // control.
  EXPECT_EQ(BoundURLs(world), (std::vector<std::string>{kPreloadURL, kMovieURL1, kPreloadURL, kMovieURL2}));
  EXPECT_EQ(states, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(control->GetMovie(), Utf8ToWide(kMovieURL2));
}

TEST(FlashHostControlMovies, AnEngineBindingOnAWorkerThreadGetsTheMovieToo) {
  TStandInEngineOptions options;
  options.BindOnWorkerThread = true;
  TStandInEngineWorld world(options);
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  std::vector<std::string> commands;
  control->OnFSCommand = [&](TFlashHostControl&, const WideString& command, const WideString&) {
    commands.push_back(WideToUtf8(command));
  };
  auto movie = TextStream("FSCOMMAND quit\n");
  control->PutMovieFromStream(*movie);
  // The script runs on the main thread once the worker's bind completes.
  for (int i = 0; i < 500 && commands.empty(); ++i) CheckSynchronize(10);
  // Joined after the pumping and before the binds are read, so no worker is still adding records.
  world.Engine().Object()->JoinWorkers();
  EXPECT_EQ(commands, std::vector<std::string>{"quit"});
  bool on_worker = false;
  // One bind on a worker is enough here; the test does not demand it of all of them.
  for (const TEngineBindRecord& bind : world.Engine().Binds()) on_worker = on_worker || bind.OnWorkerThread;
  EXPECT_TRUE(on_worker);
}

TEST(FlashHostControlMovies, WithoutAnEngineAMovieIsAcceptedAndNothingPlays) {
  TStandInEngineWorld world({}, 0, /*with_image=*/false);
  TFlashHostControl control;
  auto movie = TextStream("FSCOMMAND quit\n");
  control.PutMovieFromStream(*movie);
  std::unique_ptr<TStream> stream = control.PutMovieUsingStream();
  // Callers get a usable stream even with no engine, so they can write and free it without a
  // special case.
  ASSERT_NE(stream, nullptr);
  stream->Write("x", 1);
  stream.reset();
  // The numbers are handed out without an engine too: PutMovieFromStream took 1 and
  // PutMovieUsingStream took 2.
  EXPECT_EQ(control.GetMovie(), Utf8ToWide(kMovieURL2));  // cached: the second movie's URL
}

}  // namespace
