// Backup files and restore: the header and sections byte for byte, round
// trips over every data form and algorithm, what GetBackupInfo answers, and
// that a refused, damaged, aborted or failing backup or restore leaves the
// file it would replace byte for byte as it was and nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/components/vlr_backup_header.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"

namespace vlr {
namespace vlr_database_backup_test {

using Bytes = std::vector<uint8_t>;

// A default value means that nothing was raised. Code is 0 both then and for a framework error, so
// only Raised tells the two apart.
struct TOutcome {
  bool Raised = false;
  int32_t Code = 0;  // of an engine error; 0 for the framework's
  std::string Message;
};

// Runs the body and turns its exception into a value that a table of cases can compare. Only the
// two families caught here are turned into values. Anything else, such as a std::bad_alloc, passes
// through and fails the test that called it.
template <class Body>
TOutcome Outcome(Body&& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return {true, e.NativeError(), U8(e.Message())};
  } catch (const Exception& e) {
    return {true, 0, U8(e.Message())};
  }
  return {};
}

// Engine errors end with their " - Native error: N" suffix.
bool EndsWith(const std::string& text, const std::string& end) {
  // The last occurrence is cut off and the rest is tested again, so "x.vdb' is the database file
  // itself - Native error: 20679" matches the end "' is the database file itself".
  const size_t suffix = text.rfind(" - Native error: ");
  if (suffix != std::string::npos) return EndsWith(text.substr(0, suffix), end);
  // The length test has to come first: with a shorter text the unsigned subtraction would wrap and
  // compare would throw std::out_of_range.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads a value through memcpy because the fields of a backup are packed without padding: the
// int64 at 286, for one, is not on a multiple of 8. Nothing checks the range, so the caller must
// know that offset + sizeof(T) lies within the bytes.
template <class T>
T At(const Bytes& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Appends the value's own memory, so the bytes come in the machine's order. The tests put the
// header together field by field, which keeps structure padding out of the expected bytes.
template <class T>
void Put(Bytes& bytes, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}

using storage_test::FolderNames;

// Gives the session that cursors are made on. Handle() is dereferenced, so callers open the
// database first. The cast is to a reference and throws std::bad_cast if the handle is of another
// session type.
TVLRLocalSession& Local(TVLRDatabase& database) { return dynamic_cast<TVLRLocalSession&>(*database.Handle()); }

// The backup's settings: one data form each.
struct TForm {
  // Shown by SCOPED_TRACE, so that a failure inside a loop names the form it happened in.
  const char* Name;
  TCompressionAlgorithm Compression;
  TVLRCryptoAlgorithm Cipher;
  TVLRCryptoMode Mode;
  const char* Password;  // null: a raw key
};

// Tests pick forms by position: 0 is plain, 1 cipher only with a password, 3 zlib, 4 bzip, 6 zlib
// with a cipher. Add new forms at the end, because a form put in the middle would silently change
// what those tests cover.
const std::vector<TForm>& Forms() {
  static const std::vector<TForm> forms = {
      {"plain", caNone, craNone, acmCTS, nullptr},
      {"cipher only", caNone, craRijndael_128, acmCBC, "backup secret"},
      {"cipher only, raw key", caNone, craBlowfish, acmOFB, nullptr},
      {"zlib", caZLIB, craNone, acmCTS, nullptr},
      {"bzip", caBZIP, craNone, acmCTS, nullptr},
      {"ppm", caPPM, craNone, acmCTS, nullptr},
      {"zlib and cipher", caZLIB, craRijndael_256, acmCFB8, "backup secret"},
      {"bzip and cipher", caBZIP, craTwofish_256, acmCTS, "backup secret"},
      {"ppm and cipher, raw key", caPPM, craDES_Triple_24, acmCBC, nullptr},
  };
  return forms;
}

// Sets everything the form decides, so one component can go through all forms in turn. The
// description is not touched: it stays as the last test step set it.
void SetForm(TVLRDatabase& database, const TForm& form, int32_t block_size) {
  TVLRBackupParamsEditor& params = database.BackupParams();
  params.SetCompressionAlgorithm(form.Compression);
  // The header stores this mode in byte 9, where the test of the ciphered header looks for the 6.
  params.SetCompressionMode(6);
  params.SetBlockSize(block_size);
  TVLRCryptoParamsEditor& crypto = params.CryptoParams();
  crypto.SetCryptoAlgorithm(form.Cipher);
  crypto.SetCryptoMode(form.Mode);
  // A password or a key is set on each call, even without a cipher, so no form works with the
  // secret of the one before. The raw key form at index 2 runs right after a password form and
  // must then report EncryptedByPassword as false.
  if (form.Password != nullptr) {
    crypto.SetPassword(form.Password);
  } else {
    const uint8_t key[24] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4};
    crypto.SetKey(key, sizeof(key));
  }
}

// Gives each test its own folder with a fresh container file and a closed component that points to
// it. The order of the members matters: the two paths are built from folder_, so it must come
// before them, and database_ comes last so that it is destroyed while the folder and the engine
// still exist.
class DatabaseBackupTest : public ::testing::Test {
 protected:
  DatabaseBackupTest() {
    components_test::CreateContainerFile(db_path_);
    database_.SetDatabaseName("backed_up");
    database_.SetDatabaseFileName(db_path_);
  }

  // The same file as db_path_, as a narrow string for the helpers that read and write files
  // directly.
  std::string DbPath() const { return folder_.Path("package.vdb"); }
  // Reads the file from disk, past the component, so changes the engine has not yet written out
  // don't show.
  Bytes DbBytes() const { return storage_test::ReadAll(DbPath()); }
  // Rows of varied BLOBs until the file holds more than min_size bytes.
  void Fill(int64_t min_size) {
    database_.Open();
    {
      // The inner scope destroys the cursor before the database is closed below.
      components_test::TTableCursor data(Local(database_), components_test::kDataTable);
      uint32_t seed = 7;
      // The size is read again for each row, so the loop stops with the first row that takes the
      // file over min_size. The limit of 200 rows, 1,200,000 bytes of content, ends the loop even
      // if the file should not grow.
      for (int i = 0; static_cast<int64_t>(DbBytes().size()) <= min_size && i < 200; ++i) {
        Bytes value(6000);
        // A linear congruential generator with a fixed start, so each run gives the same bytes.
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. From seed 7 the first step gives 3429651764 after the 32-bit wrap, and its top
        // byte is 204.
        for (uint8_t& b : value) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
        ASSERT_EQ(data.InsertContent("row" + std::to_string(i), value, i), 0);
        // Without the flush the loop condition would measure a file that may not hold the new row
        // yet.
        database_.FlushFileBuffers();
      }
    }
    database_.Close();
  }
  // Gives the names as UTF-8, in the order GetTablesList lists them, which is also the order the
  // backup's section is expected to keep.
  std::vector<std::string> Tables() {
    TVLRWideStringList names(0, 16, 16);
    database_.GetTablesList(&names);
    std::vector<std::string> out;
    for (int32_t i = 0; i < names.Count(); ++i) out.push_back(U8(names.GetStrings(i)));
    return out;
  }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  WideString db_path_ = folder_.WidePath("package.vdb");
  WideString backup_path_ = folder_.WidePath("nightly.vlrb");
  TVLRDatabase database_;
};

TEST_F(DatabaseBackupTest, APlainBackupIsTheHeaderTheSectionAndTheFileItself) {
  // The header stores the time of the backup. A fixed clock makes those eight bytes predictable,
  // and 46012.75 has an exact binary form, so the test can compare for equality.
  TFakeClock clock(0, 46012.75);
  // The file name can be given narrow or wide. The tests fill one of the two and leave the other
  // empty; with both empty the call is refused.
  database_.Backup("", backup_path_);
  const Bytes file = DbBytes();
  const std::vector<std::string> tables = Tables();
  ASSERT_EQ(tables.size(), 2u);
  // Description size 0, then the names as ANSI lines, each ended.
  Bytes section;
  Put<int32_t>(section, 0);
  for (const std::string& name : tables) {
    section.insert(section.end(), name.begin(), name.end());
    section.push_back('\r');
    section.push_back('\n');
  }
  Bytes expected = {'V', 'L', 'R', 'B'};
  // No parameter was set in this test, so this block size and the mode 1 below are the component's
  // defaults.
  Put<int32_t>(expected, 102400);
  expected.push_back(0);  // no compression
  expected.push_back(1);  // mode
  // The crypto header takes bytes 10 to 277 and is there even without a cipher, so the fields
  // behind it keep their offsets in each form.
  expected.resize(expected.size() + 268, 0);  // no cipher: an empty crypto header
  Put<double>(expected, 46012.75);
  // From here the offsets are 286 for the file size, 294 for the table count, 298 for the
  // description size and 302 for the size of the section. Other tests read and damage these fields
  // by number.
  Put<int64_t>(expected, static_cast<int64_t>(file.size()));
  Put<int32_t>(expected, 2);
  Put<int32_t>(expected, 0);
  Put<int32_t>(expected, static_cast<int32_t>(section.size()));
  // 4 + 4 + 1 + 1 + 268 + 8 + 8 + 4 + 4 + 4 = 306, the fixed header length that the rest of these
  // tests count from.
  ASSERT_EQ(expected.size(), 306u);
  expected.insert(expected.end(), section.begin(), section.end());
  expected.insert(expected.end(), file.begin(), file.end());
  EXPECT_EQ(storage_test::ReadAll(folder_.Path("nightly.vlrb")), expected);
  // The whole listing is compared, so a temporary file left by the backup would fail the test.
  EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
}

// The first 278 bytes must be readable without the password, because they hold what is needed to
// check it. The last 28 bytes of the header and the section are enciphered, so the test deciphers
// both with the component's own parameters and compares the fields.
TEST_F(DatabaseBackupTest, ACipheredHeaderKeepsItsFirstBytesPlainAndNoSecretInTheClear) {
  TFakeClock clock(0, 46012.75);
  SetForm(database_, Forms()[6], 4096);
  // Two characters beyond ASCII show that sizes count bytes of UTF-16: ten code units make a
  // description of 20 bytes.
  const WideString description = u"Nightly \u00fc\u4e2d";
  database_.BackupParams().SetDescription(description);
  database_.Backup(U8(backup_path_), u"");
  const Bytes backup = storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  const Bytes file = DbBytes();
  ASSERT_GT(backup.size(), 306u);
  EXPECT_EQ(Bytes(backup.begin(), backup.begin() + 4), (Bytes{'V', 'L', 'R', 'B'}));
  EXPECT_EQ(At<int32_t>(backup, 4), 4096);
  EXPECT_EQ(backup[8], 1);
  EXPECT_EQ(backup[9], 6);
  // The crypto header starts at 10, so its fields at 260, 261 and 262 lie at 270, 271 and 272 of
  // the file.
  EXPECT_EQ(backup[270], craRijndael_256);
  EXPECT_EQ(backup[271], acmCFB8);
  EXPECT_EQ(backup[272], 1);
  TVLRCryptoInfo crypto;
  database_.BackupParams().CryptoParams().GetCryptoParams(crypto);
  TVLRCryptoHeader crypto_header;
  std::memcpy(&crypto_header, backup.data() + 10, sizeof(crypto_header));
  // Ties the stored header to the password: the same parameters that wrote it must accept it.
  EXPECT_TRUE(IsCryptoHeaderValid(crypto_header, crypto));
  // A copy of the enciphered end of the header. Offsets in it are those of the file less 278, so
  // the file size at 286 is found at 8 and the section size at 302 is found at 24.
  Bytes tail(backup.begin() + 278, backup.begin() + 306);
  DecryptBuffer(crypto, tail.data(), 28);
  EXPECT_EQ(At<double>(tail, 0), 46012.75);
  EXPECT_EQ(At<int64_t>(tail, 8), static_cast<int64_t>(file.size()));
  EXPECT_EQ(At<int32_t>(tail, 16), 2);
  EXPECT_EQ(At<int32_t>(tail, 20), static_cast<int32_t>(description.size() * 2));
  // The length of the section can be read only after the tail has been deciphered, so this order
  // can't be turned round.
  const int32_t information_size = At<int32_t>(tail, 24);
  Bytes section(backup.begin() + 306, backup.begin() + 306 + information_size);
  DecryptBuffer(crypto, section.data(), information_size);
  EXPECT_EQ(At<int32_t>(section, 0), static_cast<int32_t>(description.size() * 2));
  EXPECT_EQ(std::memcmp(section.data() + 4, description.data(), description.size() * 2), 0);
  const std::string secret = "backup secret";
  // std::search returns the end iterator when nothing is found, so equality here means that the
  // password's bytes appear nowhere in the file.
  EXPECT_EQ(std::search(backup.begin(), backup.end(), secret.begin(), secret.end()), backup.end());
}

TEST_F(DatabaseBackupTest, EveryDataFormRestoresTheFileByteForByte) {
  Fill(40000);
  const Bytes original = DbBytes();
  const std::vector<std::string> tables = Tables();
  for (const TForm& form : Forms()) {
    // Blocks of 4096 bytes split the file, which is over 40000 bytes, into at least ten pieces.
    // Blocks of 1 MiB are far larger than the size asked of Fill.
    for (const int32_t block_size : {4096, 1 << 20}) {
      SCOPED_TRACE(std::string(form.Name) + ", block " + std::to_string(block_size));
      SetForm(database_, form, block_size);
      database_.BackupParams().SetDescription(u"form test");
      std::vector<std::pair<TVLRDatabaseOperation, double>> calls;
      // The handler keeps a reference to calls, which lives for one pass of the loop only. That is
      // why it is taken off again at the end of the pass.
      database_.OnProgress = [&](TVLRDatabase&, double percent, TVLRDatabaseOperation operation, bool&) {
        calls.emplace_back(operation, percent);
      };
      ASSERT_NO_THROW(database_.Backup("", backup_path_));
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), std::make_pair(dbopBackup, 0.0));
      EXPECT_EQ(calls.back(), std::make_pair(dbopBackup, 100.0));
      // Pairs compare by operation first and then by percent. With one operation throughout,
      // sorted means that the progress never goes back.
      EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
      // Something else in the database file's place; the restore brings the
      // old bytes back.
      storage_test::WriteAll(DbPath(), Bytes(3000, 0x5A));
      // Drops the calls of the backup, so that the checks below see those of the restore alone.
      calls.clear();
      ASSERT_NO_THROW(database_.Restore(U8(backup_path_), u""));
      EXPECT_EQ(calls.front(), std::make_pair(dbopRestore, 0.0));
      EXPECT_EQ(calls.back(), std::make_pair(dbopRestore, 100.0));
      EXPECT_EQ(DbBytes(), original);
      TVLRWideStringList names(0, 16, 16);
      const TVLRBackupInfo info = database_.GetBackupInfo("", &names, backup_path_);
      EXPECT_EQ(info.Description, u"form test");
      EXPECT_EQ(info.FileSize, static_cast<int64_t>(original.size()));
      EXPECT_EQ(info.TableCount, 2);
      EXPECT_EQ(info.Encrypted, form.Cipher != craNone);
      // A raw key form must report a cipher but no password.
      EXPECT_EQ(info.EncryptedByPassword, form.Password != nullptr && form.Cipher != craNone);
      EXPECT_EQ(names.Count(), 2);
      // With no cipher there is nothing to check, and the answer must be true for those forms as
      // well.
      EXPECT_TRUE(database_.IsVelmorantBackupFileCryptoParamsValid("", backup_path_));
      EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
      database_.OnProgress = nullptr;
    }
  }
  // Lists the tables through the engine after the last restore, so the file is shown to be
  // readable as a database and not just equal in bytes.
  EXPECT_EQ(Tables(), tables);
}

