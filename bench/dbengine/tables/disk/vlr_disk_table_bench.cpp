// The disk tables on a real database file (4096-byte pages, Rijndael-128
// CBC page encryption under a password), measured in pairs
// (paired_bench.h): every row runs the engine and its reference alternately
// in one process.
//
// ContentRead/open:O reads a 64 MiB content file stored as a BLOB (ZLIB
// mode 6, 4096-byte blocks) through FindKey on the row's integer key and the
// BLOB stream, whole into a buffer. O 1: each call is a new database object
// that opens the file, the table and the row, as a player opening a package
// does; O 0: the table stays open between calls. The reference deciphers the
// same compressed chain (the same blocks), enciphered in 4096-byte pages,
// with OpenSSL's AES-128-CBC and inflates and checks (CRC) its blocks with
// plain zlib. Target: ratio <= 1.2.
//
// Insert: 100,000 rows (integer key, 100-byte text, index on the key) in
// one transaction into a new table; FindKey: 100,000 random point lookups
// on that key, each reading its row. The reference is SQLite on a file in
// the same folder (same rows, same keys, a separate index on the key,
// synchronous=OFF since the engine's commit does not flush either).
// Insert: target ratio <= 1. FindKey pays a read lock per lookup on both
// sides (SQLite: one statement, one lock; its default cache); target ratio
// <= 0.5. There the engine's S lock goes through the table's lock file:
// five byte-lock calls of the system per lookup (the lock file's own lock
// taken and given back around the RW test and the S byte, and the S byte
// given back), which no other work of the lookup comes near.
// FindKeyInTransaction runs the same lookups inside one read transaction
// (the engine's session transaction, whose first lookup takes IRW for all;
// SQLite's BEGIN ... COMMIT with a page cache that holds the whole
// database); target ratio <= 1.
//
//   ./build/release/bench/dbengine/tables/disk/dbengine_tables_disk_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/dbengine/codecs/openssl_pages.h"
#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/codecs/raw_zlib.h"
#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/codecs/compression_test_data.h"
#include "tests/dbengine/tables/disk/disk_process.h"
#include "tests/dbengine/tables/support/vlr_test_expression.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr {
namespace {

using disk_test::TDiskProcess;
using disk_test::TLocalCursor;
using TBytes = std::vector<uint8_t>;

constexpr char kPassword[] = "a package password";
constexpr size_t kPage = 4096;
constexpr size_t kContentSize = 64u << 20;
constexpr size_t kPiece = 1u << 20;
// The content column's BLOB block size: the plain bytes of one compressed
// block, in the file and in the reference alike.
constexpr size_t kBLOBBlock = kPage;
constexpr int32_t kRows = 100000;
constexpr int32_t kTextSize = 100;
constexpr int32_t kKey = 0;
constexpr int32_t kValue = 1;  // the BLOB of the content table, the text of the rows table
constexpr int32_t kContentKey = 7;

const TVLROptions kOptions{5, 4096, 8, 10};

TVLRCryptoInfo PageCrypto() { return bench::PageCrypto(kPassword); }

// What every row needs for its whole run: the memory manager, the test
// stand-ins of the sessions layer, a folder of its own under /tmp.
struct TWorld {
  TMemoryManagerUsage Memory;
  test_support::TTestEngineFactories Factories;
  std::string Folder;

