// TVLRDatabase: backup files ("VLRB") and restore. Whatever replaces a file
// (the backup file, the database file) is written beside it and renamed over
// it only once complete, so a failure, an abort or a crash leaves the old
// file whole.
#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_packing.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/components/vlr_backup_header.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_database_internal.h"
#include "dbengine/components/vlr_handle_file_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/db/database_error.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/win/file_handle.h"

namespace vlr {

namespace database_backup {

// The ANSI name wins when both are given. With both empty the result is empty, which Backup,
// Restore and GetBackupInfo each refuse with a code of their own.
WideString ChosenName(AnsiStringView ansi, WideStringView wide) {
  return ansi.empty() ? WideString(wide) : AnsiToWide(ansi);
}

// Only a suffix is added to the full target name, so the new file lies in the target's directory
// and taking its place is a rename, not a copy. The name is tested but not reserved; the caller
// creates the file.
WideString FreshNameBeside(const WideString& target) {
  WideString fresh;
  do {
    fresh = target + u"." + AnsiToWide(GenerateUniqueName("new")) + u".tmp";
  } while (FileExistsAnsiOrUnicode("", fresh));
  return fresh;
}

// Whether both names reach one file (links and other spellings included).
bool SameFile(const WideString& a, const WideString& b) {
  // The error_code form does not throw. A name that reaches no file, such as the target of a first
  // backup, simply counts as a different file.
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(WideToUtf8(a)), std::filesystem::path(WideToUtf8(b)),
                                     error) &&
         !error;
}

// The replacement keeps the permission bits of the file it replaces.
void TakePermissions(const WideString& from, const WideString& to) {
  // Best effort: when from is missing or is no regular file, the new file keeps the permissions it
  // was created with, and a failure to set them is ignored.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(WideToUtf8(from), error);
  if (error || !std::filesystem::is_regular_file(status)) return;
  std::filesystem::permissions(WideToUtf8(to), status.permissions(), error);
}

// An open backup file and its header as stored.
struct TOpenBackup {
  // Streams over the backup are built on this handle, so the struct has to outlive them. Header is
  // parsed from Bytes, and its tail may still be enciphered until the caller runs DecryptTail.
  TFileHandle File;
  int64_t Size = 0;
  TVLRBackupHeader::TBytes Bytes{};
  TVLRBackupHeader Header;
};

// Opens name for reading; false when it cannot be opened or is shorter than
// a header. read_code: the code of a short read of the header.
bool OpenBackup(const WideString& name, TOpenBackup& backup, int32_t read_code) {
  if (backup.File.Open(name, TFileAccess::Read, TFileShare::Shared) != 0) return false;
  // The size is tested before the read, so a file that is too short answers false, and only a read
  // that fails on a long enough file raises read_code.
  if (backup.File.GetSize(backup.Size) != 0 || backup.Size < kBackupHeaderSize) return false;
  TVLRHandleFileStream stream(backup.File, backup.Size, backup.Size);
  LoadBufferFromStream(backup.Bytes.data(), kBackupHeaderSize, stream, read_code);
  // Parsing does not judge the content; callers test HasMagic before they use a field.
  backup.Header = TVLRBackupHeader::FromBytes(backup.Bytes);
  return true;
}

// The block size handed to the data routine: no piece holds more than what
// there is, so a crafted header cannot make it allocate more.
int32_t DataBlockSize(int32_t block_size, int64_t bound) {
  // Zero and negative sizes go through unchanged, left to the data routine.
  if (block_size <= 0) return block_size;
  // A block size of 1048576 with a bound of 65536 gives 65536, and a bound of 0 gives 1. The
  // result never exceeds block_size, so the cast cannot overflow.
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(block_size, bound)));
}

// The crypto header test with the header's own algorithm and mode in
// crypto_info; a header naming no known cipher or mode fails it.
bool CryptoHeaderPasses(const TVLRCryptoHeader& header, const TVLRCryptoInfo& crypto_info) {
  // The range test comes first, so IsCryptoHeaderValid is not run for an algorithm or mode outside
  // the known ranges.
  if (header.CryptoAlgorithm > kMaxCryptoAlgorithm || header.CryptoMode > kMaxCryptoMode) return false;
  return IsCryptoHeaderValid(header, crypto_info);
}

// The handle is closed before the delete, since an open file may refuse deletion. This also runs
// after a failed rename, when the file has already been closed once.
void DropUnfinished(TFileHandle& file, const WideString& name) {
  file.Close();
  DeleteFile(name);
}