TEST_F(DatabaseBackupTest, CompressedBlocksHoldBlockSizeBytesAndTheLastTheRest) {
  // More than 210000 bytes exceeds two blocks of 102400, which are 204800, so there are at least
  // three blocks and both a full and a last one are seen.
  Fill(210000);
  const auto size = static_cast<int64_t>(DbBytes().size());
  SetForm(database_, Forms()[3], 102400);
  database_.Backup("", backup_path_);
  const Bytes backup = storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  std::vector<int32_t> sizes;
  // Walks the chain of blocks. Each starts with its packed size and its unpacked size, four bytes
  // each, followed by the packed bytes, so the next block is 8 plus the packed size further on.
  for (size_t at = 306 + static_cast<size_t>(At<int32_t>(backup, 302)); at < backup.size();) {
    // Makes sure that both sizes lie within the file before At reads them, since At does not
    // check.
    ASSERT_LE(at + 8, backup.size());
    sizes.push_back(At<int32_t>(backup, at + 4));
    at += 8 + static_cast<size_t>(At<int32_t>(backup, at));
  }
  std::vector<int32_t> expected;
  // A file of 215000 bytes, for example, gives 102400, 102400 and 10200.
  for (int64_t left = size; left > 0; left -= 102400) {
    expected.push_back(static_cast<int32_t>(std::min<int64_t>(left, 102400)));
  }
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(sizes, expected);
}

