/*
 * Exercises TVLRWideStringList, a lockable list of UTF-16 lines, through edits, whole-text and
 * stream loading, change notification, assignment, sorting and use from several threads. Many
 * tests are tables that fill a list, act on it and compare the result through LinesOf or Saved. A
 * Unicode flag runs through them: a character above U+00FF raises it, it selects the stored form,
 * and it can outlast the line that raised it. Locking matters too, since callbacks and nested
 * calls must neither block nor see a half-made change.
 */
#include "dbengine/foundation/vlr_wide_string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_wide_string_list_test {

using test_util::Failure;
using test_util::StreamBytes;
using test_util::StreamOf;

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<WideString>;

// Reads through separate Count and GetStrings calls, so the result is one consistent picture only
// while no other thread changes the list.
Lines LinesOf(const TVLRWideStringList& list) {
  Lines lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.GetStrings(i));
  return lines;
}

// Appends to what the list already holds.
void Fill(TVLRWideStringList& list, const Lines& lines) {
  for (const WideString& line : lines) list.Add(line);
}

Bytes Saved(const TVLRWideStringList& list) {
  TMemoryStream stream;
  list.SaveToStream(stream);
  return StreamBytes(stream);
}

void Load(TVLRWideStringList& list, const Bytes& bytes) {
  TMemoryStream stream = StreamOf(bytes);
  list.LoadFromStream(stream);
}

