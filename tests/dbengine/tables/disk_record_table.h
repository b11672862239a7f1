// The fixture of the disk record storage's tests: a table of given fields on
// a disk database of its own, its record manager, record images built and
// read field by field, and the table's pages read back from the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_disk_record_manager.h"
#include "tests/dbengine/storage/disk_database.h"
#include "tests/dbengine/tables/support/vlr_test_disk_table.h"

namespace vlr::tables_test {

struct TDiskFieldSpec {
  const char16_t* Name;
  TVLRBaseFieldType Type;
  int32_t Size = 0;
  TVLRCompressionAlgorithm Compression = acaNone;
};

// A record image of the table, every field NULL at first. A BLOB value set
// here is an in-memory block the image owns until the manager takes it
// (ApplyStoredValues) or the image goes.
class TRecordImage {
 public:
  explicit TRecordImage(const TVLRFieldDefs& defs);
  ~TRecordImage();
  TRecordImage(const TRecordImage&) = delete;
  TRecordImage& operator=(const TRecordImage&) = delete;

  uint8_t* Data() { return FBytes.data(); }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  uint8_t* Field(int32_t field_no) { return FBytes.data() + FDefs.GetDef(field_no)->MemoryOffset(); }
  bool IsNull(int32_t field_no) const;
  void SetNull(int32_t field_no);

  void SetInt(int32_t field_no, int32_t value);
  int32_t Int(int32_t field_no) const;
  // Text of a varchar field (ANSI or UTF-16 by its type), cut to the field.
  void SetText(int32_t field_no, const std::u16string& text);
  std::u16string Text(int32_t field_no) const;
  // A modified BLOB whose block holds block count 1, the size and bytes.
  void SetBLOB(int32_t field_no, const std::vector<uint8_t>& bytes);
  bool BLOBModified(int32_t field_no) const;
  TVLRRecordID BLOBRecordID(int32_t field_no) const;
  // Frees a modified BLOB's block (the table object does this on a cancel).
  void FreeBLOB(int32_t field_no);

 private:
  const TVLRFieldDefs& FDefs;
  std::vector<uint8_t> FBytes;
};

class DiskRecordTest : public storage_test::StorageTest {
 protected:
  static constexpr int32_t kSession = 1;
  static constexpr int32_t kTableID = 9;

  ~DiskRecordTest() override;

  // A new database with a table of these fields and its record manager.
  void Make(const std::vector<TDiskFieldSpec>& fields, uint16_t page_size = 4096);
  // Commits, saves the page maps, closes and opens everything again.
  void Reopen();

  const TVLRFieldDefs& Defs() const { return table_->FieldManager()->FieldDefs(); }
  int32_t DiskRecordSize() const;
  TVLRDiskRecordManager& Manager() { return *manager_; }
  std::unique_ptr<TRecordImage> NewImage() const { return std::make_unique<TRecordImage>(Defs()); }

  // Adds the row and lets the image take its stored values.
  TVLRRecordID Add(TRecordImage& image);
  void Update(TRecordImage& image, const TVLRRecordID& id);
  // The row read with grmCurrent into a new image.
  std::unique_ptr<TRecordImage> Read(const TVLRRecordID& id);
  // Navigation from an id or a position; the id and result it reaches. The
  // row is read into into when given.
  TVLRNavigationInfo Move(TVLRGetRecordMode mode, const TVLRRecordID& from, bool first = false, bool last = false,
                          TRecordImage* into = nullptr);
  // The stored bytes of a BLOB field of a row image read back.
  std::vector<uint8_t> BLOBBytes(const TRecordImage& image, int32_t field_no);

  // The page's bytes as the table sees them now (header included).
  std::vector<uint8_t> PageBytes(int32_t page_no);
  // The data bytes of a page in the file (after a commit).
  std::vector<uint8_t> FileData(int32_t page_no);
  // The disk record a row's page or chain holds.
  std::vector<uint8_t> DiskRecordOf(const TVLRRecordID& id);
  // Pages of the file in use, apart from its free-space maps.
  std::set<int32_t> FilePagesInUse() const;
  // The pages the page maps list as the table's, map pages included.
  std::set<int32_t> MappedPages();
  // The pages the rows reach: their row pages and chains and their items'
  // pages and chains.
  std::set<int32_t> ReachablePages(const std::vector<TVLRRecordID>& rows);

  storage_test::TTestFolder folder_;
  std::vector<TDiskFieldSpec> fields_;
  uint16_t page_size_ = 4096;
  std::unique_ptr<test_support::TTestDiskDatabase> db_;
  std::unique_ptr<test_support::TTestDiskTableData> table_;
  std::unique_ptr<TVLRDiskRecordManager> manager_;

 private:
  void OpenTable(uint32_t state);
  void ItemPages(const TVLRRecordID& id, std::set<int32_t>& pages);
};

}  // namespace vlr::tables_test