// Asking for information with a wrong password is no error: the two flags come back, and the rest
// of the answer stays empty or 0. A restore with the same password raises.
TEST_F(DatabaseBackupTest, BackupInfoWithAWrongPasswordGivesTheFlagsOnly) {
  SetForm(database_, Forms()[1], 4096);
  database_.BackupParams().SetDescription(u"kept back");
  database_.Backup("", backup_path_);
  // Shows that the file passes with the right password, so the refusal further down can only come
  // from the changed one.
  EXPECT_TRUE(database_.IsVelmorantBackupFileCryptoParamsValid("", backup_path_));
  database_.BackupParams().CryptoParams().SetPassword("not the one");
  TVLRWideStringList names(0, 16, 16);
  TVLRBackupInfo info;
  ASSERT_NO_THROW(info = database_.GetBackupInfo("", &names, backup_path_));
  EXPECT_TRUE(info.Encrypted);
  EXPECT_TRUE(info.EncryptedByPassword);
  EXPECT_EQ(info.Description, u"");
  EXPECT_EQ(info.TableCount, 0);
  EXPECT_EQ(info.FileSize, 0);
  EXPECT_EQ(info.Date, 0);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_FALSE(database_.IsVelmorantBackupFileCryptoParamsValid("", backup_path_));
  const Bytes before = DbBytes();
  EXPECT_TRUE(EndsWith(Outcome([&] { database_.Restore("", backup_path_); }).Message,
                       "Error - invalid crypto parameters for the backup file"));
  EXPECT_EQ(DbBytes(), before);
}

