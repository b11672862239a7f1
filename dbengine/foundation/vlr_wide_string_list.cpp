/*
 * Keeps wide text lines in a vector with spare slots at its end; FGrowth.ItemCount says how many
 * slots are lines. Public operations take the lock, and the Do... methods they share take none, so
 * these can call one another. A whole text is split by DoSetText and swapped in by DoReplaceLines,
 * and DoText joins the lines again. FUnicode chooses the form SaveToStream writes. FSourceText
 * keeps the last text as it was given until a change to the lines forgets it.
 */
#include "vlr_wide_string_list.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "vlr_container_messages.h"
#include "vlr_engine_settings.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_messages.h"
#include "vlr_quick_sort_internal.h"
#include "vlr_stream_routines.h"
#include "vlr_undo_on_failure.h"
#include "vlr_wipe_routines.h"

namespace vlr {

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
// The byte order mark U+FEFF in little-endian order. SaveToStream writes it ahead of Unicode text,
// and LoadFromStream tests for it to tell UTF-16LE from ANSI.
constexpr uint8_t kUnicodeMark[2] = {0xFF, 0xFE};

bool AnyWideChars(std::span<const WideString> lines) {
  return std::any_of(lines.begin(), lines.end(), [](const WideString& line) { return HasWideChars(line); });
}

// Lines that are dropped: wiped while EncryptionInUse.
void WipeLines(std::span<WideString> lines) {
  for (WideString& line : lines) WipeWideString(line, true);
}

// Bytes that held list text: wiped while EncryptionInUse, then released.
void WipeBytes(std::vector<uint8_t>& bytes) {
  if (EncryptionInUse() && !bytes.empty()) SecureZero(bytes.data(), bytes.size());
  bytes.clear();
}

std::vector<uint8_t> Utf16LEBytes(WideStringView text) {
  std::vector<uint8_t> bytes(text.size() * 2);
  PutUtf16LE(bytes.data(), text);
  return bytes;
}

}  // namespace

TVLRWideStringList::TVLRWideStringList(int32_t size, int32_t default_alloc_by, int32_t maximum_alloc_by)
    : FGrowth(default_alloc_by, maximum_alloc_by), FThreadSync(this, "TVLRWideStringList", "") {
  DoSetSize(size);
}

TVLRWideStringList::~TVLRWideStringList() {
  WipeLines(FItems);
  WipeWideString(FSourceText, true);
}

// Callers let their own guard go first, but a thread inside BeginUpdate still holds the lock while
// the handler runs.
void TVLRWideStringList::NotifyChange() {
  if (FOnChange) FOnChange(*this);
}

// --- unlocked work ---------------------------------------------------------

void TVLRWideStringList::ForgetSourceText() {
  if (!FHasSourceText) return;
  WipeWideString(FSourceText, true);
  FHasSourceText = false;
}

// The lines cut off are wiped while their slots still exist, because FitStorage may release them.
// FGrowth takes the new counts only once the storage fits. Going from 5 lines to 3 wipes slots 3
// and 4.
void TVLRWideStringList::DoSetSize(int32_t new_size) {
  const TVLRGrowth<int32_t> next = FGrowth.Resized(new_size);
  for (int32_t i = new_size; i < FGrowth.ItemCount; ++i) WipeWideString(FItems[i], true);
  FitStorage(FItems, next);
  FGrowth = next;
  ForgetSourceText();
}

void TVLRWideStringList::DoAppend(WideString value) {
  DoSetSize(FGrowth.ItemCount + 1);
  FItems[static_cast<size_t>(FGrowth.ItemCount - 1)] = std::move(value);
}

// An index outside the range, such as the -1 that DoIndexOf gives Remove for a missing line,
// changes nothing.
void TVLRWideStringList::DoDelete(int32_t index) {
  const int32_t count = FGrowth.ItemCount;
  if (index < 0 || index >= count) return;
  ForgetSourceText();
  // Asked before the line is wiped, since an emptied slot has no characters left to test. Only the
  // loss of a wide line can change the answer, so other deletions skip the scan of the remaining
  // lines.
  const bool had_wide_chars = FUnicode && HasWideChars(FItems[index]);
  WipeWideString(FItems[index], true);
  if (index == count - 1) {
    DoSetSize(count - 1);
  } else {
    // The emptied slot travels to the end, so no slot keeps a removed line.
    for (int32_t i = index; i < count - 1; ++i) FItems[i].swap(FItems[i + 1]);
    // Just the count drops and the slot stays as a spare, so size() still equals AllocItemCount.
    // Deleting A from A, B, C leaves B, C and an empty slot, with ItemCount 2.
    --FGrowth.ItemCount;
  }
  if (had_wide_chars) {
    FUnicode = AnyWideChars(std::span(FItems).first(static_cast<size_t>(FGrowth.ItemCount)));
  }
}

int32_t TVLRWideStringList::DoIndexOf(WideStringView value) const {
  // The search ends at the last line: the spare slots are empty texts, and a search for the empty
  // text would otherwise find one.
  const auto end = FItems.begin() + FGrowth.ItemCount;
  const auto it = std::find(FItems.begin(), end, value);
  return it == end ? -1 : static_cast<int32_t>(it - FItems.begin());
}

