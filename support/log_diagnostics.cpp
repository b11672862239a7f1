// The log writer's diagnostics: the stopwatch with control points, the
// hand-kept call-stack tracer whose depth indents every line, hexadecimal
// dumps, rate-limited progress lines and dataset record dumps.
#include <algorithm>
#include <cstdint>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "support/log.h"
#include "support/log_record_view.h"
#include "support/text_helpers.h"

namespace {

// A span split as a time of day (a day or more wraps).
struct TSpan {
  int Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

// A span of 1.5 days, 36 hours, comes out as 12 hours, because the days have no field here.
TSpan SplitSpan(TDateTime span) {
  TSpan s;
  // A clock set back gives no negative pieces.
  DecodeTime(std::max(span, 0.0), s.Hour, s.Minute, s.Second, s.Msec);
  return s;
}

// Zero becomes two blanks, so a column keeps its width while unused units stay empty: 0 gives two
// spaces, 7 gives 07.
WideString TwoDigitsOrBlanks(int value) { return value == 0 ? WideString(u"  ") : Format(u"%.2d", {value}); }

WideString SpanPieces(const TSpan& s) {
  return TwoDigitsOrBlanks(s.Hour) + u"| " + TwoDigitsOrBlanks(s.Minute) + u"| " + TwoDigitsOrBlanks(s.Second) +
         u"| " + Format(u"%.3d", {s.Msec});
}

// The field kind picks the accessor and the text conversion. A kind outside the list yields a
// fixed text instead of an exception, so one such field does not end the dump of the record.
WideString ValueText(const TLogRecordView& record, int32_t index) {
  switch (record.FieldKind(index)) {
    case ftString:
    case ftFixedChar:
      return record.AsString(index);
    case ftSmallint:
    case ftInteger:
    case ftWord:
      return IntToStr(record.AsInteger(index));
    case ftBoolean:
      return BoolToString(record.AsBoolean(index));
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return FloatToStr(record.AsFloat(index));
    case ftDate:
    case ftTime:
    case ftDateTime:
      return DateTimeToStr(record.AsDateTime(index));
    default:
      return u"*type not supported*";
  }
}

}  // namespace

// ---- stopwatch ---------------------------------------------------------------------

void TLog::TimerStart(WideStringView text) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (iTimerCount > 0) {
    // TimerControl takes FLock again, which works because the mutex is recursive.
    TimerControl(text);
    return;
  }
  dtTimerStart = Now();
  // Holds the total reached at the latest control point, not a clock time, so it starts at zero.
  dtTimerInterim = 0;
  // Set before the block is written, so the watch runs even if the heading is lost.
  iTimerCount = 1;
  const TSpan start = SplitSpan(TimeOf(dtTimerStart));
  try {
    WriteBlock(kLogTimer,
               {RepeatText(u"/\\", 29),
                Format(u"Startzeit: %.2d:%.2d Uhr %.2d.%.3d seconds (sec.msec) ",
                       {start.Hour, start.Minute, start.Second, start.Msec}),
                u"", u"             Total     ||     Interim    ||    Description",
                u"        h | m | s | ms || h | m | s | ms || ",
                u"Start : " + Format(u"%.2d| %.2d| %.2d| %.3d||", {0, 0, 0, 0}) +
                    Format(u" %.2d| %.2d| %.2d| %.3d||", {0, 0, 0, 0}) + WideString(text)});
  } catch (const std::exception&) {
    Error(u"It could not be written into the file");
  }
}

// On a stopped watch this starts it, with the comment as the description of the start line.
void TLog::TimerControl(WideStringView comment) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (iTimerCount == 0) {
    TimerStart(comment);
    return;
  }
  const TDateTime total = Now() - dtTimerStart;
  // The interim is the growth of the total since the previous point: points 5 and 8 seconds after
  // the start show totals of 5 and 8 and interims of 5 and 3.
  const TDateTime interim = total - dtTimerInterim;
  dtTimerInterim = total;
  // TimerStart left the count at 1, so the first control point is Z0001.
  const int32_t point = iTimerCount++;
  try {
    WriteBlock(kLogTimer, {Format(u"Z%.4d : ", {point}) + SpanPieces(SplitSpan(total)) + u"|| " +
                               SpanPieces(SplitSpan(interim)) + u"||" + WideString(comment)});
  } catch (const std::exception&) {
    // a timer line is lost like any line that cannot be written
  }
}