TEST_F(DatabaseBackupTest, NamesFilesAndOpenComponentsThatAreRefused) {
  const std::string short_name = folder_.Path("short.vlrb");
  // One byte short of the 306-byte header but with the right magic, so the length alone makes it
  // invalid.
  Bytes short_file(305, 0);
  std::memcpy(short_file.data(), "VLRB", 4);
  storage_test::WriteAll(short_name, short_file);
  // Long enough for a header, so here only the magic is wrong.
  Bytes wrong_magic(400, 0);
  std::memcpy(wrong_magic.data(), "VLRA", 4);
  storage_test::WriteAll(folder_.Path("magic.vlrb"), wrong_magic);
  const WideString missing = folder_.WidePath("missing.vlrb");
  EXPECT_FALSE(database_.IsVelmorantBackupFile(short_name, u""));
  EXPECT_FALSE(database_.IsVelmorantBackupFile("", folder_.WidePath("magic.vlrb")));
  // The question is answered with false for a missing file too, whereas the restore and
  // information cases below raise for it.
  EXPECT_FALSE(database_.IsVelmorantBackupFile("", missing));
  EXPECT_FALSE(database_.IsVelmorantBackupFileCryptoParamsValid(short_name, u""));
  EXPECT_FALSE(database_.IsVelmorantBackupFileCryptoParamsValid("", folder_.WidePath("magic.vlrb")));
  const Bytes before = DbBytes();
  // A second component on the same file. One of the cases opens it and it stays open until the end
  // of the test.
  TVLRDatabase open_one;
  open_one.SetDatabaseName("open_one");
  open_one.SetDatabaseFileName(db_path_);
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    // The expected native error; 0 stands for an error of the framework, which has no such number.
    int32_t Code;
    const char* MessageEnd;
  };
  const std::vector<TCase> cases = {
      {"backup without a name", [&] { database_.Backup("", u""); }, 11745, "Error - backup file name is empty"},
      {"restore without a name", [&] { database_.Restore("", u""); }, 11746, "Error - backup file name is empty"},
      {"info without a name", [&] { database_.GetBackupInfo("", nullptr, u""); }, 11747,
       "Error - backup file name is empty"},
      {"restore of a missing file", [&] { database_.Restore("", missing); }, 0, "Error - backup file does not exists"},
      {"info of a missing file", [&] { database_.GetBackupInfo("", nullptr, missing); }, 0,
       "Error - backup file does not exists"},
      {"restore of 305 bytes", [&] { database_.Restore(short_name, u""); }, 0, "Error - invalid backup file"},
      {"info of 305 bytes", [&] { database_.GetBackupInfo(short_name, nullptr, u""); }, 0,
       "Error - invalid backup file"},
      {"restore of a wrong magic", [&] { database_.Restore("", folder_.WidePath("magic.vlrb")); }, 0,
       "Error - invalid backup file"},
      {"backup of an open component",
       [&] {
         // Opened here and not closed, because the next two cases need it open: a restore into
         // this component, and one over a database that another component holds. Those cases must
         // stay behind this one.
         open_one.Open();
         open_one.Backup("", backup_path_);
       },
       0, "Cannot perform this operation on an open database 4"},
      {"restore into an open component", [&] { open_one.Restore("", backup_path_); }, 0,
       "Cannot perform this operation on an open database 4"},
      {"restore over a database another component holds open", [&] { database_.Restore("", backup_path_); },
       20678, ": Device or resource busy"},
      {"backup onto the database file", [&] { database_.Backup("", db_path_); }, 20679,
       "' is the database file itself"},
      {"backup onto another spelling of it", [&] { database_.Backup(folder_.Path(".") + "/./package.vdb", u""); },
       20679, "' is the database file itself"},
  };
  // A valid backup has to exist before the loop, so that the restores onto an open database are
  // refused for being open and not for a missing or bad file.
  database_.Backup("", backup_path_);
  // A second name for the same file, which a comparison of paths would not notice. It is made
  // before the listing is taken, so the listing contains it.
  std::filesystem::create_hard_link(DbPath(), folder_.Path("linked.vdb"));
  const std::vector<std::string> files = FolderNames(folder_.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome outcome = Outcome(c.Body);
    EXPECT_TRUE(outcome.Raised);
    EXPECT_EQ(outcome.Code, c.Code);
    EXPECT_TRUE(EndsWith(outcome.Message, c.MessageEnd)) << outcome.Message;
    // A refused call must neither create a file nor remove one.
    EXPECT_EQ(FolderNames(folder_.Path()), files);
  }
  EXPECT_EQ(Outcome([&] { database_.Backup("", folder_.WidePath("linked.vdb")); }).Code, 20679);
  open_one.Close();
  EXPECT_EQ(DbBytes(), before);
}

