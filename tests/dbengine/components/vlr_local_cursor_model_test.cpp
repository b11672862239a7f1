// A model-based run of the local cursor on a memory table and a disk table
// side by side: random inserts, updates and deletes with BLOB values of 0 B,
// 1 B and several pages, FindKey under every search condition and with whole
// and partial keys, Locate with and without each option, ranges and walks both
// ways, every answer checked against a model and both tables compared with
// it after every step. Short by default; VLR_MODEL_STEPS sets the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace {

using components_test::Bytes;
using components_test::TTableCursor;

// Draws one random action per step, works out the expected answer from a sorted std::map, and asks
// the same of a memory table and a disk table. Changes go to the map as well as to both tables;
// searches, ranges and filters leave the rows alone and have their answers compared at once. After
// each step the fixture walks both tables and compares them with the map, so an error shows at the
// step that caused it. Steps share the cursors, so each one selects the index it needs and takes
// off its range or filter before the next comparison.
constexpr char16_t kModelTable[] = u"tblModel";
// Field positions follow the order in which MakeModelTable adds the fields; changing one means
// changing the other.
constexpr int32_t kModelID = 0;
constexpr int32_t kModelGrp = 1;
constexpr int32_t kModelVal = 2;

struct TModelRow {
  std::string ID;  // as stored (any case)
  int32_t Grp = 0;
  Bytes Val;
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Rows by lower-cased ID: the order of "idx".
using TModel = std::map<std::string, TModelRow>;

// The same definition serves both sessions, so differences between the tables come from storage
// alone. "idx" is unique without regard to case, so "n12" and "N12" cannot both be stored, which
// is what lets the model use the lower-cased ID as its key. "byGrp" is not unique and orders the
// rows of one group by ID.
void MakeModelTable(TVLRLocalSession& session) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRFieldDef& id = *fields.AddCreated();
  id.SetName(u"ID");
  id.SetFieldDefDataType(aftString, 20);
  TVLRFieldDef& grp = *fields.AddCreated();
  grp.SetName(u"Grp");
  grp.SetFieldDefDataType(aftInteger, 0);
  TVLRFieldDef& val = *fields.AddCreated();
  val.SetName(u"Val");
  val.SetFieldDefDataType(aftBlob, 0);
  val.SetBLOBBlockSize(4096);
  val.SetBLOBCompressionAlgorithm(acaZLIB);
  val.SetBLOBCompressionMode(6);
  auto idx = std::make_unique<TVLRIndexDef>();
  idx->SetName(u"idx");
  idx->SetUnique(true);
  idx->SetColumnCount(1);
  idx->GetIndexColumn(0).SetFieldName(u"ID");
  idx->GetIndexColumn(0).SetCaseInsensitive(true);
  indexes.Add(std::move(idx));
  auto by_grp = std::make_unique<TVLRIndexDef>();
  by_grp->SetName(u"byGrp");
  by_grp->SetColumnCount(2);
  by_grp->GetIndexColumn(0).SetFieldName(u"Grp");
  by_grp->GetIndexColumn(1).SetFieldName(u"ID");
  by_grp->GetIndexColumn(1).SetCaseInsensitive(true);
  indexes.Add(std::move(by_grp));
  std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(kModelTable, false);
  cursor->SetInMemory(session.InMemory());
  cursor->CreateTable(&fields, &indexes, nullptr);
}

class LocalCursorModelTest : public ::testing::Test {
 protected:
  // Each session connects before its table is made, and the database file has to exist before the
  // disk session connects to it.
  LocalCursorModelTest() {
    memory_->SetConnected(true);
    MakeModelTable(*memory_);
    components_test::CreateContainerFile(path_, "model");
    disk_->SetConnected(true);
    MakeModelTable(*disk_);
    tables_.push_back(std::make_unique<TTableCursor>(*memory_, kModelTable));
    tables_.push_back(std::make_unique<TTableCursor>(*disk_, kModelTable));
  }

