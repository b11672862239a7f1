// Stateless text helpers: replacement, splitting and joining, parts of
// texts, padding, positions, URL escaping, safe names, wrapping, e-mail
// addresses and the texts that mean true and false. Positions are 1-based;
// comparisons are case-sensitive unless a routine says otherwise, and
// "without regard to case" folds only A to Z.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"

// Every occurrence, left to right; inserted text is never searched again.
// An empty pattern never occurs.
WideString ReplaceAll(WideStringView text, WideStringView pattern, WideStringView replacement);
WideString ReplaceAllWide(WideStringView text, WideStringView pattern, WideStringView replacement);
// Parts before each separator (empty ones too), then a non-empty rest.
bool SplitString(WideStringView text, WideStringView separator, TStringList& list);
// Lines end at CR LF or at a lone CR; a bare LF stays inside its line.
bool SplitLines(WideStringView text, TStringList& list);
// Every entry followed by the separator.
WideString JoinStrings(WideStringView separator, const TStringList& list);
// Alternating parts and tags between separators; false when the last tag is
// not closed (its text then becomes a part).
bool SplitTagged(WideStringView text, WideStringView separator, TStringList& parts, TStringList& tags);
WideString RepeatText(WideStringView text, int32_t count);
WideString TextBefore(WideStringView text, WideStringView separator, WideStringView fallback = u"");
WideString TextAfter(WideStringView text, WideStringView separator, WideStringView fallback = u"");
WideString TextBetween(WideStringView text, WideStringView start_marker, WideStringView end_marker);
WideString RightStr(WideStringView text, int32_t n);
WideString PadText(WideStringView text, char16_t pad, int32_t width, bool on_the_left);
// n-th occurrence, overlapping ones counted; 0 when there are fewer.
int32_t PosNth(WideStringView pattern, WideStringView text, int32_t n);
// n-th occurrence counted from the end; 0 when there are fewer.
int32_t PosFromEnd(WideStringView pattern, WideStringView text, int32_t n);
void StringsFromArray(TStringList& list, std::initializer_list<WideStringView> texts);
// Selects the first item equal to the text in a list control's items and
// returns its index; -1 (selection unchanged) when there is none.
int32_t SelectComboText(const TStringList& items, int32_t& item_index, WideStringView text);
bool IsPrintableAscii(uint32_t code);
// "&" -> "%26", '"' -> "%22", LF -> "%0A", CR -> "%0D"; nothing else.
WideString EscapeUrlText(WideStringView text);
// Trimmed, without leading and trailing dots, "\" and "/" made "_"; the
// fallback when nothing is left. Not a path check: names from containers or
// URLs go through ResolveContainedPath (platform/win/contained_path.h).
WideString MakeSafeName(WideStringView text, WideStringView fallback);
// Reorders the entries with the run-time library's random generator.
void ShuffleStrings(TStringList& list);
// minimum to maximum - 1 characters with codes 33 to 125.
WideString RandomText(int32_t minimum, int32_t maximum);
// Lines of at most width characters joined by CR LF. A width below 1 leaves
// the trimmed text unbroken.
WideString WrapText(WideStringView text, int32_t width);
bool IsValidEmail(WideStringView text);

// Trimmed, A to Z folded: "ja" "j" "yes" "y" "true" "on" "1" "-1".
bool IsTrueText(WideStringView text);
// "nein" "n" "no" "false" "off" "0".
bool IsFalseText(WideStringView text);
bool IsBoolText(WideStringView text);
WideString BoolToString(bool flag);