  TWorld() {
    char pattern[] = "/tmp/vlr_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    Folder = pattern;
  }
  ~TWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
};

TWorld& World() {
  static TWorld world;
  return world;
}

// A new encrypted database file at path (replacing one there).
void CreateDatabaseFile(const std::string& path) {
  std::filesystem::remove(path);
  TDiskProcess creator(Utf8ToWide(path), kOptions, PageCrypto());
  test_support::TTestSession session;
  session.SetDatabaseFileNameUnicode(Utf8ToWide(path));
  session.Options() = kOptions;
  session.CryptoParams() = PageCrypto();
  creator.Db->CreateDatabase(&session);
}

// KEY Integer with the index "KEY_IDX", then a 100-byte text or a BLOB of
// content-file shape (ZLIB mode 6).
void CreateTable(TDiskProcess& process, TVLRBaseSession& session, WideStringView name, bool blob) {
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  TVLRFieldDef& key = *fields.AddCreated();
  key.SetName(u"KEY");
  key.SetFieldDefDataType(aftInteger, 0);
  TVLRFieldDef& value = *fields.AddCreated();
  value.SetName(u"VALUE");
  if (blob) {
    value.SetFieldDefDataType(aftBlob, 0);
    value.SetBLOBBlockSize(static_cast<int32_t>(kBLOBBlock));
    value.SetBLOBCompressionAlgorithm(acaZLIB);
    value.SetBLOBCompressionMode(6);
  } else {
    value.SetFieldDefDataType(aftString, kTextSize);
  }
  auto index = std::make_unique<TVLRIndexDef>();
  index->SetName(u"KEY_IDX");
  index->SetColumnCount(1);
  index->GetIndexColumn(0).SetFieldName(u"KEY");
  indexes.Add(std::move(index));
  TLocalCursor& cursor = process.NewCursor(session, name, true);
  process.Table(cursor).CreateTable(cursor, fields, indexes, constraints);
}

// A new row with its key; the caller fills the rest of the buffer.
uint8_t* NewRow(TVLRCursor& cursor, int32_t key) {
  uint8_t* row = cursor.CurrentRecordBuffer();
  std::memset(row, 0, static_cast<size_t>(cursor.RecordBufferSize()));
  cursor.InternalInitRecord(row, true);
  PutLE(row + cursor.FieldDefs().GetDef(kKey)->MemoryOffset(), key);
  SetFieldNull(row, kKey, false);
  return row;
}

void InsertText(TVLRDiskTableData& table, TVLRCursor& cursor, int32_t key, const std::string& text) {
  uint8_t* row = NewRow(cursor, key);
  std::memcpy(row + cursor.FieldDefs().GetDef(kValue)->MemoryOffset(), text.data(), text.size());
  SetFieldNull(row, kValue, false);
  if (!table.InsertRecord(cursor)) throw std::runtime_error("insert refused");
}

// The row of key becomes the cursor's current row; false when there is none.
bool FindRow(TVLRDiskTableData& table, TVLRCursor& cursor, TBytes& key_buffer, int32_t key) {
  std::fill(key_buffer.begin(), key_buffer.end(), 0);
  cursor.InternalInitRecord(key_buffer.data(), false);
  PutLE(key_buffer.data() + cursor.FieldDefs().GetDef(kKey)->MemoryOffset(), key);
  SetFieldNull(key_buffer.data(), kKey, false);
  cursor.SetKeyBuffer(key_buffer.data());
  cursor.SetKeyFieldCount(1);
  const bool found = table.FindKey(cursor, scEqual);
  cursor.SetKeyBuffer(nullptr);
  return found && table.GetRecordBuffer(cursor, grmCurrent) == grrOK;
}

void UseKeyIndex(TVLRDiskTableData& table, TVLRCursor& cursor) {
  cursor.SetIndexID(table.IndexManager()->IndexDefs().GetDefByName(u"KEY_IDX")->ObjectID());
}

// ---- the content file ---------------------------------------------------------------------------------

// The content file, stored once in the database, and its compressed chain
// enciphered in pages for the reference.
struct TContent {
  std::string Path = World().Path("package.vdb");
  TBytes Value = codecs_testing::MakeText(kContentSize, 2026);
  TBytes Pages;
  std::vector<size_t> BlockStarts, BlockSizes;