// A backup of each form, then a damage; the restore refuses it with its
// code or text and the database file stays as it was.
TEST_F(DatabaseBackupTest, DamagedAndCutBackupsAreRefusedWithTheDatabaseUntouched) {
  Fill(30000);
  const Bytes before = DbBytes();
  // Each case starts from a new backup of the current database. This works because the case before
  // must have left the database as it was.
  auto make = [&](const TForm& form, int32_t block_size) {
    SetForm(database_, form, block_size);
    database_.Backup("", backup_path_);
    return storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  };
  auto set32 = [](Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  // Reads the size of the section from the header, so it gives the start of the data only for
  // forms without a cipher; with one, that field is enciphered.
  auto data_at = [](const Bytes& b) { return 306 + static_cast<size_t>(At<int32_t>(b, 302)); };
  struct TCase {
    const char* Name;
    int Form;  // index in Forms()
    std::function<void(Bytes&)> Damage;
    int32_t Code;
    const char* MessageEnd;  // of a framework error (Code 0)
  };
  // Damage goes to fixed offsets: 4 for the block size, 8 for the compression, 286 for the file
  // size and 302 for the section size. Values sit just past a limit where they can: 4097 claimed
  // bytes in a block of 4096. Writing 0x10, 0, 0 at 286 turns the low three bytes of the file size
  // into 16, less than the first block unpacks to. A Code of 0 with a null MessageEnd marks damage
  // that must still restore.
  const std::vector<TCase> cases = {
      {"cut inside the header", 0, [](Bytes& b) { b.resize(200); }, 0, "Error - invalid backup file"},
      {"plain data one byte short", 0, [](Bytes& b) { b.pop_back(); }, 0, "Error - invalid backup file"},
      {"plain data one byte long", 0, [](Bytes& b) { b.push_back(0); }, 0, "Error - invalid backup file"},
      {"plain data cut in the section", 0, [&](Bytes& b) { b.resize(310); }, 0, "Error - invalid backup file"},
      {"information size beyond the file", 0, [&](Bytes& b) { set32(b, 302, 0x7FFFFFF0); }, 0,
       "Error - invalid backup file"},
      {"negative information size", 0, [&](Bytes& b) { set32(b, 302, -8); }, 0, "Error - invalid backup file"},
      {"negative database size", 3, [&](Bytes& b) { std::memset(b.data() + 286, 0xFF, 8); }, 0,
       "Error - invalid backup file"},
      {"unknown compression", 3, [](Bytes& b) { b[8] = 7; }, 0, "Error - invalid backup file"},
      {"plain block size 0", 0, [&](Bytes& b) { set32(b, 4, 0); }, 10419, nullptr},
      {"cipher-only block size 0", 1, [&](Bytes& b) { set32(b, 4, 0); }, 11373, nullptr},
      {"compressed block size -1", 3, [&](Bytes& b) { set32(b, 4, -1); }, 11373, nullptr},
      {"compressed, the last block cut", 3, [](Bytes& b) { b.pop_back(); }, 11367, nullptr},
      {"compressed, cut inside a block header", 3, [&](Bytes& b) { b.resize(data_at(b) + 5); }, 11366, nullptr},
      {"compressed, the last block missing whole", 3,
       [&](Bytes& b) {
         // Follows the chain to find where the last block starts and cuts the file there. The
         // blocks that remain are all whole, so only the file size in the header can show that
         // data is missing.
         size_t at = data_at(b), last = at;
         while (at < b.size()) {
           last = at;
           at += 8 + static_cast<size_t>(At<int32_t>(b, at));
         }
         b.resize(last);
       },
       0, "Error - invalid backup file"},
      {"compressed, a block claims more than the block size", 3,
       [&](Bytes& b) { set32(b, data_at(b) + 4, 4097); }, 11370, nullptr},
      {"compressed, a block claims fewer bytes", 3, [&](Bytes& b) { set32(b, data_at(b) + 4, 100); }, 11370,
       nullptr},
      {"compressed, a block of damaged bytes", 3, [&](Bytes& b) { std::memset(b.data() + data_at(b) + 8, 0x33, 16); },
       11370, nullptr},
      {"compressed, a database size below the data", 4, [&](Bytes& b) { b[286] = 0x10; b[287] = 0; b[288] = 0; },
       11370, nullptr},
      {"a compressed block size of 2 GiB", 3, [&](Bytes& b) { set32(b, 4, 0x7FFFFFFF); }, 0, nullptr},
      {"a plain block size of 2 GiB", 0, [&](Bytes& b) { set32(b, 4, 0x7FFFFFFF); }, 0, nullptr},
      {"a damaged crypto header", 1, [](Bytes& b) { b[20] ^= 1; }, 0,
       "Error - invalid crypto parameters for the backup file"},
      // The parameters as set pass; the cipher the header names would
      // decipher the rest.
      {"the header names another cipher", 1, [](Bytes& b) { b[270] = craRijndael_256; }, 0,
       "Error - invalid crypto parameters for the backup file"},
      {"the header names no known cipher", 1, [](Bytes& b) { b[270] = 200; }, 0,
       "Error - invalid crypto parameters for the backup file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes backup = make(Forms()[c.Form], 4096);
    c.Damage(backup);
    storage_test::WriteAll(folder_.Path("nightly.vlrb"), backup);
    const TOutcome outcome = Outcome([&] { database_.Restore("", backup_path_); });
    // These are the cases that only raise the block size to 0x7FFFFFFF. They are expected to
    // succeed, and the comparison below then checks the restored bytes.
    if (c.Code == 0 && c.MessageEnd == nullptr) {
      // Legal damage: the same bytes in other pieces restore whole.
      EXPECT_FALSE(outcome.Raised) << outcome.Message;
    } else {
      EXPECT_TRUE(outcome.Raised);
      EXPECT_EQ(outcome.Code, c.Code) << outcome.Message;
      if (c.MessageEnd != nullptr) {
        EXPECT_TRUE(EndsWith(outcome.Message, c.MessageEnd)) << outcome.Message;
      }
    }
    // Holds for both outcomes: a refused restore changed nothing, and a successful one brought the
    // same bytes back.
    EXPECT_EQ(DbBytes(), before);
    EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
  }
  // A header naming no known cipher is no valid one, and says only that.
  Bytes unknown = make(Forms()[1], 4096);
  unknown[270] = 200;
  storage_test::WriteAll(folder_.Path("nightly.vlrb"), unknown);
  EXPECT_FALSE(database_.IsVelmorantBackupFileCryptoParamsValid("", backup_path_));
  TVLRBackupInfo info;
  ASSERT_NO_THROW(info = database_.GetBackupInfo("", nullptr, backup_path_));
  // Same answer as for a wrong password: the file is reported as encrypted, and the other fields
  // stay at their defaults.
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.FileSize, 0);
  // Without an algorithm of their own, the parameters pass no ciphered
  // header.
  make(Forms()[1], 4096);
  // Only the algorithm is taken away; the password stays set. A ciphered backup must not be
  // restored on the strength of what its own header names.
  database_.BackupParams().CryptoParams().SetCryptoAlgorithm(craNone);
  EXPECT_TRUE(EndsWith(Outcome([&] { database_.Restore("", backup_path_); }).Message,
                       "Error - invalid crypto parameters for the backup file"));
  EXPECT_EQ(DbBytes(), before);
}

// An abort asked for by the handler is not an error: the call returns without raising, and the
// file it was about to replace keeps its old bytes.
TEST_F(DatabaseBackupTest, AnAbortKeepsTheOldFilesAndLeavesNothingBeside) {
  Fill(30000);
  const Bytes before = DbBytes();
  for (const TForm& form : Forms()) {
    SCOPED_TRACE(form.Name);
    SetForm(database_, form, 4096);
    const Bytes old_backup(700, 0x11);
    storage_test::WriteAll(folder_.Path("nightly.vlrb"), old_backup);
    int calls = 0;
    // Sets abort on the second call only, so the operation has already begun when it is stopped.
    // Later calls would set it to false again.
    database_.OnProgress = [&](TVLRDatabase&, double, TVLRDatabaseOperation, bool& abort) { abort = ++calls == 2; };
    EXPECT_FALSE(Outcome([&] { database_.Backup("", backup_path_); }).Raised);
    EXPECT_EQ(storage_test::ReadAll(folder_.Path("nightly.vlrb")), old_backup);
    EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
    database_.OnProgress = nullptr;
    // With the handler gone the same backup runs to its end and gives the restore below a file to
    // work from.
    database_.Backup("", backup_path_);
    storage_test::WriteAll(DbPath(), Bytes(5000, 0x22));
    // Without this the counter would already be at 2 or more, and the restore would never be told
    // to stop.
    calls = 0;
    database_.OnProgress = [&](TVLRDatabase&, double, TVLRDatabaseOperation, bool& abort) { abort = ++calls == 2; };
    EXPECT_FALSE(Outcome([&] { database_.Restore("", backup_path_); }).Raised);
    EXPECT_EQ(DbBytes(), Bytes(5000, 0x22));
    EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
    database_.OnProgress = nullptr;
    // Also puts the real database back, which the next form needs as the source of its backup.
    database_.Restore("", backup_path_);
    EXPECT_EQ(DbBytes(), before);
  }
}

// Every write of a backup and a restore fails once (and once torn): the
// operation fails, the file it would replace is as it was, nothing is left
// beside it, and a run without faults then succeeds.
TEST_F(DatabaseBackupTest, AFailedWriteAtAnyPointLeavesTheReplacedFileWhole) {
  Fill(20000);
  SetForm(database_, Forms()[6], 4096);
  database_.Backup("", backup_path_);
  const Bytes old_backup(900, 0x44);
  const Bytes database = DbBytes();
  // One operation to be tested: Replaced is the file it overwrites, Old what that file must still
  // hold after a failure, and Prepare puts the files into their state before the run.
  struct TRun {
    const char* Name;
    std::function<void()> Body;
    std::string Replaced;
    Bytes Old;
    std::function<void()> Prepare;
  };
  // Kept in memory because the backup run overwrites the file on disk; the restore run writes this
  // copy back before each attempt.
  const Bytes backup = storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  const std::vector<TRun> runs = {
      {"backup", [&] { database_.Backup("", backup_path_); }, folder_.Path("nightly.vlrb"), old_backup,
       [&] { storage_test::WriteAll(folder_.Path("nightly.vlrb"), old_backup); }},
      {"restore", [&] { database_.Restore("", backup_path_); }, DbPath(), Bytes(4096, 0x55),
       [&] {
         storage_test::WriteAll(folder_.Path("nightly.vlrb"), backup);
         storage_test::WriteAll(DbPath(), Bytes(4096, 0x55));
       }},
  };
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Name);
    run.Prepare();
    const std::vector<std::string> files = FolderNames(folder_.Path());
    int64_t writes = 0;
    {
      // With no fault armed, the scope only counts. The number of writes in a clean run is then
      // the range of the loop below.
      TFileFaultScope count;
      run.Body();
      writes = count.Count(TFileOperation::Write);
    }
    ASSERT_GT(writes, 2);
    for (int64_t k = 1; k <= writes + 1; ++k) {
      for (const int64_t torn : {int64_t{-1}, int64_t{3}}) {
        SCOPED_TRACE("write " + std::to_string(k) + (torn >= 0 ? ", torn" : ""));
        // Done outside the fault scope, so the faults meet the operation under test and not its
        // preparation.
        run.Prepare();
        TOutcome outcome;
        {
          // writes + 1: the flush of the replace fails instead.
          TFileFaultScope faults;
          // The first writes rounds fail write number k, counted from 1 within this scope. In the
          // extra round all writes succeed and the first flush fails.
          faults.Arm(k <= writes ? TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn}
                                 : TFileFault{TFileOperation::Flush, 1, 1, EIO, -1});
          outcome = Outcome(run.Body);
        }
        EXPECT_TRUE(outcome.Raised);
        EXPECT_EQ(storage_test::ReadAll(run.Replaced), run.Old);
        EXPECT_EQ(FolderNames(folder_.Path()), files);
      }
    }
    // A run without faults after all the failures shows that none of them left the component
    // unable to work.
    run.Prepare();
    ASSERT_NO_THROW(run.Body());
  }
  // The restore is the last run and ends without a fault, so the file must again hold the original
  // database.
  EXPECT_EQ(DbBytes(), database);
}

