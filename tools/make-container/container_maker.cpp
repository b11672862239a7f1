/*
 * Builds a container database out of a folder of files, with an optional configuration, splash
 * image and icon. MakeContainer first checks the entries and the configuration, then creates the
 * tables and writes the rows in a ".part" file, and puts that file in the container's place only
 * once the database is closed. The helpers report problems by throwing; MakeContainer turns these
 * into a returned message, where an empty text means success. Separately, WrapContainerPassword
 * encrypts a password with the inner key.
 */
#include "tools/make-container/container_maker.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "container-config/key_chain.h"
#include "container-config/string_cipher.h"
#include "container-config/tolbeck_config.h"
#include "dbengine/components/vlr_blob_stream.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/win/contained_path.h"
#include "platform/win/file_handle.h"
#include "player/container_password.h"

namespace container_maker {

// Size of both name columns, ID in tblData and SettingName in tblSetting.
constexpr int32_t kIDSize = 255;

// Id is the name inside the container, relative and with backslashes; Path is the file on disk
// that its bytes come from.
struct TEntry {
  WideString Id;
  WideString Path;
};

// Callers give a real size only for strings and 0 for the other types. The compression has an
// effect on blobs and memos alone, where choosing none also sets the mode to 0.
void AddField(vlr::TVLRFieldDefs& fields, WideStringView name, vlr::TVLRAdvancedFieldType type, int32_t size,
              vlr::TVLRCompressionAlgorithm compression) {
  vlr::TVLRFieldDef& field = *fields.AddCreated();
  field.SetName(name);
  field.SetFieldDefDataType(type, size);
  if (type == vlr::aftBlob || type == vlr::aftMemo) {
    field.SetBLOBCompressionAlgorithm(compression);
    field.SetBLOBCompressionMode(compression == vlr::acaNone ? 0 : 6);
  }
}

// Needs an open database, and works on the cursors of its local session; any other kind of session
// ends the run.
void CreateTables(vlr::TVLRDatabase& database, const TContainerRequest& request) {
  auto* session = dynamic_cast<vlr::TVLRLocalSession*>(database.Handle());
  if (session == nullptr) throw Exception(u"The database has no local session");
  {
    vlr::TVLRFieldDefs fields;
    vlr::TVLRIndexDefs indexes;
    vlr::TVLRConstraintDefs constraints;
    AddField(fields, u"ID", vlr::aftString, kIDSize, request.Compression);
    AddField(fields, u"Val", vlr::aftBlob, 0, request.Compression);
    // WriteRows tests the same switch before it sets Flags, and the two must agree, or it would
    // ask for a column the table does not have.
    if (!request.TwoColumn) {
      AddField(fields, u"Flags", vlr::aftInteger, 0, request.Compression);
      vlr::TVLRVariant zero;
      zero.SetAsInteger(0);
      // Definition 2 is Flags, the third field added; inserting a field before it would give the
      // default to the wrong column.
      fields.GetDef(2)->DefaultValue().Assign(&zero, true);
    }
    auto index = std::make_unique<vlr::TVLRIndexDef>();
    index->SetName(u"idx");
    // Two IDs differing only in case would collide here, which is why CheckEntryNames refuses them
    // before any row is written.
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(u"ID");
    index->GetIndexColumn(0).SetCaseInsensitive(true);
    indexes.Add(std::move(index));
    session->CreateCursor(u"tblData", false)->CreateTable(&fields, &indexes, &constraints);
  }
  // tblSetting gets no index. Setting takes text and SettingBlob takes file contents, and a row
  // written here fills one of them at most.
  vlr::TVLRFieldDefs fields;
  vlr::TVLRIndexDefs indexes;
  vlr::TVLRConstraintDefs constraints;
  AddField(fields, u"SettingName", vlr::aftString, kIDSize, request.Compression);
  AddField(fields, u"Setting", vlr::aftMemo, 0, request.Compression);
  AddField(fields, u"SettingBlob", vlr::aftBlob, 0, request.Compression);
  session->CreateCursor(u"tblSetting", false)->CreateTable(&fields, &indexes, &constraints);
}

// The IDs are stored as Windows-1252 text under "idx", which tells names
// apart without regard to case: a name the code page cannot hold would be
// stored as another ("?" in place of each character it lacks), and two
// names the index finds equal would make one entry serve for the other.
void CheckEntryNames(const std::vector<TEntry>& entries) {
  std::map<std::string, WideString> seen;  // collation key without case -> ID
  for (const TEntry& entry : entries) {
    // Converting there and back shows any loss: a Greek omega would return as "?", so the name
    // differs and is refused.
    const AnsiString stored = WideToAnsi(entry.Id);
    if (AnsiToWide(stored) != entry.Id) {
      throw Exception(u"The name \"" + entry.Id + u"\" holds characters Windows-1252 cannot hold; it would be stored as \"" +
                      AnsiToWide(stored) + u"\"");
    }
    // emplace keeps an existing entry, so on a clash it points to the earlier name. With "A.swf"
    // and "a.swf" the message can name both.
    const auto [it, added] = seen.emplace(LocaleSortKeyWide(entry.Id, false), entry.Id);
    if (!added) {
      throw Exception(u"The names \"" + it->second + u"\" and \"" + entry.Id +
                      u"\" are one entry to the container's index, which does not tell letter case apart");
    }
  }
}

// Every regular file below the folder, sorted by ID; links, refused names
// and names the index cannot tell apart end the run.
std::vector<TEntry> CollectEntries(const WideString& folder) {
  namespace fs = std::filesystem;
  const fs::path root(WideToUtf8(folder));
  // symlink_status looks at the link itself, so a link leading to a folder is refused as the root
  // too.
  if (!fs::is_directory(fs::symlink_status(root))) throw Exception(u"Not a folder: " + folder);
  std::vector<TEntry> entries;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const fs::file_status status = it->symlink_status();
    // Lexically: a link's name, not where it leads.
    const WideString relative = Utf8ToWide(it->path().lexically_relative(root).generic_string());
    if (fs::is_symlink(status)) throw Exception(u"Links are refused: " + relative);
    // Folders only appear as part of their files' names; an empty folder leaves no trace in the
    // container.
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) throw Exception(u"Not a regular file: " + relative);
    WideString id = relative;
    // generic_string separates with slashes, while the container's IDs use backslashes:
    // "sub/a.swf" becomes "sub\a.swf".
    std::replace(id.begin(), id.end(), u'/', u'\\');
    WideString resolved;
    // Only the yes or no matters here; the resolved path is not used further.
    if (!ResolveContainedPath(folder, id, resolved)) throw Exception(u"Refused name: " + relative);
    entries.push_back({id, Utf8ToWide(it->path().string())});
  }
  // The file system lists files in no fixed order, and sorting makes the order of the rows
  // repeatable.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Id < b.Id; });
  CheckEntryNames(entries);
  return entries;
}

