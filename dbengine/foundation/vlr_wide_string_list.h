// A thread-safe list of wide texts that saves itself as UTF-16 or ANSI text.
//
// Stored form:
//   Unicode (some line holds a character above U+00FF): the bytes FF FE, then
//     the lines in UTF-16LE separated by CR LF, no line break after the last
//     (an empty list writes only FF FE);
//   otherwise: the lines in the ANSI code page, each followed by CR LF, the
//     last one too (an empty list writes nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/persistent.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"
#include "vlr_growable_array.h"
#include "vlr_read_write_thread_sync.h"

namespace vlr {

// Thread safety: shared between sessions. Every public operation holds the
// list's fair reader/writer lock for its whole work (read: GetStrings, Text,
// IndexOf, Count, Unicode, SaveToStream, ExportToTstrings; write: the rest).
// A thread may nest operations inside Lock / BeginUpdate; one that holds the
// read lock must not call a writing operation (it would wait for itself).
// OnChange runs after the lock is released (set it before sharing the list).
//
// Lines that are overwritten or dropped are wiped (0xFF) while
// EncryptionInUse is set.
class TVLRWideStringList : public TPersistent {
 public:
  using TNotifyEvent = std::function<void(TVLRWideStringList& sender)>;

  // Growth steps as the engine's arrays; then size empty lines.
  TVLRWideStringList(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by);
  ~TVLRWideStringList() override;
  TVLRWideStringList(const TVLRWideStringList&) = delete;
  TVLRWideStringList& operator=(const TVLRWideStringList&) = delete;

  const char* ClassName() const override { return "TVLRWideStringList"; }

  int32_t Count() const;
  bool Unicode() const;
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

  // Outside the range: reads the empty text, writes nothing.
  WideString GetStrings(int32_t index) const;
  void SetStrings(int32_t index, const WideString& value);
  // Appends and returns the new index; with add_if_not_exists and an equal
  // line present (exact comparison) appends nothing and returns -1.
  int32_t Add(const WideString& value, bool add_if_not_exists = false);
  // Nothing outside the range.
  void Delete(int32_t index);
  // Deletes the first equal line, if any; no OnChange.
  void Remove(const WideString& value);
  // The first exactly equal line, or -1.
  int32_t IndexOf(WideStringView value) const;
  void Clear();

  // Every line followed by CR LF, the last one too.
  WideString Text() const;
  // Lines end at CR, LF or a zero character; after the end one CR, one LF
  // and one zero character are skipped in that order when present. A final
  // line break gives no empty last line.
  void SetText(WideStringView value);
  // The text the last SetText or LoadFromStream gave, with its own line
  // breaks (a lone CR or LF inside a script's quoted text stays one), while
  // no other change followed; else Text().
  WideString SourceText() const;

  // Copies the lines of another TVLRWideStringList or of a TStringList;
  // 11946 for any other class.
  void Assign(const TPersistent& source) override;
  // 11947 for null.
  void Assign(const TPersistent* source);

  // Reads from the stream's position to its end (11949): UTF-16LE after FF FE
  // when the byte count is even, else ANSI text.
  void LoadFromStream(TStream& stream);
  // Stream errors 11950 (FF FE), 11951 (Unicode text), 11953 (ANSI text).
  void SaveToStream(TStream& stream) const;

  void Lock(bool exclusive) const { FThreadSync.Lock(exclusive); }
  void Unlock() const { FThreadSync.Unlock(); }
  void BeginUpdate() const { Lock(true); }
  void EndUpdate() const { Unlock(); }

  // Orders the lines ignoring case by the locale; 12130 when a pass makes no
  // progress. No OnChange.
  void Sort();
  // Appends every line to destination (under the read lock); 12110 for null.
  void ExportToTstrings(TStringList* destination) const;

 private:
  // The unlocked work of the public operations. REQUIRES: the lock held.
  void DoSetSize(int32_t new_size);
  void DoAppend(WideString value);
  void DoDelete(int32_t index);
  int32_t DoIndexOf(WideStringView value) const;
  WideString DoText() const;
  void DoSetText(WideStringView value);
  // The lines become lines (the old ones wiped), or stay when the storage
  // cannot be had.
  void DoReplaceLines(std::vector<WideString> lines);
  // Replaces the lines under the write lock, then notifies.
  void AssignLines(std::vector<WideString> lines);
  // Any change but a whole text given forgets that text.
  void ForgetSourceText();
  void NotifyChange();

  TNotifyEvent FOnChange;
  // Guarded by FThreadSync.
  TVLRGrowth<int32_t> FGrowth;
  std::vector<WideString> FItems;  // size() == FGrowth.AllocItemCount
  bool FUnicode = false;
  WideString FSourceText;
  bool FHasSourceText = false;
  mutable TVLRReadWriteThreadSyncByCriticalSections FThreadSync;
};

}  // namespace vlr