// The ANSI form ends every line with CR LF. The Unicode form starts with the mark FF FE and puts
// CR LF only between lines, so U+0416 followed by an empty line is stored with one trailing break
// and loads as a single line.
TEST(WideStringListTest, StoredFormsAnsiAndUnicode) {
  struct Case {
    const char* name;
    Lines lines;
    bool unicode;
    Bytes bytes;
    int32_t lines_lost = 0;  // the Unicode form cannot tell a final empty line
  } const cases[] = {
      {"empty", {}, false, {}},
      {"ansi", {u"a", u"b"}, false, {0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x0A}},
      {"latin-1 stays ansi", {u"\u00E9"}, false, {0xE9, 0x0D, 0x0A}},
      {"unicode", {u"a", u"b", u"\u0416"}, true,
       {0xFF, 0xFE, 0x61, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x62, 0x00, 0x0D, 0x00, 0x0A, 0x00, 0x16, 0x04}},
      // The euro sign has an ANSI code but lies above U+00FF.
      {"euro", {u"\u20AC"}, true, {0xFF, 0xFE, 0xAC, 0x20}},
      {"empty last line", {u"\u0416", u""}, true, {0xFF, 0xFE, 0x16, 0x04, 0x0D, 0x00, 0x0A, 0x00}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRWideStringList list(0, 10, 100);
    Fill(list, c.lines);
    EXPECT_EQ(list.Unicode(), c.unicode);
    EXPECT_EQ(Saved(list), c.bytes);
    TVLRWideStringList loaded(0, 10, 100);
    Load(loaded, c.bytes);
    // The expected lines are those put in, less the final empty line where the stored form cannot
    // carry it.
    EXPECT_EQ(LinesOf(loaded), Lines(c.lines.begin(), c.lines.end() - c.lines_lost));
    EXPECT_EQ(loaded.Unicode(), c.unicode);
  }
}

// Clearing the list leaves the flag up, so even an empty list is saved as a bare mark. Setting
// empty text does not lower it either; setting text that has only narrow characters does.
TEST(WideStringListTest, AnEmptiedUnicodeListStaysUnicode) {
  TVLRWideStringList list(0, 10, 100);
  list.Add(u"\u0416");
  list.Clear();
  EXPECT_EQ(Saved(list), (Bytes{0xFF, 0xFE}));
  list.SetText(u"");
  EXPECT_TRUE(list.Unicode());
  list.SetText(u"x");
  EXPECT_FALSE(list.Unicode());
}

// Bytes count as Unicode only if they start with FF FE and their number is even. With three bytes
// FF FE 61 the mark is read as two ANSI characters, and 0x80 becomes the euro sign as in
// Windows-1252.
TEST(WideStringListTest, LoadingDecidesTheEncodingByMarkAndParity) {
  struct Case {
    const char* name;
    Bytes bytes;
    Lines lines;
  } const cases[] = {
      {"unicode mark", {0xFF, 0xFE, 0x61, 0x00}, {u"a"}},
      {"odd count is ansi", {0xFF, 0xFE, 0x61}, {u"\u00FF\u00FEa"}},
      {"mark only", {0xFF, 0xFE}, {}},
      {"no mark", {0x61, 0x00, 0x62, 0x00}, {u"a", u"b"}},  // the zero bytes end lines
      {"ansi lines", {0x61, 0x0D, 0x0A, 0x62}, {u"a", u"b"}},
      {"ansi euro", {0x80}, {u"\u20AC"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRWideStringList list(0, 10, 100);
    // The earlier line proves that loading replaces the content, even when the stream holds
    // nothing.
    list.Add(u"old");
    Load(list, c.bytes);
    EXPECT_EQ(LinesOf(list), c.lines);
  }
}

TEST(WideStringListTest, LoadingReadsFromThePosition) {
  TMemoryStream stream;
  const Bytes bytes = {0x7A, 0xFF, 0xFE, 0x16, 0x04};
  stream.Write(bytes.data(), 5);
  // Skipping the first byte leaves four, starting with the mark. The mark and the even count must
  // be judged from here: the whole stream has five bytes and would be taken as ANSI.
  stream.SetPosition(1);
  TVLRWideStringList list(0, 10, 100);
  list.LoadFromStream(stream);
  EXPECT_EQ(LinesOf(list), Lines{u"\u0416"});
  EXPECT_EQ(stream.GetPosition(), 5);
}

// CR LF, a lone CR, a lone LF and a zero character each end a line, while LF CR counts as two
// breaks. A final break adds no empty line. A zero right after CR LF belongs to that break, but
// two zeros in a row enclose an empty line. Texts with zeros are built with an explicit length,
// because a literal alone would stop at the first one.
TEST(WideStringListTest, TextSplitting) {
  struct Case {
    WideString text;
    Lines lines;
  } const cases[] = {
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\r\n", {u"a"}},
      {u"a\n", {u"a"}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\r", {u"a", u""}},
      {WideString(u"a\0b", 3), {u"a", u"b"}},
      {WideString(u"a\r\n\0b", 5), {u"a", u"b"}},
      {WideString(u"a\0\0b", 4), {u"a", u"", u"b"}},
      {u"\r\n", {u""}},
      {u"x", {u"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    TVLRWideStringList list(0, 10, 100);
    list.Add(u"old");
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
  }
  TVLRWideStringList list(0, 10, 100);
  Fill(list, {u"a", u"", u"b"});
  EXPECT_EQ(list.Text(), u"a\r\n\r\nb\r\n");
  // The first constructor argument is the number of empty lines the list starts with.
  TVLRWideStringList sized(3, 10, 100);
  EXPECT_EQ(sized.Text(), u"\r\n\r\n\r\n");
}

// The text given whole keeps its own line breaks until any other change;
// the lines rejoined end each with CR LF.
TEST(WideStringListTest, TheSourceTextIsTheOneGivenUntilTheLinesChange) {
  // Three different breaks are used so that this text and the rejoined lines cannot be equal by
  // chance.
  const WideString text = u"a\rb\nc\r\nd";
  const std::vector<std::function<void(TVLRWideStringList&)>> changes = {
      [](TVLRWideStringList& list) { list.Add(u"e"); },
      [](TVLRWideStringList& list) { list.Delete(1); },
      [](TVLRWideStringList& list) { list.SetStrings(0, u"z"); },
      [](TVLRWideStringList& list) { list.Sort(); },
      [](TVLRWideStringList& list) { list.Clear(); },
      [](TVLRWideStringList& list) { list.Remove(u"a"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    TVLRWideStringList list(0, 10, 100);
    EXPECT_EQ(list.SourceText(), u"");
    list.SetText(text);
    EXPECT_EQ(list.SourceText(), text);
    EXPECT_EQ(list.Text(), u"a\r\nb\r\nc\r\nd\r\n");
    changes[i](list);
    // After any of these changes the original text no longer describes the lines, so SourceText
    // gives the same as Text.
    EXPECT_EQ(list.SourceText(), list.Text());
  }
  // Loading from a stream also counts as giving the text whole: the lone LF is kept.
  TVLRWideStringList loaded(0, 10, 100);
  TMemoryStream stream;
  stream.WriteBuffer("x\ny", 3);
  stream.SetPosition(0);
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.SourceText(), u"x\ny");
}

// With the second argument true, a line already present is refused with -1; without it duplicates
// are appended, so the last "X" gets index 2. The comparison is case-sensitive, which is why "x"
// is accepted beside "X".
TEST(WideStringListTest, AddIfAbsentComparesExactly) {
  TVLRWideStringList list(0, 10, 100);
  EXPECT_EQ(list.Add(u"X"), 0);
  EXPECT_EQ(list.Add(u"X", true), -1);
  EXPECT_EQ(list.Add(u"x", true), 1);
  EXPECT_EQ(list.Add(u"X"), 2);
  EXPECT_EQ(list.IndexOf(u"x"), 1);
  EXPECT_EQ(list.IndexOf(u"y"), -1);
  // A refused line still marks the list Unicode.
  list.Add(u"\u0416");
  // Index 3 is the only wide line, so deleting it lowers the flag.
  list.Delete(3);
  EXPECT_FALSE(list.Unicode());
  list.Add(u"\u0416");
  EXPECT_EQ(list.Add(u"\u0416", true), -1);
  EXPECT_TRUE(list.Unicode());
}

TEST(WideStringListTest, EditsAndTheUnicodeFlag) {
  TVLRWideStringList list(0, 10, 100);
  Fill(list, {u"a", u"\u0416", u"b", u"\u0417"});
  list.Delete(1);
  EXPECT_TRUE(list.Unicode());  // U+0417 is still there
  // The first deletion moved U+0417 from index 3 to index 2.
  list.Delete(2);
  EXPECT_FALSE(list.Unicode());
  EXPECT_EQ(LinesOf(list), (Lines{u"a", u"b"}));
  // Two lines are left, so 2, -1 and 5 are all out of range. Such deletions and writes are ignored
  // without an error, and reading returns empty text.
  list.Delete(2);
  list.Delete(-1);
  list.SetStrings(5, u"z");
  EXPECT_EQ(LinesOf(list), (Lines{u"a", u"b"}));
  EXPECT_EQ(list.GetStrings(2), u"");
  list.SetStrings(0, u"\u0416");
  EXPECT_TRUE(list.Unicode());
  list.SetStrings(0, u"c");
  EXPECT_TRUE(list.Unicode());  // only a deletion recomputes it
  list.Remove(u"b");
  list.Remove(u"none");
  EXPECT_EQ(LinesOf(list), Lines{u"c"});
}

// The cases share one list and must run in this order, each working on what the last one left.
// Remove takes out the "b" that Delete left behind without calling OnChange. Clear and
// LoadFromStream each report one change, although the list and the stream are empty by then.
TEST(WideStringListTest, OnChangeFollowsChangesOnly) {
  TVLRWideStringList list(0, 10, 100);
  int changes = 0;
  list.SetOnChange([&](TVLRWideStringList& sender) {
    EXPECT_EQ(&sender, &list);
    ++changes;
  });
  TVLRWideStringList other(0, 10, 100);
  other.Add(u"o");
  TStringList strings;
  strings.Add(u"s");
  TMemoryStream stream;
  struct Case {
    const char* name;
    std::function<void()> op;
    int changes;
  } const cases[] = {
      {"Add", [&] { list.Add(u"a"); }, 1},
      {"SetStrings", [&] { list.SetStrings(0, u"b"); }, 1},
      {"SetText", [&] { list.SetText(u"a\r\nb"); }, 1},
      {"Delete", [&] { list.Delete(0); }, 1},
      {"Remove", [&] { list.Remove(u"b"); }, 0},
      {"Sort", [&] { list.Sort(); }, 0},
      {"SaveToStream", [&] { list.SaveToStream(stream); }, 0},
      {"Clear", [&] { list.Clear(); }, 1},
      {"Assign list", [&] { list.Assign(&other); }, 1},
      {"Assign strings", [&] { list.Assign(&strings); }, 1},
      {"LoadFromStream", [&] { stream.SetPosition(0); list.LoadFromStream(stream); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes = 0;
    c.op();
    EXPECT_EQ(changes, c.changes);
  }
}

// Another thread can lock the list from inside OnChange. Under the fake
// clock a lock still held would make it give up at once instead of waiting.
TEST(WideStringListTest, OnChangeRunsAfterTheLockIsReleased) {
  TFakeClock clock;
  TVLRWideStringList list(0, 10, 100);
  std::string outcome;
  list.SetOnChange([&](TVLRWideStringList& sender) {
    // The lock attempt needs a real second thread, since the list lets its own thread nest calls
    // and would prove nothing. Waiting on the result keeps the callback, and so Add, from
    // returning before the outcome is known.
    outcome = std::async(std::launch::async, [&] {
                try {
                  sender.Lock(true);
                  sender.Unlock();
                  return std::string("locked");
                } catch (const EVLRException& e) {
                  return U8(e.Message());
                }
              }).get();
  });
  list.Add(u"a");
  EXPECT_EQ(outcome, "locked");
}

TEST(WideStringListTest, NestedOperationsUnderBeginUpdate) {
  TVLRWideStringList list(0, 10, 100);
  // The calls up to EndUpdate must go through on the thread that opened the update instead of
  // waiting for it to end.
  list.BeginUpdate();
  list.Add(u"a");
  list.Add(u"\u0416");
  list.Delete(1);  // reads the text inside its own write lock
  EXPECT_EQ(list.Count(), 1);
  list.EndUpdate();
  EXPECT_FALSE(list.Unicode());
}

TEST(WideStringListTest, ConcurrentWritersAndReaders) {
  TVLRWideStringList list(0, 10, 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread adds its own letter in lengths 1 to 5. After its add number i the list holds
        // at least i + 1 lines, so the index read below exists.
        list.Add(WideString(1 + i % 5, static_cast<char16_t>(u'a' + t)));
        (void)list.Text();
        (void)list.GetStrings(i);
      }
    });
  }
  // All threads must finish before the count is read and before the list goes out of scope. Four
  // threads with 200 adds each give 800, and a lost add would show as a smaller number.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.Count(), 800);
}

TEST(WideStringListTest, AssignExportAndTheirErrors) {
  TVLRWideStringList source(0, 10, 100);
  Fill(source, {u"a", u"\u0416"});
  TVLRWideStringList target(0, 10, 100);
  target.Add(u"old");
  target.Assign(&source);
  EXPECT_EQ(LinesOf(target), (Lines{u"a", u"\u0416"}));
  EXPECT_TRUE(target.Unicode());
  // Assigning a list to itself must keep its lines; clearing the target before copying would lose
  // them.
  target.Assign(&target);
  EXPECT_EQ(LinesOf(target), (Lines{u"a", u"\u0416"}));

  TStringList strings;
  strings.Add(u"x");
  target.Assign(&strings);
  EXPECT_EQ(LinesOf(target), Lines{u"x"});
  EXPECT_FALSE(target.Unicode());

  TStringList exported;
  exported.Add(u"first");
  // Export appends to the strings already there, so "first" stays in front.
  source.ExportToTstrings(&exported);
  EXPECT_EQ(exported.Text(), u"first\r\na\r\n\u0416\r\n");

  // Typed null pointers choose between the two pointer overloads of Assign; a bare nullptr would
  // be ambiguous.
  const TVLRWideStringList* no_list = nullptr;
  const TStringList* no_strings = nullptr;
  EXPECT_EQ(Failure([&] { target.Assign(no_list); }),
            std::make_pair(11947, std::string("Nil pointer occured - Native error: 11947")));
  EXPECT_EQ(Failure([&] { target.Assign(no_strings); }).first, 11947);

  // A persistent object that is neither kind of list reaches the general Assign, which refuses it.
  class TOther : public TPersistent {
   public:
    const char* ClassName() const override { return "TOther"; }
  } other;
  const auto [code, message] = Failure([&] { target.Assign(other); });
  EXPECT_EQ(code, 11946);
  // The address differs between runs, so the expected message is built from the object itself, in
  // hexadecimal padded to at least eight digits.
  const std::string address = U8(IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&other)), 8));
  EXPECT_EQ(message, "Error - invalid source object. Source = " + address +
                         ", Source.ClassName = TOther - Native error: 11946");
  // None of the refused assignments has touched the target's lines.
  EXPECT_EQ(LinesOf(target), Lines{u"x"});
  EXPECT_EQ(Failure([&] { source.ExportToTstrings(nullptr); }),
            std::make_pair(12110, std::string("Nil pointer occured - Native error: 12110")));
}

TEST(WideStringListTest, SortIgnoresCaseByTheLocale) {
  // The fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 random(5);
  const WideString pool[] = {u"b", u"A", u"a", u"C", u"\u00E9", u"e", u"Z", u"\u0416", u"", u"ab", u"Ab"};
  // Covers the empty, single and two-line lists, and 50 draws from a pool of 11, which must
  // contain duplicates.
  for (int count : {0, 1, 2, 50}) {
    SCOPED_TRACE(count);
    TVLRWideStringList list(0, 10, 100);
    Lines lines;
    for (int i = 0; i < count; ++i) lines.push_back(pool[random() % std::size(pool)]);
    Fill(list, lines);
    list.Sort();
    const Lines sorted = LinesOf(list);
    // Order alone would not notice a line lost or doubled by the sort, so the content is checked
    // as well.
    EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), lines.begin(), lines.end()));
    // Lines that differ only in case compare as equal, so either order of "a" and "A" is accepted.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const WideString& a, const WideString& b) {
      return LocaleCompareWide(a, b, false) < 0;
    }));
  }
}