WideString TVLRWideStringList::DoText() const {
  WideString text;
  for (int32_t i = 0; i < FGrowth.ItemCount; ++i) {
    text += FItems[i];
    text += u"\r\n";
  }
  return text;
}

void TVLRWideStringList::DoSetText(WideStringView value) {
  if (value.empty()) {
    DoSetSize(0);
    return;
  }
  std::vector<WideString> lines;
  WideString source;
  // A failure before Dismiss wipes the partly built lines and the copied text; the list itself is
  // unchanged until DoReplaceLines has its storage.
  TUndoOnFailure wipe([&] {
    WipeLines(lines);
    WipeWideString(source, true);
  });
  const size_t n = value.size();
  size_t p = 0;
  // Each turn takes one line, then at most one CR, one LF and one zero, in that order. "a\r\nb"
  // gives a and b, while "a\n\rb" gives a, an empty line and b, because the CR after the LF starts
  // a new turn.
  while (p < n) {
    const size_t start = p;
    while (p < n && value[p] != kCR && value[p] != kLF && value[p] != 0) ++p;
    lines.emplace_back(value.substr(start, p - start));
    if (p < n && value[p] == kCR) ++p;
    if (p < n && value[p] == kLF) ++p;
    if (p < n && value[p] == 0) ++p;
  }
  source = WideString(value);
  DoReplaceLines(std::move(lines));
  wipe.Dismiss();
  // The whole text can be tested in place of the lines, as the separators left out are all below
  // U+0100.
  FUnicode = HasWideChars(value);
  // The old text was wiped as the lines were replaced.
  FSourceText.swap(source);
  FHasSourceText = true;
}

void TVLRWideStringList::DoReplaceLines(std::vector<WideString> lines) {
  TUndoOnFailure wipe([&] { WipeLines(lines); });
  const TVLRGrowth<int32_t> next = FGrowth.Resized(0).Resized(static_cast<int32_t>(lines.size()));
  // The new storage is whole before the old lines go: a failure leaves them.
  lines.resize(static_cast<size_t>(next.AllocItemCount));
  wipe.Dismiss();
  WipeLines(std::span(FItems).first(static_cast<size_t>(FGrowth.ItemCount)));
  FItems.swap(lines);
  FGrowth = next;
  ForgetSourceText();
}

void TVLRWideStringList::AssignLines(std::vector<WideString> lines) {
  {
    TVLRLockGuard guard(FThreadSync, true);
    const bool wide_chars = AnyWideChars(lines);
    DoReplaceLines(std::move(lines));
    FUnicode = wide_chars;
  }
  NotifyChange();
}

// --- public operations -----------------------------------------------------

int32_t TVLRWideStringList::Count() const {
  TVLRLockGuard guard(FThreadSync, false);
  return FGrowth.ItemCount;
}

bool TVLRWideStringList::Unicode() const {
  TVLRLockGuard guard(FThreadSync, false);
  return FUnicode;
}

WideString TVLRWideStringList::GetStrings(int32_t index) const {
  TVLRLockGuard guard(FThreadSync, false);
  if (index < 0 || index >= FGrowth.ItemCount) return WideString();
  return FItems[index];
}

void TVLRWideStringList::SetStrings(int32_t index, const WideString& value) {
  {
    TVLRLockGuard guard(FThreadSync, true);
    if (index >= 0 && index < FGrowth.ItemCount) {
      ForgetSourceText();
      WipeWideString(FItems[index], true);
      FItems[index] = value;
      if (HasWideChars(value)) FUnicode = true;
    }
  }
  NotifyChange();
}

int32_t TVLRWideStringList::Add(const WideString& value, bool add_if_not_exists) {
  int32_t result = -1;
  {
    TVLRLockGuard guard(FThreadSync, true);
    if (HasWideChars(value)) FUnicode = true;
    // Search and append share one write lock, so two threads adding the same text with
    // add_if_not_exists cannot both append it.
    if (!add_if_not_exists || DoIndexOf(value) < 0) {
      DoAppend(value);
      result = FGrowth.ItemCount - 1;
    }
  }
  NotifyChange();
  return result;
}

void TVLRWideStringList::Delete(int32_t index) {
  {
    TVLRLockGuard guard(FThreadSync, true);
    DoDelete(index);
  }
  NotifyChange();
}

void TVLRWideStringList::Remove(const WideString& value) {
  TVLRLockGuard guard(FThreadSync, true);
  DoDelete(DoIndexOf(value));
}

int32_t TVLRWideStringList::IndexOf(WideStringView value) const {
  TVLRLockGuard guard(FThreadSync, false);
  return DoIndexOf(value);
}

void TVLRWideStringList::Clear() {
  {
    TVLRLockGuard guard(FThreadSync, true);
    DoSetSize(0);
  }
  NotifyChange();
}

WideString TVLRWideStringList::Text() const {
  TVLRLockGuard guard(FThreadSync, false);
  return DoText();
}