  TContent() {
    CreateDatabaseFile(Path);
    int64_t stored_size = 0;
    {
      TDiskProcess writer(Utf8ToWide(Path), kOptions, PageCrypto());
      auto& session = writer.Connect();
      CreateTable(writer, session, u"CONTENT", true);
      TLocalCursor& cursor = writer.NewCursor(session, u"CONTENT");
      TVLRDiskTableData& table = writer.Open(cursor);
      NewRow(cursor, kContentKey);
      auto stream = table.InternalCreateBlobStream(cursor, true, kValue, bomWrite);
      for (size_t at = 0; at < Value.size(); at += kPiece) {
        stream->Write(Value.data() + at, static_cast<int32_t>(std::min(kPiece, Value.size() - at)));
      }
      stored_size = stream->BLOBStream().ChainEnd();
      table.WriteBLOBFieldToRecordBuffer(cursor, kValue, *stream);
      if (!table.InsertRecord(cursor)) throw std::runtime_error("insert refused");
    }
    // The same value through the same compressed stream gives the same
    // chain of blocks; it is enciphered page by page as the file keeps it.
    TVLRMemoryStream chain;
    TVLRBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm = acaZLIB;
    descriptor.CompressionMode = 6;
    descriptor.BlockSize = static_cast<int32_t>(kBLOBBlock);
    TVLRCompressedBLOBStream blob(chain, descriptor, true, false);
    for (size_t at = 0; at < Value.size(); at += kPiece) {
      blob.Write(Value.data() + at, static_cast<int32_t>(std::min(kPiece, Value.size() - at)));
    }
    for (int64_t i = 0; i < blob.Headers().ItemCount(); ++i) {
      BlockStarts.push_back(static_cast<size_t>(blob.Headers().Positions(i)) + kCompressedStreamBlockHeaderSize);
      BlockSizes.push_back(static_cast<size_t>(blob.Headers().Items(i).CompressedSize));
    }
    const auto size = static_cast<size_t>(chain.GetSize());
    if (chain.GetSize() != stored_size) throw std::runtime_error("the reference's chain is not the stored one");
    Pages.assign((size + kPage - 1) / kPage * kPage, 0);
    std::memcpy(Pages.data(), chain.Buffer(), size);
    const TVLRCryptoInfo info = PageCrypto();
    for (size_t at = 0; at < Pages.size(); at += kPage) EncryptBuffer(info, Pages.data() + at, kPage);
  }
};

TContent& Content() {
  static TContent content;
  return content;
}

// Reads the content row's BLOB whole into out through an open table.
void ReadContent(TVLRDiskTableData& table, TLocalCursor& cursor, TBytes& key_buffer, TBytes& out) {
  if (!FindRow(table, cursor, key_buffer, kContentKey)) throw std::runtime_error("content row not found");
  auto stream = table.InternalCreateBlobStream(cursor, false, kValue, bomRead);
  const auto size = static_cast<int32_t>(stream->GetSize());
  if (static_cast<size_t>(size) != out.size() || stream->Read(out.data(), size) != size)
    throw std::runtime_error("short read");
}

// A database object with the content table open through one cursor.
struct TContentReader {
  TDiskProcess Process{Utf8ToWide(Content().Path), kOptions, PageCrypto()};
  TLocalCursor& Cursor;
  TVLRDiskTableData& Table;
  TBytes KeyBuffer;

