// What the framework reads from a dataset's SQL text for a data provider:
// the one table a query reads, and the order its ORDER BY clause gives.
//
// The text is read as tokens: words, names in double quotes, square
// brackets or back quotes (a doubled closing character stands for one),
// strings in single quotes, numbers, parameters, punctuation; blanks and
// "--", "//" and "/* */" comments separate them. Words compare without
// regard to case. Only the outermost level counts (not what parentheses
// enclose), and only the first command of the text.
// Nothing is kept between calls; data_set is only read.
#pragma once

#include <memory>

#include "platform/db/index_defs.h"
#include "platform/rtl/types.h"

class TDataSet;

// The table a single-table SELECT reads: the name after FROM, unquoted, with
// or without an alias. Empty when the text is no SELECT or reads anything
// else: several tables (a "," or a join), a sub-query, a name qualified by
// a database, a set operation. Updates written against a wrong table would
// change the wrong rows, so anything doubtful gives none.
WideString GetTableNameFromSQL(WideStringView sql);

// An index definition (no name) whose fields are the columns ORDER BY lists,
// ";"-separated, with those marked DESC (or DESCENDING) in DescFields and
// those marked NOCASE in CaseInsFields. A column given by its position is
// the data_set's field there; a qualified name counts by its last part.
// nullptr without ORDER BY, or when an item is no column (an expression, a
// position outside the fields, ORDER BY INDEX): no index gives that order.
// The caller owns the result.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(WideStringView sql, const TDataSet& data_set);
