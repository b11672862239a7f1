// TVLRTable: tables as streams and files. One table goes through the
// maintenance cursor; several go through the database component, which
// writes the count and then each table's stream. Files are read while others
// may not write them, and written beside their target, which they replace
// only once complete.
#include <memory>

#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace vlr {

// The table must be closed, because RunMaintenance refuses an active one, and the load then runs
// on a cursor marked exclusive and writable that lives only for this call.
void TVLRTable::LoadTableFromStream(TStream& stream) {
  RunMaintenance({10923, false, false, true}, [&](TVLRCursor& cursor) {
    cursor.LoadTableFromStream(stream);
    // The name is read back from the cursor after the load, so the component refers to the table
    // the cursor ended up with even if another name was set before. A load that throws leaves
    // FTableName as it was.
    FTableName = cursor.TableName();
  });
}

// The component and the engine have separate types for the compression algorithm, so the value is
// converted here, while the mode and block size go to the cursor unchanged.
void TVLRTable::SaveTableToStream(TStream& stream, TCompressionAlgorithm compression_algorithm,
                                  uint8_t compression_mode, int32_t block_size) {
  RunMaintenance({10924, false, false, true}, [&](TVLRCursor& cursor) {
    cursor.SaveTableToStream(stream, CompressionAlgorithmToEngine(compression_algorithm), compression_mode, block_size,
                             false, false);
  });
}

// The file is opened before the table is checked, so a file that cannot be opened fails before any
// cursor is created. The local pointer owns the stream and releases it on return as well as on an
// exception.
void TVLRTable::LoadTableFromFile(AnsiStringView file_name, WideStringView file_name_unicode) {
  std::unique_ptr<TVLRFileStream> stream = database_backup::OpenForReadingDenyWrite(file_name, file_name_unicode);
  LoadTableFromStream(*stream);
}

// The table is checked only when the callback runs: an active table is refused by RunMaintenance
// inside SaveTableToStream, not before WriteFileBeside is entered.
void TVLRTable::SaveTableToFile(AnsiStringView file_name, TCompressionAlgorithm compression_algorithm,
                                uint8_t compression_mode, int32_t block_size, WideStringView file_name_unicode) {
  database_backup::WriteFileBeside(database_backup::ChosenName(file_name, file_name_unicode), kTableFileFailedCode,
                                   STableFileFailed, [&](TStream& stream) {
                                     SaveTableToStream(stream, compression_algorithm, compression_mode, block_size);
                                   });
}

// Lends the table's database to work for one call. The table itself must be inactive, and code is
// the error number raised when no database comes back, so each caller passes its own.
void TVLRTable::WithAttachedDatabase(int32_t code, const std::function<void(TVLRDatabase&)>& work) {
  CheckInactive();
  TVLRDatabase* database = OpenDatabase();
  if (database == nullptr) RaiseVLR(code, SCompNilPointerOccured);
  // Declared after the null check, so CloseDatabase only gets a database that OpenDatabase
  // returned. Its destructor pairs the two calls even when work throws.
  struct THandedBack {
    TVLRTable& Table;
    TVLRDatabase* Database;
    ~THandedBack() { Table.CloseDatabase(Database); }
  } handed_back{*this, database};
  work(*database);
}

// Unlike LoadTableFromStream, this leaves FTableName alone, since the stream may hold several
// tables and none of them becomes this component's.
void TVLRTable::LoadAllTablesFromStream(TStream& stream) {
  WithAttachedDatabase(11341, [&](TVLRDatabase& database) { database.LoadAllTablesFromStream(stream); });
}

void TVLRTable::SaveTablesToStream(const TVLRWideStringList* table_list, TStream& stream,
                                   TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                                   int32_t block_size) {
  WithAttachedDatabase(11608, [&](TVLRDatabase& database) {
    // The converted names live in this callback, so the pointer given to the database stays valid
    // until its save returns.
    TStringList names;
    TStringList* list = nullptr;
    // A null table_list reaches the database as null, while an empty one arrives as a list with no
    // names, so the two cases stay distinguishable there.
    if (table_list != nullptr) {
      table_list->ExportToTstrings(&names);
      list = &names;
    }
    database.SaveTablesToStream(list, stream, compression_algorithm, compression_mode, block_size);
  });
}

void TVLRTable::SaveAllTablesToStream(TStream& stream, TCompressionAlgorithm compression_algorithm,
                                      uint8_t compression_mode, int32_t block_size) {
  WithAttachedDatabase(11340, [&](TVLRDatabase& database) {
    database.SaveAllTablesToStream(stream, compression_algorithm, compression_mode, block_size);
  });
}

void TVLRTable::LoadAllTablesFromFile(AnsiStringView file_name, WideStringView file_name_unicode) {
  std::unique_ptr<TVLRFileStream> stream = database_backup::OpenForReadingDenyWrite(file_name, file_name_unicode);
  LoadAllTablesFromStream(*stream);
}

// The three file variants for saving differ only in the stream method they call; table_list is
// used during this call and is not kept.
void TVLRTable::SaveTablesToFile(const TVLRWideStringList* table_list, AnsiStringView file_name,
                                 TCompressionAlgorithm compression_algorithm, uint8_t compression_mode,
                                 int32_t block_size, WideStringView file_name_unicode) {
  database_backup::WriteFileBeside(database_backup::ChosenName(file_name, file_name_unicode), kTableFileFailedCode,
                                   STableFileFailed, [&](TStream& stream) {
                                     SaveTablesToStream(table_list, stream, compression_algorithm, compression_mode,
                                                        block_size);
                                   });
}

void TVLRTable::SaveAllTablesToFile(AnsiStringView file_name, TCompressionAlgorithm compression_algorithm,
                                    uint8_t compression_mode, int32_t block_size, WideStringView file_name_unicode) {
  database_backup::WriteFileBeside(database_backup::ChosenName(file_name, file_name_unicode), kTableFileFailedCode,
                                   STableFileFailed, [&](TStream& stream) {
                                     SaveAllTablesToStream(stream, compression_algorithm, compression_mode,
                                                           block_size);
                                   });
}

}  // namespace vlr