  TContentReader()
      : Cursor(Process.NewCursor(Process.Connect(), u"CONTENT")),
        Table(Process.Open(Cursor)),
        KeyBuffer(static_cast<size_t>(Cursor.RecordBufferSize())) {
    UseKeyIndex(Table, Cursor);
  }
};

void BM_ContentRead(benchmark::State& state) {
  TContent& content = Content();
  const bool open_each_time = state.range(0) != 0;
  TBytes engine_out(content.Value.size()), reference_out(content.Value.size()), plain_pages(content.Pages.size());
  bench::TOpenSslPages openssl(kPassword);
  std::unique_ptr<TContentReader> kept;
  auto engine = [&] {
    if (open_each_time || !kept) kept = std::make_unique<TContentReader>();
    ReadContent(kept->Table, kept->Cursor, kept->KeyBuffer, engine_out);
    if (open_each_time) kept.reset();
  };
  auto reference = [&] {
    for (size_t at = 0; at < content.Pages.size(); at += kPage) {
      openssl.Decrypt(content.Pages.data() + at, plain_pages.data() + at);
    }
    for (size_t block = 0; block < content.BlockStarts.size(); ++block) {
      uint8_t* out = reference_out.data() + block * kBLOBBlock;
      const size_t length = std::min(kBLOBBlock, reference_out.size() - block * kBLOBBlock);
      if (!bench::RawInflate(plain_pages.data() + content.BlockStarts[block], content.BlockSizes[block], out, length))
        throw std::runtime_error("inflate");
      benchmark::DoNotOptimize(crc32_z(0, out, length));
    }
  };
  engine();  // both answers checked once outside the timing
  reference();
  if (engine_out != content.Value || reference_out != content.Value) throw std::runtime_error("wrong bytes read");
  bench::RunPair(state, static_cast<int64_t>(content.Value.size()), engine, reference);
}

// ---- rows: insert and point lookups -----------------------------------------------------------------------

// The rows' texts (100 bytes each) and the lookups' keys, alike for both.
struct TRowData {
  std::vector<std::string> Texts;
  std::vector<int32_t> InsertOrder, Lookups;