  // A missing group reads as -1, which no model row holds since groups run from 0 to 4, so it
  // fails the comparison.
  TModelRow Read(TTableCursor& table) {
    return TModelRow{table.Text(kModelID).value_or(""), table.Integer(kModelGrp).value_or(-1), table.BLOB(kModelVal)};
  }
  // Every row in the order of "idx", forwards or backwards.
  std::vector<std::string> Walk(TTableCursor& table, bool forwards, bool with_values, std::vector<TModelRow>* rows) {
    // Selected on each walk because the group searches and ranges leave the cursor on "byGrp".
    table->SetIndexName(u"idx");
    std::vector<std::string> ids;
    if (forwards) {
      table.First();
    } else {
      table.Last();
    }
    while (forwards ? table.Next() : table.Prior()) {
      ids.push_back(*table.Text(kModelID));
      if (with_values && rows != nullptr) rows->push_back(Read(table));
    }
    return ids;
  }
  // The map's key order is the expected order of "idx", while the IDs compared are the stored
  // spellings. The forward walk also checks groups and BLOB values; the backward walk checks order
  // only. A failed assertion leaves just this method, so the caller has to look for it.
  void Compare(const TModel& model) {
    std::vector<std::string> expected;
    for (const auto& [key, row] : model) expected.push_back(row.ID);
    for (auto& table : tables_) {
      std::vector<TModelRow> rows;
      ASSERT_EQ(Walk(*table, true, true, &rows), expected);
      for (const TModelRow& row : rows) {
        const TModelRow& want = model.at(LowerText(row.ID));
        ASSERT_EQ(row.Grp, want.Grp) << row.ID;
        ASSERT_EQ(row.Val, want.Val) << row.ID;
      }
      std::vector<std::string> backwards(expected.rbegin(), expected.rend());
      ASSERT_EQ(Walk(*table, false, false, nullptr), backwards);
      ASSERT_EQ(table->Cursor().GetRecordCount(), static_cast<int64_t>(model.size()));
    }
  }

  // Declaration order matters: the path needs the folder and the disk session needs the path.
  // Destruction runs the other way, so the cursors go before their sessions, and the engine scope
  // goes last.
  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString path_ = folder_.WidePath("model.vdb");
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession();
  std::unique_ptr<TVLRLocalSession> disk_ = components_test::NewFileSession(path_, "model");
  std::vector<std::unique_ptr<TTableCursor>> tables_;
};