// Runs write on a stream over a new file and renames that file over target. The file's own
// failures raise code with text, the target name and the system's message; an exception from write
// reaches the caller unchanged.
void WriteFileBeside(const WideString& target, int32_t code, const char16_t* text,
                     const std::function<void(TStream&)>& write) {
  if (target.empty()) RaiseVLR(code, text, {target, SysErrorMessage(ENOENT)});
  const WideString fresh = FreshNameBeside(target);
  TFileHandle file;
  if (const int error = file.Create(fresh)) RaiseVLR(code, text, {target, SysErrorMessage(error)});
  try {
    TVLRHandleFileStream stream(file, 0, INT64_MAX);
    write(stream);
    // The stream keeps its error instead of raising it, so it has to be asked here. Each step runs
    // only if the one before succeeded: a file with a failed write or close never replaces the
    // target, and the first error is the one reported.
    int error = stream.Error();
    if (error == 0) error = file.Close();
    if (error == 0) error = ReplaceFile(target, fresh);
    if (error != 0) RaiseVLR(code, text, {target, SysErrorMessage(error)});
  } catch (...) {
    DropUnfinished(file, fresh);
    throw;
  }
}

// Unlike ChosenName, this hands an ANSI name to the stream unconverted. The caller owns the
// stream.
std::unique_ptr<TVLRFileStream> OpenForReadingDenyWrite(AnsiStringView file_name, WideStringView file_name_unicode) {
  constexpr uint16_t kReadDenyWrite = 32;
  return file_name.empty() ? std::make_unique<TVLRFileStream>(WideString(file_name_unicode), kReadDenyWrite)
                           : std::make_unique<TVLRFileStream>(AnsiString(file_name), kReadDenyWrite);
}

}  // namespace database_backup

// The backup is laid out as header, information section (description and table names), then the
// database file's bytes, compressed and enciphered as BackupParams say. Restore and GetBackupInfo
// rely on this order.
void TVLRDatabase::Backup(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode) {
  using namespace database_backup;
  CheckInactive();
  const WideString target = ChosenName(backup_file_name, backup_file_name_unicode);
  if (target.empty()) RaiseVLR(11745, SBackupFileNameEmpty);
  TVLRCryptoInfo crypto_info;
  FBackupParams.CryptoParams().GetCryptoParams(crypto_info);
  TVLRWideStringList tables(0, 100, 10);
  // The component is closed, so this connects for the call and closes again before the file is
  // opened below for copying. A database that cannot be opened therefore fails here, before
  // anything is written.
  GetTablesList(&tables);
  const WideString database_file = ChosenName(FDatabaseFileName, FDatabaseFileNameUnicode);
  // Writing the backup over the database would destroy what it copies.
  if (SameFile(database_file, target)) RaiseVLR(kBackupOntoDatabaseFileCode, SBackupOntoDatabaseFile, {target});
  TFileHandle source;
  // Measured once: the same figure goes into the header and bounds the input stream, so the two
  // agree even if the file grows during the copy.
  int64_t database_size = 0;
  if (source.Open(database_file, TFileAccess::Read, TFileShare::Shared) != 0 || source.GetSize(database_size) != 0) {
    RaiseVLR(10105, SCannotOpenFile, {database_file, int32_t{fmOpenRead | fmShareDenyWrite}});
  }
  source.ExpectSequentialReads();

  TVLRBackupHeader header;
  header.BlockSize = FBackupParams.GetBlockSize();
  header.CompressionAlgorithm = CompressionAlgorithmToEngine(FBackupParams.GetCompressionAlgorithm());
  header.CompressionMode = FBackupParams.GetCompressionMode();
  // Builds the control block against which the readers test their parameters before they decipher
  // anything.
  MakeCryptoHeader(crypto_info, header.CryptoHeader);
  header.TableCount = tables.Count();
  const WideString& description = FBackupParams.GetDescription();
  // Counted in bytes, two for each UTF-16 unit: a description of 10 units gives 20.
  header.DescriptionSize = static_cast<int32_t>(description.size() * 2);
  header.Date = Now();
  header.DatabaseSize = database_size;
  std::vector<uint8_t> section = MakeBackupInformation(description, tables);
  // The size has to be set before EncryptTail, which works on the header in place; readers use it
  // only after DecryptTail. Enciphering the section in place leaves its length as counted here.
  header.InformationSize = static_cast<int32_t>(section.size());
  if (header.Enciphered()) {
    header.EncryptTail(crypto_info);
    EncryptBuffer(crypto_info, section.data(), static_cast<int32_t>(section.size()));
  }

  // Everything that can be refused beforehand has been by now, so those refusals leave no file to
  // remove. Once Create succeeds, each way out either renames the new file or drops it.
  const WideString fresh = FreshNameBeside(target);
  TFileHandle file;
  if (const int error = file.Create(fresh)) {
    RaiseVLR(kBackupFileFailedCode, SBackupFileFailed, {target, SysErrorMessage(error)});
  }
  try {
    TVLRHandleFileStream output(file, 0, INT64_MAX);
    const TVLRBackupHeader::TBytes bytes = header.ToBytes();
    // The data starts right after these two pieces: with an InformationSize of 300, at
    // kBackupHeaderSize + 300, which is where Restore looks for it.
    SaveBufferToStream(bytes.data(), kBackupHeaderSize, output, 11353);
    SaveBufferToStream(section.data(), static_cast<int32_t>(section.size()), output, 11353);
    // The bytes the header counts, whatever the file does meanwhile.
    TVLRHandleFileStream input(source, database_size, database_size);
    bool aborted = false;
    const TVLRProgressEvent progress = [&](TStream&, double percent_done, bool& abort) {
      DoProgress(dbopBackup, abort, percent_done);
      // Once set, the flag stays set even if a later progress call leaves abort false. It is how
      // the code below tells an aborted run from a finished one.
      aborted = aborted || abort;
    };
    CompressAndEncryptStream(crypto_info, static_cast<TVLRCompressionAlgorithm>(header.CompressionAlgorithm),
                             header.CompressionMode, progress, output, input, header.BlockSize);
    // An abort is not an error: the call returns without raising, so only the handler that asked
    // for it knows that no backup was made.
    if (aborted) {
      DropUnfinished(file, fresh);
      return;
    }
    // Both streams are asked, because a failed read of the database would otherwise leave a backup
    // that looks complete. The close comes before the rename so that a late write error still
    // stops the replacement.
    int error = output.Error();
    if (error == 0 && input.Error() != 0) error = input.Error();
    if (error == 0) error = file.Close();
    if (error == 0) error = ReplaceFile(target, fresh);
    if (error != 0) RaiseVLR(kBackupFileFailedCode, SBackupFileFailed, {target, SysErrorMessage(error)});
  } catch (...) {
    DropUnfinished(file, fresh);
    throw;
  }
}