// Returns false only if no watch was running; a block that cannot be written still ends the watch
// and returns true.
bool TLog::TimerEnd() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (iTimerCount == 0) return false;
  iTimerCount = 0;
  const TSpan total = SplitSpan(Now() - dtTimerStart);
  try {
    WriteBlock(kLogTimer, {WideString(58, u'-'),
                           u"Ende  : " + TwoDigitsOrBlanks(total.Hour) + u"| " + TwoDigitsOrBlanks(total.Minute) +
                               u"| " + TwoDigitsOrBlanks(total.Second) + u"| " + TwoDigitsOrBlanks(total.Msec) +
                               u"     Timer end",
                           RepeatText(u"\\/", 29)});
  } catch (const std::exception&) {
    // a timer line is lost like any line that cannot be written
  }
  return true;
}

// ---- call-stack tracer -------------------------------------------------------------

// The settings StackStep and StacksizeDel come from the user's registry:
// they are clamped here, so that a step below 1 still makes room and a
// deletion count out of range still keeps the list's indexes valid.
void TLog::Push(WideStringView pid) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const auto count = static_cast<int32_t>(slStack.size());
  // slStack is the storage and iStkCount the number of live entries at its front; slots from
  // iStkCount on are spare room. Work is needed here only when no spare slot is left.
  if (count <= iStkCount) {
    const int32_t max = IntSetting(TLogSetting::StacksizeMax);
    // The depth must be above zero for the shrinking branch: with no entries there is nothing to
    // delete and the clamp below would have its bounds reversed. An empty list grows instead,
    // whatever the maximum is.
    if (count >= max && iStkCount > 0) {
      Debug(u"Stack too large: shrinking...");
      const int32_t del = std::clamp(IntSetting(TLogSetting::StacksizeDel), 1, iStkCount);
      // The oldest entries give way. With a maximum of 100, 100 live entries and a deletion count
      // of 20, slots 20 to 99 move to 0 to 79 and the depth becomes 80, which frees the slot the
      // new entry needs.
      std::move(slStack.begin() + del, slStack.begin() + iStkCount, slStack.begin());
      iStkCount = std::clamp(max - del, 0, iStkCount - del);
    } else {
      slStack.resize(static_cast<size_t>(count + std::max(1, IntSetting(TLogSetting::StackStep))));
    }
  }
  // Logged before the depth grows, while Pop lowers the depth before it logs, so a matching pair
  // of lines is written at the same depth.
  Log(kLogCallstack, u"PUSH: " + WideString(pid));
  slStack[static_cast<size_t>(iStkCount)] = WideString(pid);
  ++iStkCount;
}

// Takes off the top entry if it matches pid, ignoring case. Otherwise it looks further down for a
// push whose own pop was missed. On an empty stack nothing is logged, but the storage may still
// shrink.
void TLog::Pop(WideStringView pid) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (iStkCount > 0) {
    --iStkCount;
    Log(kLogCallstack, u"POP: " + WideString(pid));
    WideString& top = slStack[static_cast<size_t>(iStkCount)];
    if (SameText(top, pid)) {
      top = TextSetting(TLogSetting::StackRemoved);
    } else {
      // The top slot already counts as one of the StackSearch positions. With five entries the
      // depth is now 4; a search width of 3 gives a lowest slot of 2, so slots 3 and 2 are still
      // tried.
      const int32_t lowest = std::max(iStkCount - IntSetting(TLogSetting::StackSearch) + 1, 0);
      int32_t found = -1;
      for (int32_t k = iStkCount - 1; k >= lowest && found < 0; --k) {
        if (SameText(slStack[static_cast<size_t>(k)], pid)) found = k;
      }
      const WideString quoted = u"\"" + WideString(pid) + u"\"";
      if (found >= 0) {
        Error(u"POP finds PUSH for " + quoted + u" " + IntToStr(iStkCount - found) + u" positions shifted!");
        // Drops the found entry and everything above it. Found in slot 2 with the depth at 4, it
        // is reported as 2 positions shifted and the depth becomes 2.
        iStkCount = found;
      } else {
        // The depth stays lowered by one, so the unmatched top entry is gone as well.
        Error(u"POP does not find PUSH for " + quoted + u". ");
      }
    }
  }
  const auto count = static_cast<int32_t>(slStack.size());
  const int32_t minimum = IntSetting(TLogSetting::StacksizeMin);
  // Storage is given back only when under 40 percent of it is live, so that alternating pushes and
  // pops near a limit do not resize it each time.
  if (count > minimum && iStkCount < 0.4 * count) {
    // Keeps the live entries plus one step and one slot, but never less than the minimum. With 100
    // slots, 30 live, a step of 10 and a minimum of 20, 41 slots remain. The result always exceeds
    // the depth, so no live entry is cut off.
    int32_t keep = std::max(1, IntSetting(TLogSetting::StackStep)) + iStkCount + 1;
    keep = std::max(std::min(keep, count), minimum);
    if (keep < count) slStack.resize(static_cast<size_t>(keep));
  }
}

