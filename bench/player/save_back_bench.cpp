// Writing an edited document back into the container: ReplaceFileContent
// of a 64 MiB file (the source read, the old row deleted and the new one
// inserted in one transaction) beside inserting the same bytes from the
// same file through a TVLRBlobStream alone (target 1.2x); and the save
// thread's list form over 1,000 entries of 16 KiB (each entry found by a key
// search, deleted and written again in a transaction of its own) beside
// inserting the same bytes as new rows in a transaction each. On 2026-12-16
// (release preset, medians of 3, load average 13 on 8 cores): 64 MiB
// 2,569 ms beside 2,429 ms, 1.08x; the list form, then finding each entry
// by a walk of the table, 7.9 ms per entry of 16 KiB (7.9 s for 1,000).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/player/bench_content.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/win/message_queue.h"
#include "player/save_thread.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tools/make-container/container_maker.h"

namespace save_back_bench {

constexpr size_t kDocument = 64u * 1024 * 1024;
constexpr size_t kEntry = 16 * 1024;
constexpr int kEntries = 1000;

// A writable container: one document and, in a second container, the
// entries of the list; their edited copies in a folder beside.
class TFixture {
 public:
  TFixture() {
    char folder[] = "/tmp/vlr_save_back_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FFolder = folder;
    std::filesystem::create_directories(FFolder + "/single");
    std::filesystem::create_directories(FFolder + "/list");
    std::filesystem::create_directories(FFolder + "/edited");
    Write("single/doc.docx", player_bench::HalfCompressibleContent(1024, 1));
    Write("edited/doc.docx", player_bench::HalfCompressibleContent(kDocument, 2));
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "e" + std::to_string(i) + ".bin";
      Write("list/" + name, player_bench::HalfCompressibleContent(kEntry, 100 + i));
      Write("edited/" + name, player_bench::HalfCompressibleContent(kEntry, 5000 + i));
      Entries.Add(Utf8ToWide(name));
    }
    Write("config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><Productname>Bench</Productname></Default></Brisquet>\n");
    Open("single", Single, SingleTable);
    Open("list", List, ListTable);
  }
  ~TFixture() {
    CloseDatabaseAndTable(Single, SingleTable);
    CloseDatabaseAndTable(List, ListTable);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  WideString Edited(const std::string& name) const { return Utf8ToWide(FFolder + "/edited/" + name); }
  WideString EditedFolder() const { return Utf8ToWide(FFolder + "/edited/"); }

  vlr::components_test::TEngineScope Engine;
  std::unique_ptr<vlr::TVLRDatabase> Single, List;
  std::unique_ptr<vlr::TVLRTable> SingleTable, ListTable;
  TStringList Entries;

 private:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(FFolder + "/" + name, std::ios::binary) << bytes;
  }
  void Open(const std::string& name, std::unique_ptr<vlr::TVLRDatabase>& database,
            std::unique_ptr<vlr::TVLRTable>& table) {
    TContainerRequest request;
    request.Folder = Utf8ToWide(FFolder + "/" + name);
    request.Container = Utf8ToWide(FFolder + "/" + name + ".qxeword");
    request.ConfigFile = Utf8ToWide(FFolder + "/config.xml");
    if (const WideString error = MakeContainer(request); !error.empty()) throw std::runtime_error(WideToUtf8(error));
    TTolbeckConfig config;
    if (!OpenContainer(request.Container, database, table, config, false, false, true, 2, Utf8ToWide(name))) {
      throw std::runtime_error("the container does not open");
    }
    table->SetIndexName(u"idx");
  }
  std::string FFolder;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_ReplaceFileContent64MiB(benchmark::State& state) {
  TFixture& fixture = Fixture();
  vlr::TVLRTable& table = *fixture.SingleTable;
  const WideString source = fixture.Edited("doc.docx");
  vlr::bench::RunPreparedPair(
      state, static_cast<int64_t>(kDocument), [] {},
      [&] {
        if (!ReplaceFileContent(table, u"doc.docx", source)) state.SkipWithError("the replacement failed");
      },
      [&] {
        if (table.FindKey({Variant(WideString(u"ref.docx"))})) table.Delete();
      },
      [&] {
        TFileStream file(source, fmOpenRead | fmShareDenyWrite);
        table.Insert();
        table.FieldByName(u"ID").SetAsString(u"ref.docx");
        table.FieldByName(u"Flags").SetAsInteger(0);
        {
          vlr::TVLRBlobStream blob(table.FieldByName(u"Val"), bmWrite);
          blob.CopyFrom(file, file.GetSize());
        }
        table.Post();
      });
}
BENCHMARK(BM_ReplaceFileContent64MiB)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_SaveThreadListForm(benchmark::State& state) {
  TFixture& fixture = Fixture();
  vlr::TVLRTable& table = *fixture.ListTable;
  vlr::TVLRDatabase& database = *fixture.List;
  const auto reference_name = [](int i) { return Utf8ToWide("ref" + std::to_string(i) + ".bin"); };
  vlr::bench::RunPreparedPair(
      state, static_cast<int64_t>(kEntries) * static_cast<int64_t>(kEntry), [] {},
      [&] {
        auto list = std::make_unique<TStringList>();
        for (int32_t i = 0; i < fixture.Entries.Count(); ++i) list->Add(fixture.Entries.Strings(i));
        TSaveThread thread(0, table, std::move(list), fixture.EditedFolder());
        while (!thread.IsFinished()) WaitForPostedMessage(10);
        if (!thread.GetResult()) state.SkipWithError("the list was not written");
        ClearPostedMessages();
      },
      [&] {
        for (int i = 0; i < kEntries; ++i) {
          if (table.FindKey({Variant(reference_name(i))})) table.Delete();
        }
      },
      [&] {
        // The same bytes as new rows, each in a transaction of its own as the
        // save thread commits each entry, without looking anything up.
        for (int i = 0; i < kEntries; ++i) {
          TFileStream file(fixture.Edited(WideToUtf8(fixture.Entries.Strings(i))), fmOpenRead | fmShareDenyWrite);
          database.StartTransaction();
          table.Insert();
          table.FieldByName(u"ID").SetAsString(reference_name(i));
          table.FieldByName(u"Flags").SetAsInteger(0);
          {
            vlr::TVLRBlobStream blob(table.FieldByName(u"Val"), bmWrite);
            blob.CopyFrom(file, file.GetSize());
          }
          table.Post();
          database.Commit();
        }
      });
  // The wall time per entry of the list form (the writing runs on the save
  // thread).
  state.counters["per_entry_ms"] = state.counters["engine_ms"].value / kEntries;
}
BENCHMARK(BM_SaveThreadListForm)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace save_back_bench