  TRowData() {
    std::mt19937 gen(28);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Texts.resize(kRows);
    for (std::string& text : Texts) {
      text.resize(kTextSize);
      for (char& c : text) c = letters[gen() % letters.size()];
    }
    // Keys go in in random order, as the lookups ask for them.
    for (int32_t i = 0; i < kRows; ++i) InsertOrder.push_back(i);
    std::shuffle(InsertOrder.begin(), InsertOrder.end(), gen);
    for (int32_t i = 0; i < kRows; ++i) Lookups.push_back(static_cast<int32_t>(gen() % kRows));
  }
};

const TRowData& Rows() {
  static const TRowData rows;
  return rows;
}

class TSqlite {
 public:
  // whole_cache: a page cache that holds the whole database (64 MiB).
  explicit TSqlite(const std::string& path, bool whole_cache = false) {
    if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Exec("PRAGMA synchronous=OFF");
    if (whole_cache) Exec("PRAGMA cache_size=-65536");
  }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
    return statement;
  }
  void CreateTable() {
    Exec("CREATE TABLE ROWS(KEY INTEGER NOT NULL, VALUE TEXT)");
    Exec("CREATE INDEX KEY_IDX ON ROWS(KEY)");
  }
  void InsertAll() {
    const TRowData& rows = Rows();
    sqlite3_stmt* insert = Prepare("INSERT INTO ROWS(KEY, VALUE) VALUES(?, ?)");
    Exec("BEGIN");
    for (const int32_t key : rows.InsertOrder) {
      sqlite3_bind_int(insert, 1, key);
      sqlite3_bind_text(insert, 2, rows.Texts[static_cast<size_t>(key)].data(), kTextSize, SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  // Returns the number of rows found; in_transaction: all inside one
  // BEGIN ... COMMIT.
  int32_t LookUpAll(bool in_transaction = false) {
    sqlite3_stmt* select = Prepare("SELECT KEY, VALUE FROM ROWS WHERE KEY = ?");
    if (in_transaction) Exec("BEGIN");
    int32_t found = 0;
    for (const int32_t key : Rows().Lookups) {
      sqlite3_bind_int(select, 1, key);
      if (sqlite3_step(select) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
        ++found;
      }
      sqlite3_reset(select);
    }
    if (in_transaction) Exec("COMMIT");
    sqlite3_finalize(select);
    return found;
  }

 private:
  sqlite3* FDb = nullptr;
};

// A database file with the rows table, open through one cursor.
struct TRowsDatabase {
  std::unique_ptr<TDiskProcess> Process;
  test_support::TTestLocalSession* Session = nullptr;
  TLocalCursor* Cursor = nullptr;
  TVLRDiskTableData* Table = nullptr;

  explicit TRowsDatabase(const std::string& path, bool create) {
    if (create) CreateDatabaseFile(path);
    Process = std::make_unique<TDiskProcess>(Utf8ToWide(path), kOptions, PageCrypto());
    Session = &Process->Connect();
    if (create) CreateTable(*Process, *Session, u"ROWS", false);
    Cursor = &Process->NewCursor(*Session, u"ROWS");
    Table = &Process->Open(*Cursor);
    UseKeyIndex(*Table, *Cursor);
  }
  void InsertAll() {
    const TRowData& rows = Rows();
    Session->StartTransaction();
    for (const int32_t key : rows.InsertOrder) InsertText(*Table, *Cursor, key, rows.Texts[static_cast<size_t>(key)]);
    Session->Commit(false);
  }
  // in_transaction: all inside one transaction of the session, which only
  // reads.
  int32_t LookUpAll(bool in_transaction = false) {
    TBytes key_buffer(static_cast<size_t>(Cursor->RecordBufferSize()));
    const int32_t text_offset = Cursor->FieldDefs().GetDef(kValue)->MemoryOffset();
    if (in_transaction) Session->StartTransaction();
    int32_t found = 0;
    for (const int32_t key : Rows().Lookups) {
      if (FindRow(*Table, *Cursor, key_buffer, key)) {
        benchmark::DoNotOptimize(Cursor->CurrentRecordBuffer() + text_offset);
        ++found;
      }
    }
    if (in_transaction) Session->Commit(false);
    return found;
  }
};

void BM_Insert(benchmark::State& state) {
  const std::string engine_path = World().Path("insert.vdb"), sqlite_path = World().Path("insert.sqlite");
  Rows();
  std::unique_ptr<TRowsDatabase> engine;
  std::unique_ptr<TSqlite> sqlite;
  bench::RunPreparedPair(
      state, 0,
      [&] {
        engine.reset();
        engine = std::make_unique<TRowsDatabase>(engine_path, true);
      },
      [&] { engine->InsertAll(); },
      [&] {
        sqlite.reset();
        std::filesystem::remove(sqlite_path);
        sqlite = std::make_unique<TSqlite>(sqlite_path);
        sqlite->CreateTable();
      },
      [&] { sqlite->InsertAll(); });
  if (engine->Table->InternalGetRecordCount() != kRows) throw std::runtime_error("rows lost");
}

// The engine's and SQLite's files with the rows, made once for the lookup
// rows.
const std::pair<std::string, std::string>& LookupFiles() {
  static const std::pair<std::string, std::string> files = [] {
    const std::string engine_path = World().Path("lookup.vdb"), sqlite_path = World().Path("lookup.sqlite");
    TRowsDatabase(engine_path, true).InsertAll();
    std::filesystem::remove(sqlite_path);
    TSqlite sqlite(sqlite_path);
    sqlite.CreateTable();
    sqlite.InsertAll();
    return std::pair{engine_path, sqlite_path};
  }();
  return files;
}

void RunLookups(benchmark::State& state, bool in_transaction) {
  TRowsDatabase engine(LookupFiles().first, false);
  TSqlite sqlite(LookupFiles().second, in_transaction);
  // Once outside the timing: both find every row, and both caches are warm.
  if (engine.LookUpAll(in_transaction) != kRows || sqlite.LookUpAll(in_transaction) != kRows)
    throw std::runtime_error("rows not found");
  bench::RunPair(
      state, 0, [&] { benchmark::DoNotOptimize(engine.LookUpAll(in_transaction)); },
      [&] { benchmark::DoNotOptimize(sqlite.LookUpAll(in_transaction)); });
}

void BM_FindKey(benchmark::State& state) { RunLookups(state, false); }
void BM_FindKeyInTransaction(benchmark::State& state) { RunLookups(state, true); }

BENCHMARK(BM_ContentRead)->ArgName("open")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindKey)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindKeyInTransaction)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr
