// The older codec layer's string formats: class-level text forms with
// numeric identifiers (copy 1, hexadecimal 16, lower-case hexadecimal 1016,
// Base64 4196, UU 21845, XX 22616), found by identifier in a process-wide
// list. ToStr turns a format's text into bytes, StrTo bytes into text.
// Nothing stored depends on them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/rtl/exception.h"
#include "platform/rtl/types.h"

namespace vlr {

VLR_DECLARE_EXCEPTION(EStringFormat, Exception);

inline constexpr int32_t kDefaultStringFormat = 4196;

// Copies bytes in both directions; any text is valid.
class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  static const TStringFormat& Class();

  virtual AnsiString ToStr(AnsiStringView text) const;
  virtual AnsiString StrTo(AnsiStringView bytes) const;
  virtual AnsiString Name() const { return "copy Input to Output"; }
  virtual int32_t Format() const { return 1; }
  // to_bytes: whether the text can be turned into bytes; the other
  // direction accepts anything.
  virtual bool IsValid(AnsiStringView text, bool to_bytes) const;
};

using TStringFormatClass = const TStringFormat*;

// Two digits per byte; reading takes digits in either case and the prefix
// marks X and $ (the first restarts the output) and skips everything else.
class TStringFormat_HEX : public TStringFormat {
 public:
  static const TStringFormat_HEX& Class();
  AnsiString ToStr(AnsiStringView text) const override;
  AnsiString StrTo(AnsiStringView bytes) const override;
  AnsiString Name() const override { return "Hexadecimal"; }
  int32_t Format() const override { return 16; }
  bool IsValid(AnsiStringView text, bool to_bytes) const override;
  virtual AnsiStringView CharTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  static const TStringFormat_HEXL& Class();
  AnsiString StrTo(AnsiStringView bytes) const override;
  AnsiString Name() const override { return "Hexadecimal lowercase"; }
  int32_t Format() const override { return 1016; }
  AnsiStringView CharTable() const override;
};

// Base64 with "=" padding. Reading pads the text with "=" to a multiple of
// four characters and reads groups of four symbols, skipping other
// characters; each "=" shortens its group by one byte.
class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  static const TStringFormat_MIME64& Class();
  AnsiString ToStr(AnsiStringView text) const override;
  AnsiString StrTo(AnsiStringView bytes) const override;
  AnsiString Name() const override { return "MIME Base 64"; }
  int32_t Format() const override { return 4196; }
  AnsiStringView CharTable() const override;
};

// Lines of up to 45 bytes, each a length character and four characters per
// three bytes (the last group zero-filled), with no separators between lines.
class TStringFormat_UU : public TStringFormat {
 public:
  static const TStringFormat_UU& Class();
  AnsiString ToStr(AnsiStringView text) const override;
  AnsiString StrTo(AnsiStringView bytes) const override;
  AnsiString Name() const override { return "UU Coding"; }
  int32_t Format() const override { return 21845; }
  bool IsValid(AnsiStringView text, bool to_bytes) const override;
  virtual AnsiStringView CharTable() const;
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  static const TStringFormat_XX& Class();
  AnsiString Name() const override { return "XX Coding"; }
  int32_t Format() const override { return 22616; }
  AnsiStringView CharTable() const override;
};

// A class whose identifier is registered already replaces the earlier one in
// its place; others are appended. The six classes above are registered on
// first use. The list is written only at start-up.
void RegisterStringFormats(std::initializer_list<TStringFormatClass> formats);
// The registered class with that identifier (-1: the default 4196), or none.
TStringFormatClass FindStringFormat(int32_t format);

// length < 0 means up to the first zero byte. An unknown identifier raises
// EStringFormat "String Format \"%d\" not exists."; FormatToBytes raises
// "Input is not an valid %s Format." (the format's name) for a text its
// format does not accept.
AnsiString BytesToFormat(const void* buffer, int32_t length, int32_t format);
AnsiString FormatToBytes(const void* buffer, int32_t length, int32_t format);

// CR LF after every full line of line_length characters; the last, shorter
// line gets none. Text of one line or less, or a length <= 0: unchanged.
AnsiString BreakLines(AnsiStringView text, int32_t line_length);
AnsiString RemoveLineBreaks(AnsiStringView text);

}  // namespace vlr
