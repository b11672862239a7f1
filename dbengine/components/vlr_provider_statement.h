// The rewriting of a data provider's statement into the engine's dialect.
// A provider puts names between the quote character " @ " (a blank, "@", a
// blank); the statement is read with the SQL lexer command by command and
// every token is written again followed by one blank:
//   "@" name "@"     "[name]" ("]" doubled); only a closing "@" is skipped,
//                    and an "@" with nothing after it stays a word
//   'text', "text"   "text" (inner double quotes doubled)
//   [name], `name`   as they came, their closing character doubled
//   :name            ":name", or ":'name'" when the name is no plain word
//   other tokens     their text (a hexadecimal number its decimal value)
// Each command ends with ";" and CR LF. Raises the lexer's errors.
#pragma once

#include "platform/rtl/types.h"

namespace vlr {

WideString TranslateProviderStatement(WideStringView text);

// The table a data provider writes to for a query's text: the framework's
// reading of the text (GetTableNameFromSQL), except that the engine's word
// MEMORY right after the first FROM outside parentheses is no table name
// but says that the table lies in the in-memory database. A text the lexer
// refuses gets the framework's reading.
struct TProviderTable {
  WideString Name;
  bool InMemory = false;
};
TProviderTable ProviderTableOfSQL(WideStringView sql);

}  // namespace vlr
