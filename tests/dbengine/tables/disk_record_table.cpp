/*
 * Builds row buffers in memory and drives a record manager over a small disk database, then reads
 * the stored pages back for comparison. An image owns the blocks behind its modified BLOB slots,
 * and its buffer is what adds, updates and reads work on. The fixture keeps database, table and
 * manager in a chain, each built on the one before, so they are made in that order and dropped in
 * reverse. Further helpers follow page links and page maps by hand, which gives sets of page
 * numbers a test can compare.
 */
#include "tests/dbengine/tables/disk_record_table.h"

#include <cstring>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_blob_slot.h"
#include "dbengine/tables/vlr_field_data.h"
#include "platform/rtl/streams.h"

namespace vlr::tables_test {

// ---- record images ----

TRecordImage::TRecordImage(const TVLRFieldDefs& defs)
    : FDefs(defs), FBytes(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0) {
  // Starting every field as null keeps FreeBLOB away from BLOB slots that were never filled.
  for (int32_t i = 0; i < defs.Count(); ++i) SetFieldNull(FBytes.data(), i, true);
}

// Frees blocks of slots still marked modified; a slot with another marker is left alone, as it may
// hold a stored record id instead of a handle.
TRecordImage::~TRecordImage() {
  for (int32_t i = 0; i < FDefs.Count(); ++i) {
    if (IsBLOBBaseFieldType(FDefs.GetDef(i)->BaseFieldType())) FreeBLOB(i);
  }
}

bool TRecordImage::IsNull(int32_t field_no) const { return IsFieldNull(FBytes.data(), field_no); }

void TRecordImage::SetNull(int32_t field_no) {
  // Must run before the memset, which would wipe the handle and leave its block unreachable.
  if (IsBLOBBaseFieldType(FDefs.GetDef(field_no)->BaseFieldType())) FreeBLOB(field_no);
  std::memset(Field(field_no), 0, static_cast<size_t>(FDefs.GetDef(field_no)->MemoryDataSize()));
  SetFieldNull(FBytes.data(), field_no, true);
}

void TRecordImage::SetInt(int32_t field_no, int32_t value) {
  PutLE(Field(field_no), value);
  SetFieldNull(FBytes.data(), field_no, false);
}

int32_t TRecordImage::Int(int32_t field_no) const {
  return GetLE<int32_t>(FBytes.data() + FDefs.GetDef(field_no)->MemoryOffset());
}

void TRecordImage::SetText(int32_t field_no, const std::u16string& text) {
  const TVLRFieldDef& def = *FDefs.GetDef(field_no);
  uint8_t* field = Field(field_no);
  std::memset(field, 0, static_cast<size_t>(def.MemoryDataSize()));
  const bool wide = def.BaseFieldType() == bftWideVarchar;
  // One character of room is kept for the zero that Text stops at: a wide field of 22 bytes takes
  // 22 / 2 - 1 = 10 characters. Longer text is cut without an error.
  const size_t room = static_cast<size_t>(def.MemoryDataSize()) / (wide ? 2 : 1) - 1;
  for (size_t i = 0; i < text.size() && i < room; ++i) {
    if (wide) {
      PutLE(field + 2 * i, static_cast<uint16_t>(text[i]));
    } else {
      // A narrow field keeps just the low byte of each character.
      field[i] = static_cast<uint8_t>(text[i]);
    }
  }
  SetFieldNull(FBytes.data(), field_no, false);
}

std::u16string TRecordImage::Text(int32_t field_no) const {
  const TVLRFieldDef& def = *FDefs.GetDef(field_no);
  const uint8_t* field = FBytes.data() + def.MemoryOffset();
  const bool wide = def.BaseFieldType() == bftWideVarchar;
  std::u16string text;
  // For wide text the extra 1 makes sure both bytes of a character lie inside the field. Text that
  // fills the field without a zero ends at the field's edge.
  for (int32_t i = 0; i + (wide ? 1 : 0) < def.MemoryDataSize(); i += wide ? 2 : 1) {
    const uint16_t c = wide ? GetLE<uint16_t>(field + i) : field[i];
    if (c == 0) break;
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

// The block is a 12-byte head, with an int32 at 0 and the length as an int64 at 4, followed by the
// data; 5 bytes of data need 17. The slot stores a handle for the block, not its address, and the
// modified marker tells FreeBLOB that the image owns it. An empty vector gives a BLOB of length 0
// that is not null.
void TRecordImage::SetBLOB(int32_t field_no, const std::vector<uint8_t>& bytes) {
  FreeBLOB(field_no);
  auto* block = static_cast<uint8_t*>(MemoryManager()->GetMem(static_cast<int64_t>(bytes.size()) + 12));
  PutLE<int32_t>(block, 1);
  PutLE<int64_t>(block + 4, static_cast<int64_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(block + 12, bytes.data(), bytes.size());
  SetBLOBSlotHandle(Field(field_no), RegisterBLOBBlock(block));
  SetBLOBSlotMarker(Field(field_no), kBLOBSlotModified);
  SetFieldNull(FBytes.data(), field_no, false);
}

bool TRecordImage::BLOBModified(int32_t field_no) const {
  return GetBLOBSlotMarker(FBytes.data() + FDefs.GetDef(field_no)->MemoryOffset()) == kBLOBSlotModified;
}

TVLRRecordID TRecordImage::BLOBRecordID(int32_t field_no) const {
  return GetBLOBSlotRecordID(FBytes.data() + FDefs.GetDef(field_no)->MemoryOffset());
}

// The block has to be looked up before its handle is released. Clearing handle and marker
// afterwards makes a second call do nothing. The null flag stays as it was, so the callers set it
// themselves.
void TRecordImage::FreeBLOB(int32_t field_no) {
  if (IsNull(field_no) || !BLOBModified(field_no)) return;
  const uint32_t handle = GetBLOBSlotHandle(Field(field_no));
  void* block = BLOBBlockOfHandle(handle);
  MemoryManager()->FreeAndNilMem(block);
  ReleaseBLOBBlockHandle(handle);
  SetBLOBSlotHandle(Field(field_no), 0);
  SetBLOBSlotMarker(Field(field_no), kBLOBSlotNotModified);
}

// ---- the table ----

DiskRecordTest::~DiskRecordTest() {
  manager_.reset();
  table_.reset();
  db_.reset();
}

void DiskRecordTest::Make(const std::vector<TDiskFieldSpec>& fields, uint16_t page_size) {
  // The old objects go first, manager before table before database, because the new database is
  // created at the same path.
  manager_.reset();
  table_.reset();
  db_.reset();
  fields_ = fields;
  page_size_ = page_size;
  db_ = test_support::TTestDiskDatabase::Create(folder_.WidePath("rows.vdb"), page_size);
  OpenTable(1);
}

void DiskRecordTest::OpenTable(uint32_t state) {
  table_ = std::make_unique<test_support::TTestDiskTableData>(*db_, kTableID, state);
  TVLRFieldDefs defs;
  for (const TDiskFieldSpec& field : fields_) {
    TVLRFieldDef& def = *defs.AddCreated();
    def.SetName(field.Name);
    def.SetFieldDefDataType(field.Type, field.Size);
    def.SetBLOBCompressionAlgorithm(field.Compression);
    def.SetBLOBCompressionMode(field.Compression == acaNone ? 0 : 6);
  }
  // The manager below takes its record sizes from Defs(), so the field definitions are handed to
  // the table first.
  table_->CreateFieldManager(defs);
  manager_ = std::make_unique<TVLRDiskRecordManager>(Defs().GetMemoryRecordBufferSize(), DiskRecordSize(),
                                                      table_.get());
}

// Carries the table over to a freshly opened database. The page map and the page state live in the
// objects about to be destroyed, so both are saved after the commit and before the resets, then
// given to the new table and manager.
void DiskRecordTest::Reopen() {
  table_->Commit();
  TMemoryStream stored;
  manager_->SaveTablePFSMapToStream(stored);
  const uint32_t state = table_->PageState();
  manager_.reset();
  table_.reset();
  db_.reset();
  db_ = test_support::TTestDiskDatabase::Open(folder_.WidePath("rows.vdb"));
  OpenTable(state);
  // Saving left the stream at its end; loading has to start from the beginning.
  stored.SetPosition(0);
  manager_->LoadTablePFSMapFromStream(stored);
}

// The record ends where its last field ends: offset 40 with 8 bytes gives 48. This needs at least
// one field, and the last definition must also lie last on disk.
int32_t DiskRecordTest::DiskRecordSize() const {
  const TVLRFieldDef& last = *Defs().GetDef(Defs().Count() - 1);
  return last.DiskOffset() + last.DiskDataSize();
}

TVLRRecordID DiskRecordTest::Add(TRecordImage& image) {
  TVLRRecordID id;
  EXPECT_TRUE(manager_->AddRecord(image.Data(), id, kSession));
  manager_->ApplyStoredValues(image.Data());
  return id;
}

void DiskRecordTest::Update(TRecordImage& image, const TVLRRecordID& id) {
  EXPECT_TRUE(manager_->UpdateRecord(image.Data(), id, kSession));
  manager_->ApplyStoredValues(image.Data());
}

std::unique_ptr<TRecordImage> DiskRecordTest::Read(const TVLRRecordID& id) {
  auto image = NewImage();
  TVLRNavigationInfo info;
  info.SessionID = kSession;
  info.GetRecordMode = grmCurrent;
  info.RecordID = id;
  info.RecordBuffer = image->Data();
  manager_->GetRecordBuffer(info);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  return image;
}

// Leaves the result code for the caller to check, unlike Read. Without an image the record lands
// in a buffer shared by all calls on this thread, so the returned RecordBuffer holds good until
// the next such call.
TVLRNavigationInfo DiskRecordTest::Move(TVLRGetRecordMode mode, const TVLRRecordID& from, bool first, bool last,
                                        TRecordImage* into) {
  static thread_local std::vector<uint8_t> buffer;
  buffer.assign(static_cast<size_t>(Defs().GetMemoryRecordBufferSize()), 0);
  TVLRNavigationInfo info;
  info.SessionID = kSession;
  info.GetRecordMode = mode;
  info.RecordID = from;
  info.FirstPosition = first;
  info.LastPosition = last;
  info.RecordBuffer = into != nullptr ? into->Data() : buffer.data();
  manager_->GetRecordBuffer(info);
  return info;
}

std::vector<uint8_t> DiskRecordTest::BLOBBytes(const TRecordImage& image, int32_t field_no) {
  std::vector<uint8_t> bytes;
  TVLRStoredItemHeader header;
  manager_->ReadStoredItem(kSession, image.BLOBRecordID(field_no), bytes, header, false);
  EXPECT_EQ(header.UncompressedSize, static_cast<int64_t>(bytes.size()));
  return bytes;
}

// Copies the whole page, header included, while the hold is in scope, so the bytes stay usable
// afterwards.
std::vector<uint8_t> DiskRecordTest::PageBytes(int32_t page_no) {
  TVLRDiskTablePageHold page(*table_, table_->GetPage(kSession, page_no, dbstData, table_->PageState(), true,
                                                      false, false));
  return std::vector<uint8_t>(page->PageBuffer(), page->PageBuffer() + page->PageSize());
}

// Reads the file itself instead of asking the table for the page, and leaves out the page header,
// which PageBytes keeps.
std::vector<uint8_t> DiskRecordTest::FileData(int32_t page_no) {
  const storage_test::TMapImage image(folder_.Path("rows.vdb"));
  const uint8_t* page = image.Page(page_no);
  EXPECT_NE(page, nullptr);
  if (page == nullptr) return {};
  return std::vector<uint8_t>(page + kPageHeaderSize, page + page_size_);
}

std::vector<uint8_t> DiskRecordTest::DiskRecordOf(const TVLRRecordID& id) {
  const int32_t size = DiskRecordSize();
  const TVLRRowLayout layout = ComputeRowLayout(size, page_size_ - kPageHeaderSize);
  std::vector<uint8_t> record;
  if (!layout.LargeRows) {
    const std::vector<uint8_t> page = PageBytes(id.PageNo);
    const auto at = page.begin() + kPageHeaderSize + layout.SlotOffset(id.PageItemNo);
    return std::vector<uint8_t>(at, at + size);
  }
  // A large row is spread over linked pages. With 5000 bytes and 2000 per page the pieces are
  // 2000, 2000 and 1000. If the chain ends early, the result is shorter than the record size.
  for (int32_t page_no = id.PageNo; page_no != kNoPage && static_cast<int32_t>(record.size()) < size;) {
    const std::vector<uint8_t> page = PageBytes(page_no);
    const int32_t piece = std::min<int32_t>(size - static_cast<int32_t>(record.size()), layout.PageDataSize);
    record.insert(record.end(), page.begin() + kPageHeaderSize, page.begin() + kPageHeaderSize + piece);
    page_no = ReadDiskPageHeader(page.data()).NextPageNo;
  }
  return record;
}

std::set<int32_t> DiskRecordTest::FilePagesInUse() const {
  const storage_test::TMapImage image(folder_.Path("rows.vdb"));
  std::set<int32_t> pages;
  for (int32_t page = 0; page < image.FSM().TotalPageCount; ++page) {
    if (!image.IsMapPage(page) && image.PFSBit(page)) pages.insert(page);
  }
  return pages;
}

// Joins two sources: the pages the maps themselves occupy, and those the maps record as belonging
// to the table.
std::set<int32_t> DiskRecordTest::MappedPages() {
  TVLRTablePageMapsManager& maps = manager_->TablePageMapsManager();
  std::set<int32_t> pages;
  for (const TVLRTablePFSPageMapItem& item : maps.Items()) pages.insert(item.PageNo);
  for (int32_t page_no = 0; page_no < maps.PageCount(); ++page_no) {
    TVLRTablePageType page_type = tptRowStart;
    uint16_t value = 0;
    maps.GetPageTypeAndRecordCount(kSession, page_no, page_type, value);
    if (value != kPageNotInTable) pages.insert(page_no);
  }
  return pages;
}

void DiskRecordTest::ItemPages(const TVLRRecordID& id, std::set<int32_t>& pages) {
  const int32_t data_size = page_size_ - kPageHeaderSize;
  std::vector<uint8_t> page = PageBytes(id.PageNo);
  pages.insert(id.PageNo);
  // An item on a page of another type lies within that one page, so there is no chain to follow.
  if (ReadDiskPageHeader(page.data()).PageType != PageTypeIDTableDataLarge) return;
  const int64_t total = GetLE<int64_t>(page.data() + kPageHeaderSize + 12) + kStoredItemHeaderSize;
  int32_t next = ReadDiskPageHeader(page.data()).NextPageNo;
  // The length read above leaves out the item header, so that was added. The page count is rounded
  // up: 9000 bytes at 4000 per page make 3 pages, the first already inserted and two taken from
  // the links. The count ends the walk, not the end of the chain.
  for (int64_t k = 1; k < (total + data_size - 1) / data_size; ++k) {
    pages.insert(next);
    next = ReadDiskPageHeader(PageBytes(next).data()).NextPageNo;
  }
}

// Collects the pages found by starting from the given rows: their own pages, the rest of each
// large row, and the items their fields point to. Pages shared by several rows or items count
// once.
std::set<int32_t> DiskRecordTest::ReachablePages(const std::vector<TVLRRecordID>& rows) {
  std::set<int32_t> pages;
  const TVLRRowLayout layout = ComputeRowLayout(DiskRecordSize(), page_size_ - kPageHeaderSize);
  for (const TVLRRecordID& id : rows) {
    pages.insert(id.PageNo);
    if (layout.LargeRows) {
      for (int32_t next = ReadDiskPageHeader(PageBytes(id.PageNo).data()).NextPageNo; next != kNoPage;
           next = ReadDiskPageHeader(PageBytes(next).data()).NextPageNo) {
        pages.insert(next);
      }
    }
    const std::vector<uint8_t> record = DiskRecordOf(id);
    for (int32_t i = 0; i < Defs().Count(); ++i) {
      const TVLRFieldDef& def = *Defs().GetDef(i);
      // The null flags are read from the stored record; a null field is skipped so that its bytes
      // are not followed as a record id.
      if (def.IsStoredOutsideRow() && !IsFieldNull(record.data(), i)) {
        ItemPages(ReadStoredRecordID(record.data() + def.DiskOffset()), pages);
      }
    }
  }
  return pages;
}

}  // namespace vlr::tables_test