// Checks run from cheap to costly: name, header, crypto parameters, sizes, then access to the
// database file. Only after them is the new file created and filled from the data section.
void TVLRDatabase::Restore(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode) {
  using namespace database_backup;
  CheckInactive();
  const WideString name = ChosenName(backup_file_name, backup_file_name_unicode);
  if (name.empty()) RaiseVLR(11746, SBackupFileNameEmpty);
  if (!FileExistsAnsiOrUnicode("", name)) DatabaseError(SBackupFileNotExists, this);
  TOpenBackup backup;
  // A file too short for a header and one without the magic get the same error.
  if (!OpenBackup(name, backup, 11356) || !backup.Header.HasMagic()) DatabaseError(SInvalidBackupFile, this);
  TVLRBackupHeader& header = backup.Header;
  TVLRCryptoInfo crypto_info;
  FBackupParams.CryptoParams().GetCryptoParams(crypto_info);
  if (header.Enciphered()) {
    // The parameters as set must pass, and so must the header's own
    // algorithm and mode, which decipher the rest: parameters without an
    // algorithm pass any header, and a header may name another cipher than
    // the one its control block was made with.
    bool passes = crypto_info.CryptoAlgorithm != craNone && IsCryptoHeaderValid(header.CryptoHeader, crypto_info);
    // From here on the header's algorithm and mode apply together with the caller's key material,
    // since they are what the data was enciphered with.
    crypto_info.CryptoAlgorithm = header.CryptoHeader.CryptoAlgorithm;
    crypto_info.CryptoMode = header.CryptoHeader.CryptoMode;
    passes = passes && CryptoHeaderPasses(header.CryptoHeader, crypto_info);
    if (!passes) DatabaseError(SInvalidBackupCryptoParams, this);
    header.DecryptTail(crypto_info);
  } else {
    // A plain backup is read as plain even when BackupParams name a cipher; deciphering it would
    // turn good data into garbage.
    crypto_info.CryptoAlgorithm = craNone;
  }
  // The sizes are the file's word only as far as the file bears them out.
  const auto algorithm = static_cast<TVLRCompressionAlgorithm>(header.CompressionAlgorithm);
  // This has to follow DecryptTail, as the sizes are unreadable before it. The header size is
  // subtracted from the file size, not added to InformationSize, so a huge value cannot overflow:
  // with 500 bytes after the header, 600 is refused.
  if (header.InformationSize < 0 || header.InformationSize > backup.Size - kBackupHeaderSize ||
      header.DatabaseSize < 0 || header.CompressionAlgorithm > acaPPM) {
    DatabaseError(SInvalidBackupFile, this);
  }
  const int64_t data_start = kBackupHeaderSize + static_cast<int64_t>(header.InformationSize);
  const int64_t data_size = backup.Size - data_start;
  // Stored data has to match the database size exactly, which can be tested now. Compressed data
  // shows its true length only once unpacked, so that test waits until after the run.
  if (algorithm == acaNone && data_size != header.DatabaseSize) DatabaseError(SInvalidBackupFile, this);

  const WideString target = ChosenName(FDatabaseFileName, FDatabaseFileNameUnicode);
  if (target.empty()) RaiseVLR(kRestoreDatabaseFailedCode, SRestoreDatabaseFailed, {target, SysErrorMessage(ENOENT)});
  // A missing database file is no error: the restore then creates it.
  if (FileExistsAnsiOrUnicode("", target)) {
    // Refused before any work while anyone holds the database open; the
    // replace tests it again at the end.
    TFileHandle probe;
    // The exclusive open fails while another handle is open on the file. The probe ends with this
    // block, so it does not itself stand in the way of the later rename.
    if (const int error = probe.Open(target, TFileAccess::Read, TFileShare::Exclusive)) {
      RaiseVLR(kRestoreDatabaseFailedCode, SRestoreDatabaseFailed, {target, SysErrorMessage(error)});
    }
  }
  const WideString fresh = FreshNameBeside(target);
  TFileHandle file;
  if (const int error = file.Create(fresh)) {
    RaiseVLR(kRestoreDatabaseFailedCode, SRestoreDatabaseFailed, {target, SysErrorMessage(error)});
  }
  try {
    TakePermissions(target, fresh);
    TVLRHandleFileStream output(file, 0, header.DatabaseSize);
    backup.File.ExpectSequentialReads();
    TVLRHandleFileStream input(backup.File, backup.Size, backup.Size);
    // Skips the header and the information section; the table names and description are not needed
    // to rebuild the file.
    input.SetPosition(data_start);
    bool aborted = false;
    const TVLRProgressEvent progress = [&](TStream&, double percent_done, bool& abort) {
      DoProgress(dbopRestore, abort, percent_done);
      aborted = aborted || abort;
    };
    // Stored pieces cannot exceed the data section, while unpacked ones can exceed it but not the
    // database size, hence the two bounds.
    const int32_t block_size =
        DataBlockSize(header.BlockSize, algorithm == acaNone ? data_size : header.DatabaseSize);
    DecryptAndDecompressStream(crypto_info, algorithm, header.CompressionMode, progress, output, input, block_size);
    if (aborted) {
      DropUnfinished(file, fresh);
      return;
    }
    // Stream errors are looked at before the length, so a failing disk is reported as a file
    // failure and not as an invalid backup.
    int error = input.Error();
    if (error == 0) error = output.Error();
    if (error != 0) RaiseVLR(kRestoreDatabaseFailedCode, SRestoreDatabaseFailed, {target, SysErrorMessage(error)});
    // A cut or damaged compressed section can end early.
    if (output.GetSize() != header.DatabaseSize) DatabaseError(SInvalidBackupFile, this);
    error = file.Close();
    if (error == 0) error = ReplaceFile(target, fresh);
    if (error != 0) RaiseVLR(kRestoreDatabaseFailedCode, SRestoreDatabaseFailed, {target, SysErrorMessage(error)});
  } catch (...) {
    // Reached by the invalid backup error above as well as by file failures; the database file has
    // not been touched in either case.
    DropUnfinished(file, fresh);
    throw;
  }
}

