// The save thread on its own thread while this (UI) thread pumps the posted
// messages: what it writes into the container and the messages it posts.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "player/save_thread.h"
#include "player/vlr_db_utils.h"
#include "tests/player/player_test_util.h"

namespace save_thread_test {

using player_test::Bytes;
using player_test::Pattern;

// An identity only: Pump drops messages whose Window differs from it, so no real window has to
// exist.
constexpr HWND kWindow = 0x5A7E;

// The window is left out because Pump has already filtered by it; the defaulted comparison lets
// EXPECT_EQ compare whole lists, length and order included.
struct TPosted {
  UINT Message;
  WPARAM WParam;
  friend bool operator==(const TPosted&, const TPosted&) = default;
};

class SaveThread : public ::testing::Test {
 protected:
  SaveThread() {
    fixture_.AddFiles({{"a.docx", Pattern(100, 1)}, {"Sub/b.xlsx", Pattern(200, 2)}, {"c.pptx", Pattern(300, 3)}});
    // The checks here are EXPECT because gtest's ASSERT returns from the function and does not
    // compile in a constructor; a failed setup is recorded and the test body still runs.
    EXPECT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml), "");
    TTolbeckConfig config;
    EXPECT_TRUE(OpenContainer(fixture_.Path(), database_, table_, config, false, false, true, 2));
    table_->SetIndexName(u"idx");
    // Empties the queue, since a message left by an earlier test for the same kWindow would
    // otherwise be counted as this test's.
    TPostedMessage stale;
    while (TakePostedMessage(stale)) {
    }
  }
  ~SaveThread() override { CloseDatabaseAndTable(database_, table_); }

  // Pumps until the finished message, then frees the thread; the messages
  // posted to the window in order.
  std::vector<TPosted> Pump(std::unique_ptr<TSaveThread>& thread, bool& result) {
    std::vector<TPosted> posted;
    for (;;) {
      TPostedMessage message;
      if (!TakePostedMessage(message)) {
        // An empty queue is not the end, as the thread may still be writing; only kMsgSaveFinished
        // leaves the loop.
        WaitForPostedMessage(100);
        continue;
      }
      if (message.Window != kWindow) continue;
      posted.push_back({message.Message, message.WParam});
      if (message.Message == kMsgSaveFinished) break;
    }
    EXPECT_TRUE(thread->IsFinished());
    // The result has to be read before reset destroys the thread object; from then on table_ is
    // free for Entries or another thread.
    result = thread->GetResult();
    thread.reset();
    return posted;
  }
  // Progress is shown and hidden whatever the outcome; only the last message's WParam differs, 1
  // for success and 0 for failure.
  static std::vector<TPosted> Expected(bool result) {
    return {{kMsgProgressWindow, kProgressShow}, {kMsgProgressWindow, kProgressHide},
            {kMsgSaveFinished, result ? 1u : 0u}};
  }
  // Moves the cursor of the same table the save thread is given, so call it only before a thread
  // starts or after Pump.
  std::map<std::string, Bytes> Entries() {
    std::map<std::string, Bytes> entries;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      entries[WideToUtf8(table_->FieldByName(u"ID").AsString())] = player_test::ReadBlob(*table_, u"Val");
    }
    return entries;
  }
  std::map<std::string, Bytes> Original() {
    return {{"a.docx", Pattern(100, 1)}, {"Sub\\b.xlsx", Pattern(200, 2)}, {"c.pptx", Pattern(300, 3)}};
  }

  player_test::TContainerFixture fixture_;
  player_test::TLogRecorder log_;
  std::unique_ptr<vlr::TVLRDatabase> database_;
  std::unique_ptr<vlr::TVLRTable> table_;
};