// A restore of each data form (plain, enciphered pieces, compressed blocks,
// compressed and enciphered) with each write failed in turn, whole or torn,
// and with each read of the backup failed in turn: it raises, the database
// file is byte for byte as it was and nothing lies beside it; a restore
// without faults then gives the backed-up file.
TEST_F(DatabaseBackupTest, ARestoreOfEachDataFormFailsWholeAtAnyWriteOrRead) {
  Fill(12000);
  const Bytes database = DbBytes();
  const Bytes old(4096, 0x55);
  // One form for each way the data can be laid out, by its index in Forms().
  for (const size_t form : {size_t{0}, size_t{1}, size_t{3}, size_t{6}}) {
    SCOPED_TRACE(Forms()[form].Name);
    SetForm(database_, Forms()[form], 4096);
    database_.Backup("", backup_path_);
    storage_test::WriteAll(DbPath(), old);
    const std::vector<std::string> files = FolderNames(folder_.Path());
    int64_t writes = 0;
    int64_t reads = 0;
    {
      // Counts the writes and reads of one clean restore, which set how many faults this form is
      // tried with. The form's own count is needed because the forms differ in how they store the
      // data.
      TFileFaultScope count;
      database_.Restore("", backup_path_);
      writes = count.Count(TFileOperation::Write);
      reads = count.Count(TFileOperation::Read);
    }
    // Checks that the counted run really was a full restore; after a partial one the counts would
    // miss later points of failure.
    ASSERT_EQ(DbBytes(), database);
    ASSERT_GT(writes, 0);
    ASSERT_GT(reads, 0);
    std::vector<TFileFault> faults;
    for (int64_t k = 1; k <= writes; ++k) {
      // Each write fails twice: once outright, with -1, and once torn, with 3 as the short byte
      // count.
      faults.push_back(TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, -1});
      faults.push_back(TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, 3});
    }
    for (int64_t k = 1; k <= reads; ++k) faults.push_back(TFileFault{TFileOperation::Read, static_cast<int32_t>(k)});
    for (const TFileFault& fault : faults) {
      SCOPED_TRACE((fault.Operation == TFileOperation::Write ? "write " : "read ") + std::to_string(fault.Nth) +
                   (fault.ShortBytes >= 0 ? ", torn" : ""));
      // Puts the old bytes back before each fault, so that one failed attempt can't affect the
      // check of the next.
      storage_test::WriteAll(DbPath(), old);
      TOutcome outcome;
      {
        TFileFaultScope scope;
        scope.Arm(fault);
        outcome = Outcome([&] { database_.Restore("", backup_path_); });
      }
      EXPECT_TRUE(outcome.Raised);
      EXPECT_EQ(DbBytes(), old);
      EXPECT_EQ(FolderNames(folder_.Path()), files);
    }
    // The clean restore does two jobs: it proves that the failures had no lasting effect, and it
    // leaves the real database in place for the next form to back up.
    storage_test::WriteAll(DbPath(), old);
    database_.Restore("", backup_path_);
    EXPECT_EQ(DbBytes(), database);
  }
}