// Reads only the header and the information section, not the data, so a true answer about the
// contents does not prove that the data is whole. The component may be open, as nothing of the
// database is used.
TVLRBackupInfo TVLRDatabase::GetBackupInfo(AnsiStringView backup_file_name, TVLRWideStringList* tables,
                                           WideStringView backup_file_name_unicode) {
  using namespace database_backup;
  const WideString name = ChosenName(backup_file_name, backup_file_name_unicode);
  if (name.empty()) RaiseVLR(11747, SBackupFileNameEmpty);
  if (!FileExistsAnsiOrUnicode("", name)) DatabaseError(SBackupFileNotExists, this);
  TOpenBackup backup;
  if (!OpenBackup(name, backup, 11356) || !backup.Header.HasMagic()) DatabaseError(SInvalidBackupFile, this);
  TVLRBackupHeader& header = backup.Header;
  TVLRBackupInfo info;
  // Both flags are read before DecryptTail, from the part of the header that is stored in clear,
  // so they are known without a password.
  info.Encrypted = header.CryptoHeader.CryptoAlgorithm != craNone;
  info.EncryptedByPassword = header.CryptoHeader.CryptoAskPassword != 0;
  TVLRCryptoInfo crypto_info;
  FBackupParams.CryptoParams().GetCryptoParams(crypto_info);
  // The caller supplies the key material and the header the cipher, so the description can be read
  // without setting the algorithm in BackupParams.
  crypto_info.CryptoAlgorithm = header.CryptoHeader.CryptoAlgorithm;
  crypto_info.CryptoMode = header.CryptoHeader.CryptoMode;
  if (info.Encrypted) {
    // A failed test is not raised: the date, sizes, count and description keep their defaults, and
    // tables is not filled.
    if (!CryptoHeaderPasses(header.CryptoHeader, crypto_info)) return info;
    header.DecryptTail(crypto_info);
  }
  // Checked before the vector is sized: a negative value cast to size_t would ask for an enormous
  // allocation.
  if (header.InformationSize < 0 || header.InformationSize > backup.Size - kBackupHeaderSize) {
    DatabaseError(SInvalidBackupFile, this);
  }
  std::vector<uint8_t> section(static_cast<size_t>(header.InformationSize));
  TVLRHandleFileStream input(backup.File, backup.Size, backup.Size);
  input.SetPosition(kBackupHeaderSize);
  LoadBufferFromStream(section.data(), header.InformationSize, input, 11357);
  if (info.Encrypted) DecryptBuffer(crypto_info, section.data(), header.InformationSize);
  if (!ReadBackupInformation(section, info.Description, tables)) DatabaseError(SInvalidBackupFile, this);
  info.Date = header.Date;
  // This is the size of the database once restored, not that of the backup file.
  info.FileSize = header.DatabaseSize;
  info.TableCount = header.TableCount;
  return info;
}