TEST_F(LocalCursorModelTest, RandomRecordWorkMatchesTheModelOnMemoryAndDisk) {
  const char* setting = std::getenv("VLR_MODEL_STEPS");
  const int32_t steps = setting != nullptr ? std::atoi(setting) : 120;
  // The fixed seed makes runs repeatable, and a longer run starts with the same steps as a shorter
  // one. Adding or moving a draw changes every step after it.
  std::mt19937 random(2024);
  auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  // Gives "n10" to "n39", half of them with a capital N. With only 30 distinct keys, steps often
  // hit rows that exist, frequently in another spelling than the stored one.
  auto name = [&] {
    std::string text = "n" + std::to_string(10 + pick(30));
    if (pick(2) == 0) text[0] = 'N';
    return text;
  };
  auto value = [&] {
    // The largest size, 12293 bytes, is three blocks of 4096 and 5 bytes more, so it does not end
    // on a block boundary.
    const size_t sizes[] = {0, 1, 3 * 4096 + 5, 100};
    Bytes bytes(sizes[pick(4)]);
    // About three bytes in four are 'v' and the rest random, so the data has repeats to compress
    // without being uniform.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick(4) == 0 ? pick(256) : 'v');
    return bytes;
  };
  TModel model;
  for (int32_t step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    // Actions 0 and 1 both insert, which lets the tables grow against the single delete action. An
    // insert of a present key, or an update or delete of an absent one, does nothing, and the step
    // goes straight to the comparison.
    const int32_t action = pick(9);
    const std::string id = name();
    const std::string key = LowerText(id);
    const bool present = model.count(key) != 0;
    if (action <= 1 && !present) {
      const TModelRow row{id, pick(5), value()};
      for (auto& table : tables_) {
        ASSERT_EQ(table->Insert({{kModelID, row.ID}}, {{kModelVal, row.Val}}, {{kModelGrp, row.Grp}}), 0);
      }
      model[key] = row;
    } else if (action == 2 && present) {
      // The ID is left alone: a row stored as "N12" and found by "n12" keeps its capital in the
      // model and in the tables.
      TModelRow& row = model[key];
      row.Grp = pick(5);
      const bool new_value = pick(2) == 0;
      if (new_value) row.Val = value();
      for (auto& table : tables_) {
        ASSERT_TRUE(table->FindKey(u"idx", {id}));
        std::vector<std::pair<int32_t, Bytes>> blobs;
        // With no BLOB passed, the update must leave the old value in place, which the comparison
        // after the step checks.
        if (new_value) blobs.emplace_back(kModelVal, row.Val);
        ASSERT_EQ(table->Update({}, blobs, {{kModelGrp, row.Grp}}), 0);
      }
    } else if (action == 3 && present) {
      for (auto& table : tables_) {
        ASSERT_TRUE(table->FindKey(u"idx", {id}));
        ASSERT_EQ(table->Delete(), 0);
      }
      model.erase(key);
    } else if (action == 4) {
      // FindKey on "idx" under each condition: the first row along the
      // index whose key meets it.
      const TVLRSearchCondition conditions[] = {scEqual, scGreater, scGreaterEqual, scLower, scLowerEqual};
      const TVLRSearchCondition condition = conditions[pick(5)];
      std::optional<std::string> want;
      // The scan goes upwards for the lower conditions too, so they expect the first row of the
      // index and not the nearest one below. With n11, n15 and n20 stored and n15 sought, scLower
      // and scLowerEqual both want n11, scGreaterEqual wants n15 and scGreater wants n20.
      for (const auto& [k, row] : model) {
        const int cmp = k.compare(key);
        const bool meets = condition == scEqual          ? cmp == 0
                           : condition == scGreater      ? cmp > 0
                           : condition == scGreaterEqual ? cmp >= 0
                           : condition == scLower        ? cmp < 0
                                                         : cmp <= 0;
        if (meets) {
          want = row.ID;
          break;
        }
      }
      for (auto& table : tables_) {
        const bool found = table->FindKey(u"idx", {id}, condition);
        ASSERT_EQ(found ? table->Text(kModelID) : std::nullopt, want) << id << " " << condition;
      }
    } else if (action == 5) {
      // FindKey on "byGrp" with the whole key or only the group.
      const int32_t grp = pick(5);
      const bool whole = pick(2) == 0;
      std::optional<std::string> want;
      std::vector<std::pair<std::pair<int32_t, std::string>, std::string>> order;
      // Pairs of group and lower-cased ID sort as "byGrp" does. For group 2 alone, with n14 and
      // n11 in it, the expected row is n11.
      for (const auto& [k, row] : model) order.push_back({{row.Grp, k}, row.ID});
      std::sort(order.begin(), order.end());
      for (const auto& [sort_key, row_id] : order) {
        if (sort_key.first == grp && (!whole || sort_key.second == key)) {
          want = row_id;
          break;
        }
      }
      for (auto& table : tables_) {
        TVLRLocalCursor& cursor = table->Cursor();
        cursor.SetIndexName(u"byGrp");
        uint8_t* buffer = cursor.AllocateKeyRecordBuffer();
        cursor.InternalInitKeyBuffer(buffer);
        TVLRVariant group;
        group.SetAsInteger(grp);
        cursor.SetFieldValue(group, kModelGrp, true, buffer);
        TVLRVariant text;
        text.SetAsString(id);
        cursor.SetFieldValue(text, kModelID, true, buffer);
        cursor.SetKeyBuffer(buffer);
        // The buffer holds the ID in both cases; with a count of 1 it must not influence the
        // search.
        cursor.SetKeyFieldCount(whole ? 2 : 1);
        const bool found = cursor.FindKey(scEqual) && cursor.GetRecordBuffer(grmCurrent) == grrOK;
        // The cursor lets go of the buffer before it is freed, and both happen before the
        // assertion, which would leave the test on failure.
        cursor.SetKeyBuffer(nullptr);
        MemoryManager()->FreeAndNilMem(buffer);
        ASSERT_EQ(found ? table->Text(kModelID) : std::nullopt, want) << grp << " " << id << " " << whole;
      }
    } else if (action == 6) {
      // Locate with the options: case-insensitive, partial key.
      const bool case_insensitive = pick(2) == 0;
      const bool partial = pick(2) == 0;
      // A partial probe is the letter and the first digit, so "n1" can match n10 to n19, and the
      // first match along "idx" is wanted. Without the case option the stored spelling counts:
      // with "N10" and "n11" stored, "n1" must find "n11".
      const std::string probe = partial ? id.substr(0, 2) : id;
      std::optional<std::string> want;
      for (const auto& [k, row] : model) {
        const std::string stored = case_insensitive ? LowerText(row.ID) : row.ID;
        const std::string wanted = case_insensitive ? LowerText(probe) : probe;
        if (partial ? stored.compare(0, wanted.size(), wanted) == 0 : stored == wanted) {
          want = row.ID;
          break;
        }
      }
      for (auto& table : tables_) {
        table->Cursor().SetIndexName(u"idx");
        const bool found = table->Cursor().Locate(u"ID", Variant(Utf8ToWide(probe)), case_insensitive, partial);
        ASSERT_EQ(found ? table->Text(kModelID) : std::nullopt, want)
            << probe << " ci " << case_insensitive << " partial " << partial;
      }
    } else if (action == 7) {
      // A range of groups on "byGrp", walked both ways.
      const int32_t low = pick(5);
      // The upper bound can reach 6, beyond the largest group of 4, so a range from 4 to 6 holds
      // group 4 alone. Both bounds are inclusive.
      const int32_t high = low + pick(3);
      std::vector<std::pair<std::pair<int32_t, std::string>, std::string>> order;
      for (const auto& [k, row] : model) {
        if (row.Grp >= low && row.Grp <= high) order.push_back({{row.Grp, k}, row.ID});
      }
      std::sort(order.begin(), order.end());
      std::vector<std::string> want;
      for (const auto& item : order) want.push_back(item.second);
      for (auto& table : tables_) {
        TVLRLocalCursor& cursor = table->Cursor();
        cursor.SetIndexName(u"byGrp");
        uint8_t* start = cursor.AllocateKeyRecordBuffer();
        uint8_t* end = cursor.AllocateKeyRecordBuffer();
        for (auto [buffer, grp] : {std::pair{start, low}, std::pair{end, high}}) {
          cursor.InternalInitKeyBuffer(buffer);
          TVLRVariant group;
          group.SetAsInteger(grp);
          cursor.SetFieldValue(group, kModelGrp, true, buffer);
        }
        // Each bound uses one key field, the group, so all IDs of the two end groups fall inside
        // the range.
        cursor.ApplyRange(start, end, 1, 1, false, false);
        std::vector<std::string> forwards, backwards;
        table->First();
        while (table->Next()) forwards.push_back(*table->Text(kModelID));
        table->Last();
        while (table->Prior()) backwards.push_back(*table->Text(kModelID));
        // The range is lifted before its buffers are freed, and before the comparison after the
        // step, which expects every row.
        cursor.ResetRange();
        MemoryManager()->FreeAndNilMem(start);
        MemoryManager()->FreeAndNilMem(end);
        ASSERT_EQ(forwards, want) << low << ".." << high;
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(backwards, want) << low << ".." << high;
      }
    } else if (action == 8) {
      // A text filter on the group, with a case-insensitive and a partial
      // ID condition now and then; the walk along "idx" sees its rows.
      const int32_t grp = pick(5);
      const bool with_id = pick(2) == 0;
      const std::string prefix = pick(2) == 0 ? "N1" : "n2";
      const bool case_insensitive = pick(2) == 0;
      const bool partial = pick(2) == 0;
      // Stored IDs have three characters, so the two-character prefix matches nothing unless
      // partial is on. "Grp >= 3 and ID = 'N1'" with both options on takes n10 to n19 in either
      // spelling from groups 3 and 4; without the case option it takes only those with a capital
      // N.
      std::string filter = "Grp >= " + std::to_string(grp);
      if (with_id) filter += " and ID = '" + prefix + "'";
      std::vector<std::string> want;
      for (const auto& [k, row] : model) {
        if (row.Grp < grp) continue;
        if (with_id) {
          const std::string stored = case_insensitive ? LowerText(row.ID) : row.ID;
          const std::string wanted = case_insensitive ? LowerText(prefix) : prefix;
          if (partial ? stored.compare(0, wanted.size(), wanted) != 0 : stored != wanted) continue;
        }
        want.push_back(row.ID);
      }
      for (auto& table : tables_) {
        TVLRLocalCursor& cursor = table->Cursor();
        cursor.ActivateFilters(Utf8ToWide(filter), case_insensitive, partial);
        std::vector<std::string> seen = Walk(*table, true, false, nullptr);
        // Switched off before the assertion and the next comparison, where a filter still active
        // would hide rows.
        cursor.DeactivateFilters();
        ASSERT_EQ(seen, want) << filter << " ci " << case_insensitive << " partial " << partial;
      }
    }
    // Runs after searches too, which shows that they changed no row and left no range or filter
    // behind.
    Compare(model);
    // Stops at the first step that departs from the model; going on would bury it under later
    // failures.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vlr