// Parsing serves only as a check: any code but kReadOk ends the run, and otherwise the text is
// returned as it was read, not as the parser would write it.
WideString ReadConfigText(const WideString& file) {
  std::ifstream in(WideToUtf8(file), std::ios::binary);
  if (!in) throw Exception(u"Cannot read " + file);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const WideString text = Utf8ToWide(bytes);
  TTolbeckConfig config;
  const int32_t code = config.ReadFromXMLString(text);
  if (code != TTolbeckConfig::kReadOk) {
    throw Exception(u"The configuration does not read cleanly (" + Utf8ToWide(std::to_string(code)) + u"): " + file);
  }
  return text;
}

// The table must already be in an insert, and the blob stream has to end before the row is posted;
// it does so when this function returns.
void CopyFileInto(vlr::TVLRTable& table, WideStringView field, const WideString& file) {
  TFileStream source(file, fmOpenRead | fmShareDenyWrite);
  vlr::TVLRBlobStream blob(table.FieldByName(field), bmWrite);
  // An empty file copies nothing, but the blob field is still opened for writing.
  if (source.GetSize() > 0) blob.CopyFrom(source, source.GetSize());
}

// The tables are reached through the alias, so the database has to be open under that name while
// this runs.
void WriteRows(AnsiStringView alias, const TContainerRequest& request, const std::vector<TEntry>& entries,
               const WideString& config_text) {
  vlr::TVLRTable data;
  data.SetDatabaseName(alias);
  data.SetTableName(u"tblData");
  data.Open();
  for (const TEntry& entry : entries) {
    data.Insert();
    data.FieldByName(u"ID").SetAsString(entry.Id);
    if (!request.TwoColumn) data.FieldByName(u"Flags").SetAsInteger(0);
    CopyFileInto(data, u"Val", entry.Path);
    data.Post();
  }
  data.Close();
  vlr::TVLRTable settings;
  settings.SetDatabaseName(alias);
  settings.SetTableName(u"tblSetting");
  settings.Open();
  if (!request.ConfigFile.empty()) {
    settings.Insert();
    settings.FieldByName(u"SettingName").SetAsString(u"XML");
    settings.FieldByName(u"Setting").SetAsString(config_text);
    settings.Post();
  }
  // Both images are optional, and an empty path writes no row. The pairs point into request, so
  // the names are not copied.
  for (const auto& [name, file] : {std::pair<const char16_t*, const WideString*>{u"SplashImage", &request.SplashFile},
                                   {u"IconImage", &request.IconFile}}) {
    if (file->empty()) continue;
    settings.Insert();
    settings.FieldByName(u"SettingName").SetAsString(name);
    CopyFileInto(settings, u"SettingBlob", *file);
    settings.Post();
  }
  // This row has a name but no content; its presence alone is the mark.
  if (request.Deployed) {
    settings.Insert();
    settings.FieldByName(u"SettingName").SetAsString(u"deployed");
    settings.Post();
  }
  settings.Close();
}

}  // namespace container_maker