TEST_F(DatabaseBackupTest, NamesBeyondAnsiAreStoredAsUnicodeText) {
  // Holds a Chinese character beside the umlaut, so the list of names has to leave the ANSI form.
  const WideString name = u"Tabelle_\u00fc\u4e2d";
  database_.Open();
  {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    components_test::DataTableDefs(fields, indexes);
    // The cursor lives in the inner scope so that it is gone before the database is closed.
    std::unique_ptr<TVLRCursor> cursor = Local(database_).CreateCursor(name, false);
    cursor->CreateTable(&fields, &indexes, &constraints);
  }
  database_.Close();
  database_.BackupParams().SetDescription(u"ab");
  database_.Backup("", backup_path_);
  const Bytes backup = storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  const int32_t information_size = At<int32_t>(backup, 302);
  TVLRWideStringList names(0, 16, 16);
  database_.GetTablesList(&names);
  // Description, then FF FE and the names joined by CR LF, no final one.
  Bytes expected;
  Put<int32_t>(expected, 4);
  for (const char16_t c : std::u16string(u"ab")) Put<char16_t>(expected, c);
  expected.push_back(0xFF);
  expected.push_back(0xFE);
  // Here CR LF stands only between names, so three tables give two separators. In the ANSI form
  // each name is followed by one, the last included.
  for (int32_t i = 0; i < names.Count(); ++i) {
    if (i > 0) {
      Put<char16_t>(expected, u'\r');
      Put<char16_t>(expected, u'\n');
    }
    for (const char16_t c : names.GetStrings(i)) Put<char16_t>(expected, c);
  }
  EXPECT_EQ(Bytes(backup.begin() + 306, backup.begin() + 306 + information_size), expected);
  TVLRWideStringList read(0, 16, 16);
  const TVLRBackupInfo info = database_.GetBackupInfo("", &read, backup_path_);
  // The two tables of the container and the one created above.
  EXPECT_EQ(info.TableCount, 3);
  ASSERT_EQ(read.Count(), 3);
  // Compares the joined text, so both the order of the names and the characters beyond ANSI must
  // survive.
  EXPECT_EQ(read.Text(), names.Text());
}

