/*
 * Builds container-shaped databases for the component tests and drives a local cursor over their
 * tables. The free functions fill in definitions and session settings, then create both tables
 * through a connected session. TTableCursor opens one table, lends the cursor the buffers it
 * allocated, and runs inserts, updates and searches as ordered series of the cursor's Internal
 * calls on them. The order matters because those calls share the same buffers and error state, and
 * the outcome of a write comes back as the cursor's ErrorCode.
 */
#include "tests/dbengine/components/support/vlr_container_database.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"

namespace vlr::components_test {

namespace {

void AddField(TVLRFieldDefs& fields, WideStringView name, TVLRAdvancedFieldType type, int32_t size,
              const TContainerShape& shape) {
  TVLRFieldDef& field = *fields.AddCreated();
  field.SetName(name);
  field.SetFieldDefDataType(type, size);
  // The shape touches only BLOB and memo columns. With the default shape such a column gets
  // 4096-byte blocks and ZLIB at mode 6; with acaNone the mode drops to 0.
  if (type == aftBlob || type == aftMemo) {
    field.SetBLOBBlockSize(shape.BLOBBlockSize);
    field.SetBLOBCompressionAlgorithm(shape.Compression);
    field.SetBLOBCompressionMode(shape.Compression == acaNone ? 0 : 6);
  }
}

void AddKeyIndex(TVLRIndexDefs& indexes, WideStringView index_name, WideStringView field_name) {
  auto index = std::make_unique<TVLRIndexDef>();
  index->SetName(index_name);
  index->SetUnique(true);
  index->SetColumnCount(1);
  index->GetIndexColumn(0).SetFieldName(field_name);
  // The player looks entries up by their lower-cased names.
  index->GetIndexColumn(0).SetCaseInsensitive(true);
  // The list takes the definition over here, so further settings belong above this line.
  indexes.Add(std::move(index));
}

}  // namespace

void DataTableDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, const TContainerShape& shape) {
  AddField(fields, u"ID", aftString, kIDSize, shape);
  AddField(fields, u"Val", aftBlob, 0, shape);
  if (!shape.Old) {
    AddField(fields, u"Flags", aftInteger, 0, shape);
    TVLRVariant zero;
    zero.SetAsInteger(0);
    // Position 2 is Flags only because ID and Val were added before it; a column put in front
    // would send this default to the wrong field.
    fields.GetDef(kFlags)->DefaultValue().Assign(&zero, true);
  }
  AddKeyIndex(indexes, kDataIndex, u"ID");
}

// The index list is left empty, so tblSetting can be walked with First and Next but not searched
// through FindKey.
void SettingTableDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, const TContainerShape& shape) {
  AddField(fields, u"SettingName", aftString, kIDSize, shape);
  AddField(fields, u"Setting", aftMemo, 0, shape);
  AddField(fields, u"SettingBlob", aftBlob, 0, shape);
  (void)indexes;
}

void SetContainerFile(TVLRLocalSession& session, const WideString& path, const char* password) {
  session.SetDatabaseName("container");
  session.SetDatabaseFileNameUnicode(path);
  session.Options() = TVLROptions{20, 4096, 8, 10};
  session.LockParams() = TVLRLockParams{20, 1};
  // Starts from fresh parameters, so a session set up again with a null password keeps nothing of
  // an earlier one.
  session.CryptoParams() = TVLRCryptoInfo();
  if (password != nullptr) {
    session.CryptoParams().Password = password;
    session.CryptoParams().CryptoAlgorithm = craRijndael_128;
    session.CryptoParams().CryptoMode = acmCBC;
  }
}

std::unique_ptr<TVLRLocalSession> NewFileSession(const WideString& path, const char* password, bool exclusive) {
  auto session = std::make_unique<TVLRLocalSession>();
  SetContainerFile(*session, path, password);
  session->SetExclusive(exclusive);
  return session;
}

std::unique_ptr<TVLRLocalSession> NewMemorySession(AnsiStringView name) {
  auto session = std::make_unique<TVLRLocalSession>();
  // CreateContainerTables and TTableCursor read this flag back from the session to put their
  // cursors in memory too.
  session->SetInMemory(true);
  session->SetDatabaseName(name);
  session->SetDatabaseFileName(name);
  return session;
}

void CreateContainerTables(TVLRLocalSession& session, const TContainerShape& shape) {
  // One pass makes tblData, the other tblSetting. The definition lists live inside the loop, so no
  // column or index of the first table reaches the second.
  for (bool data : {true, false}) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    if (data) {
      DataTableDefs(fields, indexes, shape);
    } else {
      SettingTableDefs(fields, indexes, shape);
    }
    std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(data ? kDataTable : kSettingTable, false);
    cursor->SetInMemory(session.InMemory());
    cursor->CreateTable(&fields, &indexes, &constraints);
  }
}