// Exceptions derived from std::exception do not leave this function; they come back as text.
WideString MakeContainer(const TContainerRequest& request) {
  using namespace container_maker;
  // The counter is atomic, so calls on several threads also get different aliases, starting with
  // makecontainer1.
  static std::atomic<int> made{0};
  // An alias of its own, so that a maker never meets a container the
  // same process holds open.
  const AnsiString alias = "makecontainer" + std::to_string(++made);
  // The work file lies beside the target, so an existing container stays as it is until the new
  // one is complete.
  const WideString part = request.Container + u".part";
  WideString failure;
  try {
    // Entries and configuration are read before anything is written, so bad input ends the run
    // before a database is created.
    const std::vector<TEntry> entries = CollectEntries(request.Folder);
    const WideString config_text = request.ConfigFile.empty() ? WideString() : ReadConfigText(request.ConfigFile);
    // Clears what an interrupted run may have left under this name.
    DeleteFile(part);
    {
      // The inner block ends the database object before the file is moved, so it no longer holds
      // the file.
      vlr::TVLRDatabase database;
      database.SetDatabaseFileName(part);
      database.Close();
      database.SetDatabaseName(alias);
      // Must come before CreateDatabase, so that the new file is created with these settings.
      SetContainerCrypto(database.CryptoParams());
      database.SetExclusive(true);
      database.CreateDatabase();
      database.Open();
      CreateTables(database, request);
      WriteRows(alias, request, entries, config_text);
      database.Close();
    }
    const int error = ReplaceFile(request.Container, part);
    // Throwing here leads to the same clean-up as a failure while writing.
    if (error != 0) throw Exception(u"Cannot put the container in place: " + SysErrorMessage(error));
  } catch (const std::exception& e) {
    failure = ExceptionMessage(e);
    // An empty message would read as success to the caller, so a failure without text gets one.
    if (failure.empty()) failure = u"failed";
    // By now the database object is gone through unwinding, and the unfinished file can be
    // removed.
    DeleteFile(part);
  }
  return failure;
}

WideString WrapContainerPassword(WideStringView password) {
  WideString inner = GetInnerKey(KeyChainSettings().InnerKeyText);
  // Declared after inner and therefore destroyed before it, so the key is wiped while the string
  // still exists, also when the encryption throws.
  TWipeOnExit wipe(inner);
  return AnsiToWide(EncryptBlowfish(password, inner));
}