// The database here follows 7000 bytes of program in one file. Backup and restore must treat that
// file as a whole, so the program's bytes come back along with the tables.
TEST_F(DatabaseBackupTest, ADatabaseAppendedToAProgramBacksUpAndRestoresWhole) {
  storage_test::WriteAll(folder_.Path("player.bin"), storage_test::ProgramBytes(7000));
  database_.SetExclusive(true);
  database_.MakeExeDatabase(folder_.WidePath("player.bin"), folder_.WidePath("player.exe"));
  TVLRDatabase program;
  program.SetDatabaseName("in_program");
  program.SetDatabaseFileName(folder_.WidePath("player.exe"));
  const Bytes before = storage_test::ReadAll(folder_.Path("player.exe"));
  SetForm(program, Forms()[6], 4096);
  program.Backup("", backup_path_);
  // Leaves neither program nor database in the file, so all that is compared below comes from the
  // backup.
  storage_test::WriteAll(folder_.Path("player.exe"), Bytes(100, 1));
  program.Restore("", backup_path_);
  EXPECT_EQ(storage_test::ReadAll(folder_.Path("player.exe")), before);
  TVLRWideStringList names(0, 16, 16);
  program.GetTablesList(&names);
  // The restored file still opens as a database behind the program's bytes.
  EXPECT_EQ(names.Count(), 2);
}

// The header's database size is what the backup copies, whatever the file
// does meanwhile: bytes added later stay out, bytes gone fail the backup.
TEST_F(DatabaseBackupTest, ABackupCopiesTheSizeItsHeaderNames) {
  const Bytes original = DbBytes();
  for (const TForm& form : {Forms()[0], Forms()[6]}) {
    SCOPED_TRACE(form.Name);
    SetForm(database_, form, 4096);
    bool changed = false;
    database_.OnProgress = [&](TVLRDatabase&, double, TVLRDatabaseOperation, bool&) {
      // The file is changed once, on the first progress call, which comes while the backup is
      // already running.
      if (changed) return;
      changed = true;
      // The original bytes stay in front and 5000 are added behind, so a backup that copied up to
      // the current end would restore a longer file.
      Bytes longer = original;
      longer.resize(original.size() + 5000, 0x77);
      storage_test::WriteAll(DbPath(), longer);
    };
    database_.Backup("", backup_path_);
    database_.OnProgress = nullptr;
    // Replaces the lengthened file, so that the comparison below can only pass through what the
    // backup holds.
    storage_test::WriteAll(DbPath(), Bytes(10, 0));
    database_.Restore("", backup_path_);
    EXPECT_EQ(DbBytes(), original);
  }
  storage_test::WriteAll(folder_.Path("nightly.vlrb"), Bytes(50, 0x66));
  SetForm(database_, Forms()[0], 4096);
  database_.OnProgress = [&](TVLRDatabase&, double, TVLRDatabaseOperation, bool&) {
    // Cuts the database to 4096 bytes during the backup, so the copy can't reach the size it
    // started with. Repeating it on later calls changes nothing.
    std::filesystem::resize_file(DbPath(), 4096);
  };
  EXPECT_EQ(Outcome([&] { database_.Backup("", backup_path_); }).Code, 10146);
  database_.OnProgress = nullptr;
  // The 50 bytes that stood under the backup's name must survive, since the failed backup may not
  // replace them.
  EXPECT_EQ(storage_test::ReadAll(folder_.Path("nightly.vlrb")), Bytes(50, 0x66));
  EXPECT_EQ(FolderNames(folder_.Path()), (std::vector<std::string>{"nightly.vlrb", "package.vdb"}));
}

TEST_F(DatabaseBackupTest, AnInformationSectionThatContradictsItselfIsRefused) {
  database_.BackupParams().SetDescription(u"four");
  database_.Backup("", backup_path_);
  const Bytes good = storage_test::ReadAll(folder_.Path("nightly.vlrb"));
  struct TCase {
    const char* Name;
    // Replaces the first four bytes of the section. The true value is 8, for the four characters
    // of "four" in UTF-16.
    int32_t DescriptionBytes;
  };
  // Each value breaks another rule: 7 can't be a whole number of two-byte characters, -2 is no
  // length, and 100000 runs past the end of the section.
  for (const TCase& c : {TCase{"odd", 7}, TCase{"negative", -2}, TCase{"beyond the section", 100000}}) {
    SCOPED_TRACE(c.Name);
    Bytes damaged = good;
    // The patch can be written directly because this backup has no cipher. The description size in
    // the header, at 298, keeps its correct value.
    std::memcpy(damaged.data() + 306, &c.DescriptionBytes, 4);
    storage_test::WriteAll(folder_.Path("nightly.vlrb"), damaged);
    EXPECT_TRUE(EndsWith(Outcome([&] { database_.GetBackupInfo("", nullptr, backup_path_); }).Message,
                         "Error - invalid backup file"));
  }
}

}  // namespace vlr_database_backup_test
}  // namespace vlr