void CreateContainerFile(const WideString& path, const char* password, const TContainerShape& shape) {
  std::unique_ptr<TVLRLocalSession> session = NewFileSession(path, password);
  // The file has to exist before the session can connect to it, and the tables need the
  // connection.
  session->CreateDatabase();
  session->SetConnected(true);
  CreateContainerTables(*session, shape);
  session->SetConnected(false);
}

// ---- TTableCursor -----------------------------------------------------------------------------

TTableCursor::TTableCursor(TVLRLocalSession& session, WideStringView table_name, bool exclusive) {
  std::unique_ptr<TVLRCursor> cursor = session.CreateCursor(table_name, false);
  FCursor.reset(dynamic_cast<TVLRLocalCursor*>(cursor.release()));
  if (!FCursor) throw std::logic_error("not a local cursor");
  // Storage kind and exclusivity are settled before the open, which acts on them.
  FCursor->SetInMemory(session.InMemory());
  FCursor->SetTemporary(session.Temporary());
  FCursor->SetExclusive(exclusive);
  FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  // Allocated after the open, because the buffer sizes follow from the table's record layout.
  FRecordBuffer = FCursor->AllocateRecordBuffer();
  FEditBuffer = FCursor->AllocateRecordBuffer();
  FKeyBuffer = FCursor->AllocateKeyRecordBuffer();
  std::memset(FRecordBuffer, 0, static_cast<size_t>(FCursor->RecordBufferSize()));
  // The cursor only borrows these buffers; this object frees them in its destructor.
  FCursor->SetCurrentRecordBuffer(FRecordBuffer);
  FCursor->SetEditRecordBuffer(FEditBuffer);
}

TTableCursor::~TTableCursor() {
  // An exception must not leave a destructor, so a failed close is swallowed and the buffers are
  // still freed.
  try {
    FCursor->CloseTable();
  } catch (...) {
  }
  // FCursor is destroyed after this body ends, so it must let go of the buffers before their
  // memory is freed.
  FCursor->SetCurrentRecordBuffer(nullptr);
  FCursor->SetEditRecordBuffer(nullptr);
  MemoryManager()->FreeAndNilMem(FRecordBuffer);
  MemoryManager()->FreeAndNilMem(FEditBuffer);
  MemoryManager()->FreeAndNilMem(FKeyBuffer);
}

// Texts and integers are set as field values, BLOBs through the cursor's streams, with to_insert
// telling the stream whether the row is new. Fields not listed are left alone: as
// InternalInitRecord set them for Insert, at their old values for Update.
void TTableCursor::SetFields(const std::vector<std::pair<int32_t, std::string>>& texts,
                             const std::vector<std::pair<int32_t, Bytes>>& blobs,
                             const std::vector<std::pair<int32_t, int32_t>>& integers, bool to_insert) {
  for (const auto& [field_no, text] : texts) {
    TVLRVariant value;
    value.SetAsString(text);
    FCursor->SetFieldValue(value, field_no, false, nullptr);
  }
  for (const auto& [field_no, number] : integers) {
    TVLRVariant value;
    value.SetAsInteger(number);
    FCursor->SetFieldValue(value, field_no, false, nullptr);
  }
  for (const auto& [field_no, bytes] : blobs) {
    TVLRStream* stream = FCursor->InternalCreateBlobStream(to_insert, field_no, bomWrite);
    // Cutting to zero first leaves no tail of the old value: 3 bytes written over 10 leave 3, and
    // an empty vector leaves size 0.
    stream->SetSize(0);
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    FCursor->InternalCloseBLOB(field_no);
  }
}

// Lets the caller set fields in ways SetFields does not offer. Unlike Insert, it neither cancels a
// refused row nor copies the message to LastError; both stay with the cursor.
int32_t TTableCursor::InsertFilled(const std::function<void(TVLRCursor&)>& fill_fields) {
  std::memset(Buffer(), 0, static_cast<size_t>(FCursor->RecordBufferSize()));
  FCursor->InternalInitRecord(Buffer(), true);
  fill_fields(*FCursor);
  FCursor->InternalInsert();
  FCursor->InternalPost(true);
  return FCursor->ErrorCode();
}

int32_t TTableCursor::Insert(const std::vector<std::pair<int32_t, std::string>>& texts,
                             const std::vector<std::pair<int32_t, Bytes>>& blobs,
                             const std::vector<std::pair<int32_t, int32_t>>& integers) {
  std::memset(FRecordBuffer, 0, static_cast<size_t>(FCursor->RecordBufferSize()));
  FCursor->InternalInitRecord(FRecordBuffer, true);
  SetFields(texts, blobs, integers, true);
  FCursor->InternalInsert();
  FCursor->InternalPost(true);
  const int32_t code = FCursor->ErrorCode();
  if (code != 0) {
    FLastError = FCursor->ErrorMessage();
    // The values written into the buffer go with the refused row.
    FCursor->InternalCancel(true);
  }
  return code;
}