TEST_F(SaveThread, SingleFormReplacesTheEntryOrKeepsIt) {
  const std::string edited = fixture_.Folder("edited.docx");
  player_test::WriteFile(edited, Pattern(5000, 9));
  bool result = false;
  // The stored ID is a.docx, so the name has to match without regard to case, and no second entry
  // A.DOCX may appear.
  auto thread = std::make_unique<TSaveThread>(kWindow, *table_, u"A.DOCX", Utf8ToWide(edited));
  EXPECT_EQ(Pump(thread, result), Expected(true));
  EXPECT_TRUE(result);
  auto expected = Original();
  expected["a.docx"] = Pattern(5000, 9);
  EXPECT_EQ(Entries(), expected);

  // A missing source: nothing changes, the messages all the same.
  thread = std::make_unique<TSaveThread>(kWindow, *table_, u"c.pptx", Utf8ToWide(fixture_.Folder("missing")));
  EXPECT_EQ(Pump(thread, result), Expected(false));
  EXPECT_FALSE(result);
  // The new a.docx from the first save is still in the expected map, so the failed save must leave
  // that alone too.
  EXPECT_EQ(Entries(), expected);
  EXPECT_TRUE(log_.Contains("Saving back to vardex failed!"));
}

// The list form writes every entry, changed or not; one whose copy is
// missing keeps its bytes and counts as failed, and any success is success.
TEST_F(SaveThread, ListFormTable) {
  const struct {
    const char* name;
    std::vector<std::string> entries;  // nullptr list when empty and no_list
    bool no_list;
    std::vector<std::string> copies;  // files written below the folder, with their pattern seed 50 + i
    bool result;
    int successes, failures;
  } cases[] = {
      {"middle one fails", {"a.docx", "Sub\\b.xlsx", "c.pptx"}, false, {"a.docx", "c.pptx"}, true, 2, 1},
      {"all written", {"a.docx", "Sub\\b.xlsx"}, false, {"a.docx", "Sub/b.xlsx"}, true, 2, 0},
      {"none there", {"a.docx"}, false, {}, false, 0, 1},
      {"empty list", {}, false, {}, false, 0, 0},
      {"no list", {}, true, {}, false, 0, 0},
      {"a name leading out", {"..\\edited.bin"}, false, {}, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder, numbered by the position of c in the array, so c must stay a
    // reference. With a shared folder, the a.docx written for the first case would satisfy "none
    // there".
    const std::string folder = fixture_.Folder(std::string("copies_") + std::to_string(&c - cases));
    // Starts from what the container holds now, because the cases share it and earlier writes
    // stay.
    std::map<std::string, Bytes> expected = Entries();
    for (size_t i = 0; i < c.copies.size(); ++i) {
      player_test::WriteFile(folder + "/" + c.copies[i], Pattern(400 + static_cast<int>(i), 50 + static_cast<int>(i)));
      std::string id = c.copies[i];
      for (char& ch : id) ch = ch == '/' ? '\\' : ch;
      expected[id] = Pattern(400 + static_cast<int>(i), 50 + static_cast<int>(i));
    }
    // Lies where ..\edited.bin leads from the copies folder, so the last case has to fail although
    // a file is there.
    player_test::WriteFile(fixture_.Folder("edited.bin"), Pattern(10, 10));
    std::unique_ptr<TStringList> list;
    if (!c.no_list) {
      list = std::make_unique<TStringList>();
      for (const std::string& entry : c.entries) list->Add(Utf8ToWide(entry));
    }
    log_.Clear();
    bool result = false;
    auto thread = std::make_unique<TSaveThread>(kWindow, *table_, std::move(list), Utf8ToWide(folder));
    EXPECT_EQ(Pump(thread, result), Expected(c.result));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Entries(), expected);
    int successes = 0, failures = 0;
    for (const std::string& line : log_.Lines()) {
      // A comparison adds 1 or 0, and only a line equal to the whole text counts.
      successes += line == "Saving back to vardex succeded!";
      failures += line == "Saving back to vardex failed!";
    }
    EXPECT_EQ(successes, c.successes);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(log_.Contains("no stringlist provided!"), c.no_list);
  }
}

}  // namespace save_thread_test