WideString TVLRWideStringList::SourceText() const {
  TVLRLockGuard guard(FThreadSync, false);
  return FHasSourceText ? FSourceText : DoText();
}

void TVLRWideStringList::SetText(WideStringView value) {
  {
    TVLRLockGuard guard(FThreadSync, true);
    DoSetText(value);
  }
  NotifyChange();
}

void TVLRWideStringList::Assign(const TPersistent& source) {
  // A snapshot first: no two list locks are ever held together.
  std::vector<WideString> lines;
  if (const auto* list = dynamic_cast<const TVLRWideStringList*>(&source)) {
    // Held for the copy alone. A list can therefore be assigned to itself: the read lock is gone
    // before AssignLines asks for the write lock.
    TVLRLockGuard guard(list->FThreadSync, false);
    lines.assign(list->FItems.begin(), list->FItems.begin() + list->FGrowth.ItemCount);
  } else if (const auto* strings = dynamic_cast<const TStringList*>(&source)) {
    for (int32_t i = 0; i < strings->Count(); ++i) lines.push_back(strings->Strings(i));
  } else {
    RaiseVLR(11946, SInvalidWideStringListSource,
             {IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&source)), 8), source.ClassName()});
  }
  AssignLines(std::move(lines));
}

void TVLRWideStringList::Assign(const TPersistent* source) {
  if (source == nullptr) RaiseVLR(11947, SNilPointerOccured);
  Assign(*source);
}

void TVLRWideStringList::LoadFromStream(TStream& stream) {
  {
    TVLRLockGuard guard(FThreadSync, true);
    const int64_t position = stream.GetPosition();
    const int64_t count = std::max<int64_t>(stream.GetSize() - position, 0);
    if (count > std::numeric_limits<int32_t>::max()) {
      RaiseVLR(11949, SCannotReadFromStream, {position, stream.GetSize(), count, int64_t{0}});
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    // Everything is read before DoSetText touches the lines, so a failed read leaves the list as
    // it was.
    LoadBufferFromStream(bytes.data(), static_cast<int32_t>(count), stream, 11949);
    WideString text;
    // An odd count cannot be whole UTF-16 units and is read as ANSI even after FF FE. The bytes FF
    // FE 41 00 42 00 make count 6, so 6 / 2 - 1 = 2 units, "AB", are taken after the mark.
    if (count > 1 && count % 2 == 0 && bytes[0] == kUnicodeMark[0] && bytes[1] == kUnicodeMark[1]) {
      text = GetUtf16LE(bytes.data() + 2, static_cast<size_t>(count / 2 - 1));
    } else {
      text = AnsiToWide(AnsiStringView(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    WipeBytes(bytes);
    DoSetText(text);
    WipeWideString(text, true);
  }
  NotifyChange();
}

void TVLRWideStringList::SaveToStream(TStream& stream) const {
  TVLRLockGuard guard(FThreadSync, false);
  WideString text = DoText();
  std::vector<uint8_t> bytes;
  if (FUnicode) {
    SaveBufferToStream(kUnicodeMark, 2, stream, 11950);
    // DoText ends in CR LF, which the Unicode form leaves out: lines a and b make 6 units, of
    // which 4 are written as 8 bytes. The test for an empty text keeps size() - 2 from wrapping
    // below zero.
    bytes = Utf16LEBytes(WideStringView(text).substr(0, text.empty() ? 0 : text.size() - 2));
    WipeWideString(text, true);
    SaveBufferToStream(bytes.data(), static_cast<int32_t>(bytes.size()), stream, 11951);
  } else {
    AnsiString ansi = WideToAnsi(text);
    WipeWideString(text, true);
    SaveBufferToStream(ansi.data(), static_cast<int32_t>(ansi.size()), stream, 11953);
    WipeAnsiString(ansi, true);
  }
  WipeBytes(bytes);
}

void TVLRWideStringList::Sort() {
  TVLRLockGuard guard(FThreadSync, true);
  const int32_t count = FGrowth.ItemCount;
  if (count < 2) return;
  // The given text has the old order and no longer matches. Lists of fewer than two lines returned
  // above and keep theirs. FUnicode stays as it is, since sorting moves lines without changing
  // them.
  ForgetSourceText();
  QuickSortFollowingPivot(
      0, count - 1, [this](int32_t a, int32_t b) { return LocaleCompareWide(FItems[a], FItems[b], false); },
      [this](int32_t a, int32_t b) { FItems[a].swap(FItems[b]); },
      [count](int32_t i, int32_t j, int32_t lo, int32_t hi) {
        RaiseVLR(12130, SSortingErrorWideStringList, {i, j, lo, hi, count});
      });
}

void TVLRWideStringList::ExportToTstrings(TStringList* destination) const {
  if (destination == nullptr) RaiseVLR(12110, SNilPointerOccured);
  TVLRLockGuard guard(FThreadSync, false);
  for (int32_t i = 0; i < FGrowth.ItemCount; ++i) destination->Add(FItems[i]);
}

}  // namespace vlr
