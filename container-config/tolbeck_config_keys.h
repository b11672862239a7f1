// The key table of the configuration record: one row per key, in the order
// in which the writer emits the elements. The reader, the writer, ResetData,
// TakeOver and LogAll all work from it; nothing about a single key is coded
// anywhere else. The table is checked for consistency at compile time.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "container-config/tolbeck_config.h"
#include "platform/rtl/types.h"

// How the reader turns an element's text into the value.
enum class TConfigReadRule : uint8_t {
  Text,           // the text unchanged
  Integer,        // decimal with an optional sign; else the Missing value
  StrictInteger,  // decimal with an optional sign; else the read fails
  TrueText,       // true when IsTrueText accepts the text
  FalseText,      // false when IsFalseText accepts the text
  StrictBoolean,  // a number (non-zero: true) or "true"/"false" in any case; else the read fails
  DateTime,       // IsoTextToDateTime; 0 when it cannot be read
};

// Text keys whose Missing or Reset value is made at run time.
enum class TConfigComputed : uint8_t {
  Plain,       // empty texts
  HelpUrl,     // Reset: the help link; Missing: empty
  RandomName,  // Reset and Missing: a new GetRandomExtractExePath
};

enum class TConfigLogKind : uint8_t {
  Shown,    // "= " + the value
  Masked,   // "= ***", or "= " when the value is empty
  Omitted,  // no line
};

// Which values of the source TakeOver copies.
enum class TConfigTakeRule : uint8_t {
  NonEmpty,    // texts that are not empty
  NotHelpUrl,  // a text that differs from the help link
  Always,
  NotValue,    // integers that differ from TakeValue
  IsValue,     // Booleans equal to TakeValue
  NonZero,     // date-times that are not 0
};

using TConfigField = std::variant<WideString TTolbeckConfig::*, int32_t TTolbeckConfig::*, bool TTolbeckConfig::*,
                                  TDateTime TTolbeckConfig::*>;

struct TConfigKey {
  const char16_t* Name;  // the key and its element name
  TConfigField Field;
  TConfigReadRule Read;
  int32_t Missing;  // integers and Booleans; texts are empty (see Computed), date-times 0
  int32_t Reset;
  TConfigComputed Computed;
  int16_t ReaderOrder;  // 1-based position in the reader's order
  int16_t LogOrder;     // 1-based position in LogAll; 0 when omitted
  int16_t LabelWidth;   // characters before "= "
  TConfigLogKind Log;
  TConfigTakeRule Take;
  int32_t TakeValue;
  bool Player;  // the player reads the key

  // The writer may replace the value by "***": the password and key entries.
  bool IsSecret() const { return Log != TConfigLogKind::Shown; }
};

inline constexpr int32_t kConfigKeyCount = 130;

// In writer order.
std::span<const TConfigKey> ConfigKeys();
// The same rows in the reader's order and in the log's order (logged keys only).
std::span<const TConfigKey* const> ConfigKeysInReaderOrder();
std::span<const TConfigKey* const> ConfigKeysInLogOrder();
// The row of a key name; nullptr when there is none.
const TConfigKey* FindConfigKey(WideStringView name);

// The operations on one key that the record's operations share.
// Stores a value of the value columns: the number for integers, non-zero for
// Booleans, an empty text, date-time 0.
void StoreConfigValue(TTolbeckConfig& config, const TConfigKey& key, int32_t value);
// Converts the element text by the key's read rule and stores it. Raises
// EConvertError for a text that a strict rule refuses.
void StoreReadValue(TTolbeckConfig& config, const TConfigKey& key, WideStringView text);
// The value as the writer and the log write it: texts unchanged, integers in
// decimal, Booleans "true"/"false", date-times "yyyy-mm-dd hh:nn:ss".
WideString ConfigValueText(const TTolbeckConfig& config, const TConfigKey& key);
// Whether TakeOver copies the source's value of the key.
bool ShouldTakeOver(const TTolbeckConfig& source, const TConfigKey& key, const WideString& help_url);
void CopyConfigValue(TTolbeckConfig& target, const TTolbeckConfig& source, const TConfigKey& key);