int32_t TTableCursor::InsertContent(const std::string& id, const Bytes& value, std::optional<int32_t> flags) {
  std::vector<std::pair<int32_t, int32_t>> integers;
  // Without flags the field is not mentioned at all, so it keeps its initial value and the call
  // also suits an Old table, which lacks the column.
  if (flags) integers.emplace_back(kFlags, *flags);
  return Insert({{kID, id}}, {{kVal, value}}, integers);
}

int32_t TTableCursor::Update(const std::vector<std::pair<int32_t, std::string>>& texts,
                             const std::vector<std::pair<int32_t, Bytes>>& blobs,
                             const std::vector<std::pair<int32_t, int32_t>>& integers) {
  FCursor->InternalEdit();
  // When the edit itself is refused no field has been changed yet, so there is nothing to cancel.
  if (FCursor->ErrorCode() != 0) {
    FLastError = FCursor->ErrorMessage();
    return FCursor->ErrorCode();
  }
  // Copied only after InternalEdit, since a copy taken earlier would miss what the edit's fresh
  // read brought in.
  std::memcpy(FEditBuffer, FRecordBuffer, static_cast<size_t>(FCursor->RecordBufferSize()));
  SetFields(texts, blobs, integers, false);
  FCursor->InternalPost(false);
  const int32_t code = FCursor->ErrorCode();
  if (code != 0) {
    FLastError = FCursor->ErrorMessage();
    FCursor->InternalCancel(false);
  }
  return code;
}

int32_t TTableCursor::Delete() {
  FCursor->InternalDelete();
  return FCursor->ErrorCode();
}

// Key texts pair with the index's columns by position. For "idx" and the key {"abc"}, column 0 is
// ID, whose field number 0 receives "abc" in the key buffer, and the key field count is 1.
bool TTableCursor::FindKey(WideStringView index_name, const std::vector<std::string>& key,
                           TVLRSearchCondition condition) {
  FCursor->SetIndexName(index_name);
  const TVLRIndexDef* index = FCursor->IndexDefs().GetIndexDefByName(index_name);
  if (index == nullptr) throw std::logic_error("no such index");
  // The same buffer serves each search, so it is initialised again before new key values go in.
  FCursor->InternalInitKeyBuffer(FKeyBuffer);
  for (size_t i = 0; i < key.size(); ++i) {
    const int32_t field_no =
        FCursor->FieldDefs().GetDefNumberByName(index->GetIndexColumn(static_cast<int32_t>(i)).FieldName());
    TVLRVariant value;
    value.SetAsString(key[i]);
    FCursor->SetFieldValue(value, field_no, true, FKeyBuffer);
  }
  FCursor->SetKeyBuffer(FKeyBuffer);
  FCursor->SetKeyFieldCount(static_cast<int32_t>(key.size()));
  const bool found = FCursor->FindKey(condition);
  FCursor->SetKeyBuffer(nullptr);
  // Finding only positions the cursor; this read loads the row for Text, Integer and BLOB. A match
  // whose row cannot be read counts as not found.
  return found && FCursor->GetRecordBuffer(grmCurrent) == grrOK;
}

// Any result but grrOK gives false, so a failed read looks the same as the end of the table.
bool TTableCursor::Next() { return FCursor->GetRecordBuffer(grmNext) == grrOK; }

bool TTableCursor::Prior() { return FCursor->GetRecordBuffer(grmPrior) == grrOK; }

std::optional<std::string> TTableCursor::Text(int32_t field_no) {
  TVLRVariant value;
  FCursor->GetFieldValue(value, field_no, false, true);
  if (value.IsNull()) return std::nullopt;
  return value.GetAsString();
}

std::optional<int32_t> TTableCursor::Integer(int32_t field_no) {
  TVLRVariant value;
  FCursor->GetFieldValue(value, field_no, false, true);
  if (value.IsNull()) return std::nullopt;
  return value.GetAsInteger();
}

Bytes TTableCursor::BLOB(int32_t field_no) {
  TVLRStream* stream = FCursor->InternalCreateBlobStream(false, field_no, bomRead);
  Bytes bytes;
  // The stream belongs to the cursor and is closed by field number, so a failed read must close it
  // as well before the exception goes on.
  try {
    bytes.resize(static_cast<size_t>(stream->GetSize()));
    stream->SetPosition(0);
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  } catch (...) {
    FCursor->InternalCloseBLOB(field_no);
    throw;
  }
  FCursor->InternalCloseBLOB(field_no);
  return bytes;
}

}  // namespace vlr::components_test