// A missing or short file answers false instead of raising. Only the header is looked at, so
// damage further on goes unnoticed.
bool TVLRDatabase::IsVelmorantBackupFile(AnsiStringView backup_file_name, WideStringView backup_file_name_unicode) {
  using namespace database_backup;
  const WideString name = ChosenName(backup_file_name, backup_file_name_unicode);
  if (!FileExistsAnsiOrUnicode("", name)) return false;
  TOpenBackup backup;
  return OpenBackup(name, backup, 11356) && backup.Header.HasMagic();
}

bool TVLRDatabase::IsVelmorantBackupFileCryptoParamsValid(AnsiStringView backup_file_name,
                                                          WideStringView backup_file_name_unicode) {
  using namespace database_backup;
  const WideString name = ChosenName(backup_file_name, backup_file_name_unicode);
  if (!FileExistsAnsiOrUnicode("", name)) return false;
  TOpenBackup backup;
  if (!OpenBackup(name, backup, 11356) || !backup.Header.HasMagic()) return false;
  // A plain backup needs no parameters, so whatever is set counts as valid.
  if (!backup.Header.Enciphered()) return true;
  TVLRCryptoInfo crypto_info;
  FBackupParams.CryptoParams().GetCryptoParams(crypto_info);
  // The header's algorithm and mode replace those set, so this tests the key material alone.
  // Restore also requires an algorithm in BackupParams and tests the parameters as they were set.
  crypto_info.CryptoAlgorithm = backup.Header.CryptoHeader.CryptoAlgorithm;
  crypto_info.CryptoMode = backup.Header.CryptoHeader.CryptoMode;
  return CryptoHeaderPasses(backup.Header.CryptoHeader, crypto_info);
}

}  // namespace vlr