// Both semicolon and comma separate names, the space after a separator is dropped, and the empty
// name between two commas is skipped.
TEST(WideStringListTest, SplitNameListFillsTheList) {
  TVLRWideStringList list(0, 10, 100);
  SplitNameList(u"a; b,,c", list);
  EXPECT_EQ(LinesOf(list), (Lines{u"a", u"b", u"c"}));
}

// The encryption mark lies outside the list. The inner block destroys the list while the mark is
// still set, so its cleanup runs in that state too, and the mark is reset afterwards for later
// tests.
TEST(WideStringListTest, WorksWhileWiping) {
  MarkEncryptionInUse();
  {
    TVLRWideStringList list(0, 2, 4);
    // The lengths run from 20 to 49. Deleting the first line moves "r" from index 3 to 2 and
    // brings the line of length 21 to the front; deleting the last leaves 28.
    for (int i = 0; i < 30; ++i) list.Add(WideString(20 + i, u'q'));
    list.SetStrings(3, u"r");
    list.Delete(0);
    list.Delete(list.Count() - 1);
    EXPECT_EQ(list.Count(), 28);
    EXPECT_EQ(list.GetStrings(2), u"r");
    EXPECT_EQ(list.GetStrings(0), WideString(21, u'q'));
    list.SetText(u"x\r\ny");
    EXPECT_EQ(LinesOf(list), (Lines{u"x", u"y"}));
  }
  ResetEncryptionInUse();
}

}  // namespace vlr_wide_string_list_test
}  // namespace vlr