// A depth below 1 lists the whole stack, and a larger one is capped at the live entries. The
// newest entry comes first.
void TLog::LogCallstack(int32_t depth) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  Log(kLogCallstack, u"------ Callstack ----");
  const int32_t shown = depth < 1 ? iStkCount : std::min(depth, iStkCount);
  for (int32_t i = 0; i < shown; ++i) Log(kLogCallstack, slStack[static_cast<size_t>(iStkCount - 1 - i)]);
  Log(kLogCallstack, u"--------end--------");
}

int32_t TLog::StackDepth() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return iStkCount;
}

// ---- dumps -------------------------------------------------------------------------

void TLog::WriteDumpLine(WideStringView line) {
  WideString prefix;
  // Admit decides whether the line is written and supplies its prefix; a refused line is dropped.
  if (Admit(kLogContinuation, prefix)) WriteLine(prefix + WideString(line));
}

// Entries come one at a time from next (false at the end), so that a large
// stream is never held whole. Hexadecimal part: a blank before entries 0, 4,
// 8 ... of a line, then the value in at least two digits; the short last
// line is padded so that its characters line up with the full lines.
void TLog::WriteDump(WideStringView header, WideStringView end_line, const std::function<bool(uint32_t&)>& next,
                     int32_t per_line, const std::function<WideString(int64_t first)>& label) {
  Info(header);
  WideString hex, chars;
  int32_t in_line = 0;
  int64_t first = 0;
  const auto flush = [&]() {
    if (in_line > 0 && per_line > in_line) {
      // A full line of 16 has 32 digits and 4 blanks, 36 characters. With 5 entries the hex part
      // has 12, and the 11 missing ones add 22 + 2 = 24. This lines up when per_line is a multiple
      // of four and each value fits two digits.
      const int32_t missing = per_line - in_line;
      hex += WideString(static_cast<size_t>(missing * 2 + missing / 4), u' ');
    }
    if (in_line > 0) WriteDumpLine(label(first) + u": " + hex + u"  " + chars);
    // Moved on only after the label was made, so a label gets the index of its line's first entry.
    first += in_line;
    in_line = 0;
    hex.clear();
    chars.clear();
  };
  for (uint32_t value = 0; next(value);) {
    if (in_line % 4 == 0) hex += u' ';
    hex += IntToHex(value, 2);
    // Only printable ASCII is shown as itself; control characters and values above 126 become a
    // dot, so they cannot break the line.
    chars += value >= 32 && value <= 126 ? static_cast<char16_t>(value) : u'.';
    // A per_line below 1 is never reached, so the whole dump then gathers into one line.
    if (++in_line == per_line) flush();
  }
  // Writes the short last line. It does nothing after an exact multiple of per_line or without
  // entries, when only header and end line appear.
  flush();
  Info(end_line);
}

void TLog::LogBuffer(WideStringView text, std::span<const char16_t> data, int32_t bytes_per_line) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  try {
    const auto address = static_cast<int64_t>(reinterpret_cast<uintptr_t>(data.data()));
    size_t at = 0;
    WriteDump(WideString(text) + u" -- Dump of " + IntToStr(static_cast<int64_t>(data.size())) +
                  u" bytes from address " + IntToHex(address, 8) + u":",
              u"-------- End of Dump -----------------------------",
              [&](uint32_t& value) {
                if (at >= data.size()) return false;
                value = data[at++];
                // The label advances by two bytes for each entry, the size of a char16_t: with 16
                // entries on a line, addresses rise by 32.
                return true;
              },
              bytes_per_line, [&](int64_t first) { return IntToHex(address + 2 * first, 8); });
  } catch (const std::exception&) {
    Error(u"Error in logging buffer.");
  }
}

void TLog::LogStream(WideStringView text, TStream& stream, int64_t start, int64_t count, int32_t bytes_per_line) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Stays -1 if the position could not be read, and then no attempt is made to restore it.
  int64_t saved = -1;
  try {
    saved = stream.GetPosition();
    // Limits the dump to what the stream holds: from start 90 in a stream of 100, a count of 50
    // gives 10. A start past the end gives 0 and leaves the position alone.
    const int64_t n = std::max<int64_t>(0, std::min(count, stream.GetSize() - start));
    if (n > 0) stream.SetPosition(start);
    int64_t done = 0;
    WriteDump(WideString(text) + u" -- Stream Dump of " + IntToStr(n) + u" bytes:",
              u"-------- End of Stream-Dump -----------------------------",
              [&](uint32_t& value) {
                if (done >= n) return false;
                uint8_t byte = 0;
                stream.ReadBuffer(&byte, 1);
                value = byte;
                ++done;
                return true;
              },
              bytes_per_line, [&](int64_t first) { return IntToHex(start + first, 4); });
  } catch (const std::exception&) {
    Error(u"Error in logging stream.");
  }
  // Restoring has its own try block, so the caller's position is also put back after a dump that
  // failed halfway.
  try {
    if (saved >= 0) stream.SetPosition(saved);
  } catch (const std::exception&) {
    Error(u"Error in logging stream.");
  }
}

void TLog::LogBinStr(WideStringView text, WideStringView s, int32_t bytes_per_line) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  try {
    size_t at = 0;
    WriteDump(WideString(text) + u" -- String Dump of " + IntToStr(static_cast<int64_t>(s.size())) + u" bytes:",
              u"-------- End of String-Dump -----------------------------",
              [&](uint32_t& value) {
                if (at >= s.size()) return false;
                value = s[at++];
                return true;
              },
              bytes_per_line, [&](int64_t first) { return IntToHex(first + 1, 4); });
  } catch (const std::exception&) {
    Error(u"Error in logging string.");
  }
}

// ---- progress ----------------------------------------------------------------------

void TLog::ResetLogPct(int32_t max) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  dtLogPctStart = dtLogPctLast = Now();
  // LogPct divides by this value, so zero is replaced by 1.
  iLogPctMax = max == 0 ? 1 : max;
  bLogPctReachedFirst = bLogPctReachedSecond = false;
  iLogPctLastPct = 0;
}

// A line is due once after the first delay in seconds, once after the second in minutes, and
// otherwise when a new percentage step is reached and enough time has passed since the last line.
// Both delays are divided into fractions of a day, the unit of TDateTime.
void TLog::LogPct(int32_t x, WideStringView text) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const TDateTime now = Now();
  bool due = false;
  if (!bLogPctReachedFirst && now >= dtLogPctStart + GetLogPctFirstInfoSecs() / 86400.0) {
    bLogPctReachedFirst = true;
    due = true;
  }
  if (!bLogPctReachedSecond && now >= dtLogPctStart + GetLogPctSecondInfoMins() / 1440.0) {
    bLogPctReachedSecond = true;
    due = true;
  }
  // Widened first, because x * 100 would overflow 32 bits from about 21.5 million on.
  const int64_t pct = static_cast<int64_t>(x) * 100 / iLogPctMax;
  const int32_t step = GetLogPctPercentage();
  if (pct >= static_cast<int64_t>(iLogPctLastPct) + step) {
    // Rounded down to a whole step: with a step of 10 and a last value of 20, 37 percent stores
    // 30, so the next step is due at 40. It is stored even when the time limit holds the line
    // back, so that step is skipped, not made up later.
    iLogPctLastPct = static_cast<int32_t>(pct - pct % step);
    if (now >= dtLogPctLast + GetLogPctDiffInfoSecs() / 86400.0) due = true;
  }
  if (!due) return;
  Log(GetLogPctLoglevel(), Trim(text) + u" " + IntToStr(pct) + u"% (" + IntToStr(x) + u"/" + IntToStr(iLogPctMax) + u")");
  dtLogPctLast = now;
}

// ---- record dumps ------------------------------------------------------------------

bool TLog::LogRecord(const TLogRecordView& record) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  try {
    Info(u"Datensatz aus Dataset: <" + record.Name() + u">");
    Info(u"");
    for (int32_t i = 0; i < record.FieldCount(); ++i) {
      Info(PadText(record.FieldName(i) + u":", u' ', 30, false) + u"<" + ValueText(record, i) + u">");
    }
    Info(WideString(61, u'-'));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Only builds the text and neither logs nor locks. Index PK on field ID with the value 7 gives
// "Key: index: PK <ID:7> ", or "<7>" without field names. A null table or a failed read gives a
// fixed text, so the result can go straight into a message.
WideString TLog::RecordKeyInfo(const TLogRecordView* table, bool show_field_names) {
  if (!table) return u"Key: kann nicht bestimmt werden **";
  try {
    WideString result = u"Key: ";
    const WideString index_name = table->IndexName();
    if (!index_name.empty()) result += u"index: " + index_name + u" ";
    for (const int32_t field : table->IndexFields()) {
      result += u"<" + (show_field_names ? table->FieldName(field) + u":" : WideString()) +
                ValueText(*table, field) + u">";
    }
    return result + u" ";
  } catch (const std::exception&) {
    return u"Key: Fehler bei der Ermittlung";
  }
}
