/*
 * Builds random tables, indexes and SQL statements in pairs, Ours for the engine and Theirs for
 * SQLite, to be run on the same rows. World makes the tables and Query picks the method that
 * writes one class of statement over them, composed from small random conditions and expressions.
 * The two texts are the same except for TOP against LIMIT and for the held scripts. While FParams
 * points at a list, values may be recorded there and written as ":pNN" instead of literals;
 * WithParams sets and clears that pointer. FNextId lasts between calls, so that inserted rows get
 * ids not used before.
 */
#include "tests/dbengine/sql/vlr_sql_diff_generator.h"

#include <algorithm>
#include <cstdio>

namespace vlr::sql_diff {

// The order matters: World and the INSERT take the first column as the unique id, index columns
// come from positions 1 to 7, and UPDATE sets positions 1 to 4 (ia, ib, da, sa), which are NOT
// NULL. The second letter of an integer's name is read too: "b" keeps the wide range of values.
// Check those places before moving or adding a column.
const std::vector<TDiffColumn>& DiffColumns() {
  // No name is a keyword of either dialect.
  static const std::vector<TDiffColumn> kColumns = {
      {"id", dctInteger, false}, {"ia", dctInteger, false}, {"ib", dctInteger, false},
      {"da", dctDouble, false},  {"sa", dctText, false},     {"na", dctInteger, true},
      {"nd", dctDouble, true},   {"ns", dctText, true},
  };
  return kColumns;
}

// The text goes between quotes as it stands, which holds because Word makes letters alone and no
// quote needs doubling. A NULL value may still carry a number or a text, which is ignored here.
std::string TDiffValue::Literal() const {
  if (Null) return "NULL";
  char text[64];
  switch (Type) {
    case dctInteger:
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(Number));
      return text;
    case dctDouble:
      // Quarters print exactly with two decimals, and the point keeps the
      // value a double in both engines.
      std::snprintf(text, sizeof text, "%.2f", Number);
      return text;
    case dctText:
      return "'" + Text + "'";
  }
  return "NULL";
}

std::string TDiffGenerator::Word(int32_t max_length) {
  // Few letters and short words, so that equal texts, LIKE hits and groups occur.
  const int32_t length = Chance(70) ? Range(1, 3) : Range(1, max_length);
  std::string word;
  for (int32_t i = 0; i < length; ++i) {
    // At least four letters in five come from the first three of the alphabet. Capitals need
    // FWhole.
    word += static_cast<char>((FWhole && Chance(30) ? 'A' : 'a') + Pick(Chance(80) ? 3 : 26));
  }
  return word;
}

TDiffValue TDiffGenerator::RandomValue(TDiffColumnType type) {
  TDiffValue value;
  value.Null = false;
  value.Type = type;
  switch (type) {
    case dctInteger:
      value.Number = Range(-30, 30);
      break;
    case dctDouble:
      // Quarters from -20 to 20: a draw of -7 gives -1.75, which a binary double holds exactly.
      value.Number = Range(-80, 80) / 4.0;
      break;
    case dctText:
      value.Text = Word(8);
      break;
  }
  return value;
}

std::string TDiffGenerator::Literal(TDiffColumnType type) {
  const TDiffValue value = RandomValue(type);
  return FParams != nullptr && Chance(70) ? Parameter(value) : value.Literal();
}

// Records value under the next number and gives the name for the text: with two values in the
// list, the next is ":p03". The fixed two digits keep one name from being the start of another,
// which DiffAsVariables needs as it replaces by plain search; that holds up to 99 parameters.
// Without a list the value becomes a literal, so callers need not ask which mode is on.
std::string TDiffGenerator::Parameter(const TDiffValue& value, bool new_id) {
  if (FParams == nullptr) return value.Literal();
  char name[16];
  std::snprintf(name, sizeof name, ":p%02d", static_cast<int32_t>(FParams->size()) + 1);
  FParams->push_back({name, value, new_id});
  return name;
}

// Values for a further run of the same held statement: names, types and order stay, so its text
// needs no change. RandomValue gives no NULL, so neither does this.
std::vector<TDiffParam> TDiffGenerator::FreshValues(const std::vector<TDiffParam>& params) {
  std::vector<TDiffParam> fresh = params;
  for (TDiffParam& param : fresh) {
    if (param.NewId) {
      // A new id must miss those of earlier runs. The wide step leaves room for INSERT ... SELECT,
      // which adds the value to source ids below 300 and so fills up to 299 ids from one
      // parameter.
      FNextId += 200000;
      param.Value.Number = FNextId;
    } else {
      param.Value = RandomValue(param.Value.Type);
    }
  }
  return fresh;
}

std::string TDiffGenerator::LikePattern() {
  // Letters, "_" and single "%" signs: "%%" means something else here.
  std::string pattern;
  const int32_t length = Range(1, 4);
  for (int32_t i = 0; i < length; ++i) {
    const int32_t kind = Pick(10);
    // A "%" drawn right after another becomes "_": the kinds 1, 2 and 7 give "%", "_" and a
    // letter.
    if (kind < 3 && (pattern.empty() || pattern.back() != '%')) {
      pattern += '%';
    } else if (kind < 5) {
      pattern += '_';
    } else {
      pattern += static_cast<char>('a' + Pick(3));
    }
  }
  return "'" + pattern + "'";
}

TDiffWorld TDiffGenerator::World(int32_t max_rows) {
  TDiffWorld world;
  static const char* const kNames[] = {"ta", "tb", "tc", "td"};
  // At least two tables, since Join and SubQuery take Tables[0] and Tables[1] without asking.
  const int32_t table_count = Range(2, 4);
  for (int32_t t = 0; t < table_count; ++t) {
    TDiffTable table;
    table.Name = kNames[t];
    // Empty and tiny tables now and then: they are where edges hide.
    const int32_t rows = Chance(10) ? Pick(3) : Range(0, max_rows);
    // Twice as many ids as rows are shuffled and the first ones used: 3 rows take three different
    // ids out of 1 to 6. The ids are unique, in no order and with gaps, so that joins and
    // sub-queries on id also miss.
    std::vector<int32_t> ids(static_cast<size_t>(rows) * 2);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i) + 1;
    std::shuffle(ids.begin(), ids.end(), FRandom);
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<TDiffValue> row;
      for (const TDiffColumn& column : DiffColumns()) {
        TDiffValue value = RandomValue(column.Type);
        // ia and na get 0 to 9, so that groups, duplicates and join partners occur, while ib keeps
        // -30 to 30. The id drawn here is replaced after the loop.
        if (column.Type == dctInteger && column.Name[1] != 'b') value.Number = Range(0, 9);
        if (column.Nullable && Chance(30)) value.Null = true;
        row.push_back(value);
      }
      row[0].Number = ids[static_cast<size_t>(r)];
      table.Rows.push_back(row);
    }
    const int32_t index_count = Pick(4);
    for (int32_t i = 0; i < index_count; ++i) {
      std::string index = "CREATE ";
      std::string columns;
      // UNIQUE goes on id alone, the one column kept free of duplicates; over another, the index
      // could be refused because of the rows.
      if (Chance(30)) {
        index += "UNIQUE ";
        columns = Chance(50) ? "id" : "id DESC";
      } else {
        const int32_t parts = Range(1, 2);
        for (int32_t p = 0; p < parts; ++p) {
          if (p > 0) columns += ", ";
          columns += DiffColumns()[static_cast<size_t>(Range(1, 7))].Name;
          if (Chance(40)) columns += " DESC";
        }
      }
      index += "INDEX ix_" + table.Name + "_" + std::to_string(i) + " ON " + table.Name + " (" + columns + ")";
      world.Indexes.push_back(index);
    }
    world.Tables.push_back(table);
  }
  return world;
}

// Draws until a column fits. nullable allows nullable columns but does not ask for one, and a
// negative type takes any type. The loop ends because each type has a NOT NULL column in the list;
// a new type without one would make it spin. The reference points into the static list and stays
// valid.
const TDiffColumn& TDiffGenerator::AnyColumn(bool nullable, int32_t type) {
  const std::vector<TDiffColumn>& columns = DiffColumns();
  for (;;) {
    const TDiffColumn& column = columns[static_cast<size_t>(Pick(static_cast<int32_t>(columns.size())))];
    if (column.Nullable && !nullable) continue;
    if (type >= 0 && column.Type != type) continue;
    return column;
  }
}

// One test on a column. q goes before each column name: empty for a single table, or "@" where
// Join and SubQuery put the table in later. with_not admits NOT and "<>"; FWhole turns on nullable
// columns and negation whatever the caller passed.
std::string TDiffGenerator::Atom(const std::string& q, bool nullable, bool with_not) {
  nullable = nullable || FWhole;
  with_not = with_not || FWhole;
  const TDiffColumn& column = AnyColumn(nullable);
  const std::string name = q + column.Name;
  if (column.Nullable && Chance(20)) return name + (Chance(50) ? " IS NULL" : " IS NOT NULL");
  const std::string negation = with_not && Chance(20) ? "NOT " : "";
  // LIKE is case 4, which only the draw for a text column can reach. A 3 has no case of its own
  // and lands in default, the comparison with a value.
  switch (Pick(column.Type == dctText ? 5 : 4)) {
    case 0: {
      TDiffValue low = RandomValue(column.Type);
      TDiffValue high = RandomValue(column.Type);
      // Ordered bounds let the range hold rows. They are written as literals even with a parameter
      // list, because fresh values for a later run could turn them round.
      if (column.Type == dctText ? high.Text < low.Text : high.Number < low.Number) std::swap(low, high);
      return name + " " + negation + "BETWEEN " + low.Literal() + " AND " + high.Literal();
    }
    case 1: {
      std::string list;
      const int32_t count = Range(1, 4);
      for (int32_t i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + Literal(column.Type);
      return name + " " + negation + "IN (" + list + ")";
    }
    case 2: {
      // Another column of the same type.
      const TDiffColumn& other = AnyColumn(nullable, column.Type);
      static const char* const kOps[] = {"=", "<", "<=", ">", ">=", "<>"};
      // "<>" is last in the list, so a draw of 5 leaves it out where negation is off.
      return name + " " + kOps[Pick(with_not ? 6 : 5)] + " " + q + other.Name;
    }
    case 4:
      return name + " " + negation + "LIKE " + LikePattern();
    default: {
      static const char* const kOps[] = {"=", "<", "<=", ">", ">=", "<>"};
      return name + " " + kOps[Pick(with_not ? 6 : 5)] + " " + Literal(column.Type);
    }
  }
}

// The recursion ends at depth 0 or by chance, so depth 2 gives one to four atoms. Parentheses
// around each AND and OR leave nothing to precedence. Callers pair nullable columns with no
// negation, or negation with NOT NULL columns: a WHERE drops the row whether a comparison with
// NULL counts as false or as NULL, but under NOT the first would keep it. FWhole lifts that split.
std::string TDiffGenerator::Condition(const std::string& q, int32_t depth, bool nullable, bool with_not) {
  with_not = with_not || FWhole;
  if (depth <= 0 || Chance(40)) return Atom(q, nullable, with_not);
  std::string condition = "(" + Condition(q, depth - 1, nullable, with_not) + (Chance(50) ? " AND " : " OR ") +
                          Condition(q, depth - 1, nullable, with_not) + ")";
  // NOT covers the rest of its group here: the group ends right after it.
  if (with_not && Chance(20)) condition = "(NOT " + condition + ")";
  return condition;
}

// At depth 0 this is a column or a digit. Divisors are constants from 1 to 7, so none is zero. na
// is last among the columns and is drawn only with FWhole; without it no operand is NULL.
std::string TDiffGenerator::IntExpression(const std::string& q, int32_t depth) {
  if (depth <= 0 || Chance(25)) {
    static const char* const kColumns[] = {"id", "ia", "ib", "na"};
    return Chance(75) ? q + kColumns[Pick(FWhole ? 4 : 3)] : std::to_string(Range(0, 9));
  }
  const std::string a = IntExpression(q, depth - 1);
  switch (Pick(9)) {
    case 0: return "(" + a + " + " + IntExpression(q, depth - 1) + ")";
    case 1: return "(" + a + " - " + IntExpression(q, depth - 1) + ")";
    case 2: return "(" + a + " * " + IntExpression(q, depth - 1) + ")";
    case 3: return "(" + a + " / " + std::to_string(Range(1, 7)) + ")";
    // Remainders of positive integers only.
    case 4: return "(" + q + "id % " + std::to_string(Range(1, 7)) + ")";
    case 5: return "ABS(" + a + ")";
    case 6: return "SIGN(" + a + ")";
    case 7: return "CASE WHEN " + Atom(q, false, true) + " THEN " + a + " ELSE " + IntExpression(q, depth - 1) + " END";
    default: return "COALESCE(" + a + ", " + IntExpression(q, depth - 1) + ")";
  }
}

// The forms hold da or the constant 4.0, so the result is a double: with ia = 7, "ia / 4.0" is
// 1.75, where an integer division would give 1.
std::string TDiffGenerator::DoubleExpression(const std::string& q) {
  switch (Pick(6)) {
    case 0: return "(" + q + "da + " + IntExpression(q, 1) + ")";
    case 1: return "(" + q + "da * " + IntExpression(q, 0) + ")";
    case 2: return "(" + q + "da / " + std::to_string(Range(1, 7)) + ")";
    case 3: return "(" + IntExpression(q, 1) + " / 4.0)";
    case 4: return "ABS(" + q + "da)";
    default: return "(" + q + "da - " + q + "da * 2)";
  }
}

namespace {

// The ORDER BY text over the chosen 1-based result columns, by name where
// names[i] is a plain column and the coin says so, else by position.
std::string DiffOrderBy(const std::vector<int32_t>& keys, const std::vector<std::string>& names,
                        const std::vector<bool>& by_name, const std::vector<bool>& descending) {
  // Keys {2, 1} over the names {"ia", ""}, both by name and the second descending, give " ORDER BY
  // 2, ia DESC": column 2 is an expression without a name and falls back to its position.
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) {
    text += i == 0 ? " ORDER BY " : ", ";
    const std::string& name = names[static_cast<size_t>(keys[i] - 1)];
    text += by_name[i] && !name.empty() ? name : std::to_string(keys[i]);
    if (descending[i]) text += " DESC";
  }
  return text;
}

}  // namespace

// items and names run side by side, an expression having an empty name. kind decides whether
// nullable columns may be selected and which sort of condition goes with them.
TDiffQuery TDiffGenerator::Select(const TDiffWorld& world, TDiffClass kind) {
  const TDiffTable& table = AnyTable(world);
  std::vector<std::string> items;   // select-list texts
  std::vector<std::string> names;   // the column name of plain items, else ""
  const auto add_column = [&](const char* name) {
    // A column is selected once, so its name in ORDER BY means one item. Repeated draws give a
    // shorter list, but not an empty one.
    if (std::find(names.begin(), names.end(), name) != names.end()) return;
    items.push_back(name);
    names.push_back(name);
  };
  const int32_t count = Range(1, 4);
  for (int32_t i = 0; i < count; ++i) {
    if (kind == dcArithmetic && Chance(75)) {
      std::string expression;
      switch (Pick(6)) {
        case 0: expression = DoubleExpression(""); break;
        case 1: expression = "NULLIF(" + IntExpression("", 1) + ", " + std::to_string(Range(0, 9)) + ")"; break;
        default: expression = IntExpression("", 2); break;
      }
      items.push_back(expression);
      names.emplace_back();
    } else {
      add_column(AnyColumn(kind == dcNullableWhere || kind == dcNullableOrder).Name);
    }
  }
  // Makes sure that the search for the first sort key below finds na or nd.
  if (kind == dcNullableOrder) add_column(Chance(50) ? "na" : "nd");
  const bool distinct = Chance(25);
  std::string where;
  if (kind == dcSingleTable || kind == dcArithmetic) {
    if (Chance(80)) where = Condition("", 2, false, true);
    if (kind == dcArithmetic && Chance(40)) {
      static const char* const kOps[] = {"=", "<", "<=", ">", ">="};
      const std::string part = IntExpression("", 2) + " " + kOps[Pick(5)] + " " + std::to_string(Range(-20, 20));
      where = where.empty() ? part : "(" + where + " AND " + part + ")";
    }
  } else if (Chance(kind == dcNullableWhere ? 95 : 50)) {
    where = Condition("", 2, true, false);
  }
  // ORDER BY over selected columns only.
  std::vector<int32_t> keys;
  std::vector<bool> by_name, descending;
  const int32_t item_count = static_cast<int32_t>(items.size());
  if (kind == dcNullableOrder || Chance(60)) {
    const int32_t key_count = Range(1, std::min(2, item_count));
    for (int32_t k = 0; k < key_count; ++k) {
      int32_t key = Range(1, item_count);
      // The first key is the first of na and nd in the list: with the names sa, na it is position
      // 2.
      if (kind == dcNullableOrder && k == 0) {
        key = static_cast<int32_t>(
            std::find_if(names.begin(), names.end(), [](const std::string& n) { return n == "na" || n == "nd"; }) -
            names.begin()) + 1;
      }
      // A repeated position is dropped, so two draws can leave one key.
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      by_name.push_back(Chance(50));
      descending.push_back(Chance(50));
    }
  }
  // TOP only where the order ends in the unique id.
  std::string top, limit;
  // Among rows that tie at the cut, each engine could keep different ones, so id joins the list
  // and becomes the last key. Where id was already drawn ahead of another key, as in "id, ia", it
  // is not last and the query goes without TOP.
  if (kind == dcSingleTable && !keys.empty() && Chance(50)) {
    add_column("id");
    const int32_t id_key = static_cast<int32_t>(std::find(names.begin(), names.end(), "id") - names.begin()) + 1;
    if (std::find(keys.begin(), keys.end(), id_key) == keys.end()) {
      keys.push_back(id_key);
      by_name.push_back(Chance(50));
      descending.push_back(Chance(50));
    }
    if (keys.back() == id_key) {
      const int32_t n = Range(0, 20);
      top = " TOP " + std::to_string(n);
      limit = " LIMIT " + std::to_string(n);
      if (Chance(60)) {
        // TOP counts its first row from 1 and OFFSET counts the rows to skip: "TOP 5, 11" and
        // "LIMIT 5 OFFSET 10" both start at row 11.
        const int32_t m = Range(1, 30);
        top += ", " + std::to_string(m);
        limit += " OFFSET " + std::to_string(m - 1);
      }
    }
  }
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i > 0 ? ", " : "") + items[i];
  const std::string rest = " FROM " + table.Name + (where.empty() ? "" : " WHERE " + where) +
                           DiffOrderBy(keys, names, by_name, descending);
  TDiffQuery query;
  const std::string head = distinct ? "SELECT DISTINCT" : "SELECT";
  query.Ours = head + top + " " + list + rest;
  query.Theirs = head + " " + list + rest + limit;
  // Empty keys mean that the rows come in no set order; with keys, rows that agree in those
  // columns may still come either way round.
  query.Order = keys;
  return query;
}

// Writes one INSERT, UPDATE or DELETE, the same text for both engines. Ids come from FNextId in
// the inserts, and the UPDATE leaves id and the nullable columns alone.
TDiffQuery TDiffGenerator::Modification(const TDiffWorld& world) {
  const TDiffTable& table = AnyTable(world);
  TDiffQuery query;
  query.Modifies = true;
  std::string text;
  switch (Pick(4)) {
    case 0: {
      // New ids far above the generated ones keep id unique.
      std::string values;
      for (const TDiffColumn& column : DiffColumns()) {
        TDiffValue value = RandomValue(column.Type);
        if (column.Type == dctInteger && column.Name[1] != 'b') value.Number = Range(0, 9);
        if (column.Nullable && Chance(30)) value.Null = true;
        // An empty list marks the first column, id. It is recorded as a new id, so that
        // FreshValues moves it on for the next run instead of drawing a small random number that
        // could repeat; the other columns stay literals.
        if (values.empty()) {
          value.Number = ++FNextId;
          values = Parameter(value, true);
          continue;
        }
        values += ", " + value.Literal();
      }
      text = "INSERT INTO " + table.Name + " VALUES (" + values + ")";
      break;
    }
    case 1: {
      const TDiffTable& source = AnyTable(world);
      // A copy's id is offset + id. From an FNextId of 500000 the offset is 600000, the copies lie
      // within 600001 to 600299, and FNextId then moves on to 700000, clear of them.
      FNextId += 100000;
      TDiffValue offset;
      offset.Null = false;
      offset.Number = FNextId;
      std::string list = "id + " + Parameter(offset, true);
      for (size_t i = 1; i < DiffColumns().size(); ++i) list += std::string(", ") + DiffColumns()[i].Name;
      FNextId += 100000;
      // Only generated rows are copied, so that the tables stay small.
      text = "INSERT INTO " + table.Name + " SELECT " + list + " FROM " + source.Name + " WHERE " +
             (Chance(80) ? "(id < 300 AND " + Condition("", 2, false, true) + ")" : "id < 300");
      break;
    }
    case 2: {
      std::string set;
      const int32_t count = Range(1, 2);
      for (int32_t i = 0; i < count; ++i) {
        const TDiffColumn& column = DiffColumns()[static_cast<size_t>(Range(1, 4))];
        // Searching the text so far keeps a column from being assigned twice. It also skips one
        // that stands on the right, such as ia after "ib = ia". The first round finds nothing, so
        // set does not end up empty.
        if (set.find(column.Name) != std::string::npos) continue;
        std::string value = Literal(column.Type);
        if (column.Type == dctInteger && Chance(40)) value = "ia";
        set += (set.empty() ? "" : ", ") + std::string(column.Name) + " = " + value;
      }
      text = "UPDATE " + table.Name + " SET " + set;
      if (Chance(85)) text += " WHERE " + Condition("", 2, false, true);
      break;
    }
    default:
      text = "DELETE FROM " + table.Name;
      if (Chance(90)) text += " WHERE " + Condition("", 2, false, true);
  }
  query.Ours = query.Theirs = text;
  return query;
}

// Drawing the same group column twice leaves one group. A group may be missing from the select
// list, and the shuffle can put aggregates before groups, so positions are known only after it.
TDiffQuery TDiffGenerator::Aggregate(const TDiffWorld& world) {
  const TDiffTable& table = AnyTable(world);
  static const char* const kGroupColumns[] = {"ia", "sa", "na"};
  std::vector<std::string> groups;
  const int32_t group_count = Range(1, 2);
  for (int32_t i = 0; i < group_count; ++i) {
    const std::string column = kGroupColumns[Pick(3)];
    if (std::find(groups.begin(), groups.end(), column) == groups.end()) groups.push_back(column);
  }
  // Aggregates over NOT NULL columns, so every group has a value.
  const auto aggregate = [&]() -> std::string {
    static const char* const kNumeric[] = {"id", "ia", "ib", "da"};
    switch (Pick(6)) {
      case 0: return "COUNT(*)";
      // COUNT may take a nullable column: a group of NULLs alone counts 0, where the other
      // aggregates would give NULL.
      case 1: return std::string("COUNT(") + AnyColumn(true).Name + ")";
      case 2: return std::string("MIN(") + AnyColumn(false).Name + ")";
      case 3: return std::string("MAX(") + AnyColumn(false).Name + ")";
      case 4: return std::string("SUM(") + kNumeric[Pick(4)] + ")";
      default: return std::string("AVG(") + kNumeric[Pick(4)] + ")";
    }
  };
  std::vector<std::string> items;
  for (const std::string& group : groups) {
    if (Chance(80)) items.push_back(group);
  }
  const int32_t aggregates = Range(1, 3);
  for (int32_t i = 0; i < aggregates; ++i) items.push_back(aggregate());
  std::shuffle(items.begin(), items.end(), FRandom);
  std::string text = "SELECT ";
  for (size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", " : "") + items[i];
  text += " FROM " + table.Name;
  if (Chance(60)) text += " WHERE " + Condition("", 2, false, true);
  text += " GROUP BY ";
  for (size_t i = 0; i < groups.size(); ++i) text += (i > 0 ? ", " : "") + groups[i];
  // Grouping over no rows gives one row of reset aggregates here and none in
  // SQLite: only groups of rows are compared.
  text += " HAVING ";
  if (Chance(40)) {
    static const char* const kOps[] = {"<", "<=", ">", ">="};
    static const char* const kHaving[] = {"COUNT(*)", "SUM(ib)", "MIN(ia)", "MAX(da)", "AVG(ib)"};
    text += std::string("(COUNT(*) > 0 AND ") + kHaving[Pick(5)] + " " + kOps[Pick(4)] + " " +
            std::to_string(Range(-5, 10)) + ")";
  } else {
    text += "COUNT(*) > 0";
  }
  TDiffQuery query;
  if (Chance(50)) {
    const int32_t key = Range(1, static_cast<int32_t>(items.size()));
    text += " ORDER BY " + std::to_string(key) + (Chance(50) ? " DESC" : "");
    query.Order = {key};
  }
  query.Ours = query.Theirs = text;
  return query;
}

TDiffQuery TDiffGenerator::SetOperation(const TDiffWorld& world) {
  static const char* const kOperators[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
  const std::string op = kOperators[Pick(4)];
  // Column pairs of one type, or INTEGER beside DOUBLE: for UNION only with
  // the DOUBLE on the left, whose type the result column takes.
  std::string left, right;
  const int32_t count = Range(1, 2);
  for (int32_t i = 0; i < count; ++i) {
    const TDiffColumn& a = AnyColumn(Chance(30));
    std::string b = AnyColumn(Chance(30), a.Type).Name;
    std::string a_name = a.Name;
    if (a.Type == dctDouble && Chance(40)) b = Chance(50) ? "ia" : "ib";
    // The search at position 0 asks whether op begins with "UNION", which takes in UNION ALL.
    // INTERSECT and EXCEPT may thus have an INTEGER on the left of da.
    if (a.Type == dctInteger && op.rfind("UNION", 0) != 0 && Chance(40)) b = "da";
    left += (i > 0 ? ", " : "") + a_name;
    right += (i > 0 ? ", " : "") + b;
  }
  // Each side draws its own table, which may be the same one twice.
  const auto side = [&](const std::string& list) {
    std::string text = "SELECT " + list + " FROM " + AnyTable(world).Name;
    if (Chance(60)) text += " WHERE " + Condition("", 1, false, true);
    return text;
  };
  TDiffQuery query;
  query.Ours = query.Theirs = side(left) + " " + op + " " + side(right);
  return query;
}

// Both tables have the same columns, so names carry their table and one key name serves both
// sides. The key may be nullable, so rows with NULL keys meet the joins too.
TDiffQuery TDiffGenerator::Join(const TDiffWorld& world) {
  const std::string a = world.Tables[0].Name;
  const std::string b = world.Tables[1].Name;
  const TDiffColumn& key = AnyColumn(true);
  const std::string equality = a + "." + key.Name + " = " + b + "." + key.Name;
  std::string list;
  const int32_t count = Range(2, 4);
  for (int32_t i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + (Chance(50) ? a : b) + "." + AnyColumn(true).Name;
  // A class-3 condition over both tables' columns.
  const auto both = [&]() {
    // Each "@" gets a draw of its own: "@ia < @ib" can become "ta.ia < tb.ib" or stay within one
    // table. The search works because generated texts and patterns hold letters, "_" and "%" but
    // no "@".
    std::string condition = Condition("@", 1, true, false);
    for (size_t at; (at = condition.find('@')) != std::string::npos;) condition.replace(at, 1, (Chance(50) ? a : b) + ".");
    return condition;
  };
  std::string from;
  std::string where;
  switch (Pick(8)) {
    case 0: from = a + " JOIN " + b + " ON " + equality; break;
    case 1: from = a + " LEFT JOIN " + b + " ON " + equality; break;
    case 2: from = a + " RIGHT JOIN " + b + " ON " + equality; break;
    case 3: from = a + " FULL JOIN " + b + " ON " + equality; break;
    case 4: from = a + " JOIN " + b + " USING (" + key.Name + ")"; break;
    case 5: from = a + ", " + b; where = equality; break;
    case 6: from = a + " CROSS JOIN " + b; where = both(); break;
    default: from = a + " INNER JOIN " + b + " ON (" + equality + " AND " + both() + ")"; break;
  }
  // Turns "ON ta.ia = tb.ia" into "ON (ta.ia = tb.ia AND ...)"; the 4 is the length of " ON ". In
  // an outer join this decides which rows pair, while the same condition in WHERE would drop rows.
  // A join that has its AND already is left as it is.
  if (from.find(" ON ") != std::string::npos && from.find(" AND ") == std::string::npos && Chance(40)) {
    from.insert(from.find(" ON ") + 4, "(");
    from += " AND " + both() + ")";
  }
  if (Chance(50)) where = where.empty() ? both() : "(" + where + " AND " + both() + ")";
  TDiffQuery query;
  query.Ours = query.Theirs = "SELECT " + list + " FROM " + from + (where.empty() ? "" : " WHERE " + where);
  return query;
}

// The first table is the outer one and the second the inner one. Inner conditions name inner
// columns alone, so correlation is what ties a sub-query to the outer row. The compared column is
// NOT NULL, so that NOT IN meets no NULL on either side.
TDiffQuery TDiffGenerator::SubQuery(const TDiffWorld& world) {
  const std::string outer = world.Tables[0].Name;
  const std::string inner = world.Tables[1].Name;
  std::string list = outer + ".id, " + outer + "." + AnyColumn(true).Name;
  const auto inner_condition = [&]() {
    std::string condition = Condition("@", 1, false, true);
    for (size_t at; (at = condition.find('@')) != std::string::npos;) condition.replace(at, 1, inner + ".");
    return condition;
  };
  std::string where;
  const TDiffColumn& column = AnyColumn(false);
  const std::string correlation = inner + "." + column.Name + " = " + outer + "." + column.Name;
  switch (Pick(4)) {
    case 0:
      where = std::string(Chance(50) ? "" : "NOT ") + "EXISTS (SELECT id FROM " + inner + " WHERE " +
              (Chance(70) ? "(" + correlation + " AND " + inner_condition() + ")" : inner_condition()) + ")";
      break;
    case 1:
      where = outer + "." + column.Name + (Chance(50) ? " IN " : " NOT IN ") + "(SELECT " + inner + "." +
              column.Name + " FROM " + inner + (Chance(70) ? " WHERE " + inner_condition() : "") + ")";
      break;
    case 2:
      // A scalar sub-query of at most one row: ids are unique.
      list += ", (SELECT " + inner + ".ib FROM " + inner + " WHERE " + inner + ".id = " + outer + ".id)";
      break;
    default:
      // An outer row without partners counts 0, not NULL. Over an empty inner table the MAX below
      // is NULL, and the comparison then keeps no row.
      list += ", (SELECT COUNT(*) FROM " + inner + " WHERE " + correlation + ")";
      if (Chance(50)) {
        where = outer + ".ia < (SELECT MAX(" + inner + ".ia) FROM " + inner + ")";
      }
  }
  TDiffQuery query;
  query.Ours = query.Theirs = "SELECT " + list + " FROM " + outer + (where.empty() ? "" : " WHERE " + where);
  return query;
}

namespace {

// The session variable a script gives the value of param: "@v", a letter
// of the type and the parameter's number. A statement takes the type of a
// variable it reads from the value the variable holds when the statement is
// parsed, which in a script is before the script's own assignments run; a
// name that held a text before and now an integer would make "id + @v" an
// addition of a text, which fails here and is 0 in SQLite. One type a name
// keeps that reading the same.
std::string DiffVariable(const TDiffParam& param) {
  // Indexed by the type, so the letters must stand in the order of TDiffColumnType. An integer
  // ":p03" becomes "@vi03".
  static const char kTypeLetters[] = {'i', 'd', 't'};
  return std::string("@v") + kTypeLetters[param.Value.Type] + param.Name.substr(2);
}

// text with every parameter ":pNN" of params written as its session
// variable.
std::string DiffAsVariables(std::string text, const std::vector<TDiffParam>& params) {
  // The loop ends because a variable's name does not contain the parameter's. This has to run
  // before the assignments are put in front, since they need ":p03" left on their right side, as
  // in "@vi03 := :p03; ".
  for (const TDiffParam& param : params) {
    const std::string variable = DiffVariable(param);
    for (size_t at; (at = text.find(param.Name)) != std::string::npos;) text.replace(at, param.Name.size(), variable);
  }
  return text;
}

// Assignments of every parameter to its session variable, each ending ";".
std::string DiffAssignments(const std::vector<TDiffParam>& params) {
  std::string text;
  for (const TDiffParam& param : params) text += DiffVariable(param) + " := " + param.Name + "; ";
  return text;
}

}  // namespace

// Clears FParams on a throw as well, because the list belongs to the caller and may be gone
// afterwards. The list is not emptied: another call with it numbers on, and that query's Params
// then hold the earlier values too.
TDiffQuery TDiffGenerator::WithParams(TDiffClass kind, const TDiffWorld& world, std::vector<TDiffParam>& params) {
  FParams = &params;
  TDiffQuery query;
  try {
    query = Query(kind, world);
  } catch (...) {
    FParams = nullptr;
    throw;
  }
  FParams = nullptr;
  query.Params = params;
  return query;
}

TDiffQuery TDiffGenerator::Held(const TDiffWorld& world) {
  // The held classes are left out: they would enter WithParams again from within, and the inner
  // call would clear FParams while the outer one still writes.
  static const TDiffClass kClasses[] = {dcSingleTable, dcArithmetic,    dcNullableWhere, dcNullableOrder, dcModification,
                                        dcAggregates,  dcSetOperations, dcJoins,         dcSubQueries};
  std::vector<TDiffParam> params;
  return WithParams(kClasses[Pick(9)], world, params);
}

TDiffQuery TDiffGenerator::HeldScript(const TDiffWorld& world) {
  std::vector<TDiffParam> params;
  switch (Pick(3)) {
    case 0: {
      // Values through session variables into a query.
      static const TDiffClass kClasses[] = {dcSingleTable, dcNullableWhere, dcAggregates, dcJoins, dcSubQueries};
      TDiffQuery query = WithParams(kClasses[Pick(5)], world, params);
      query.Ours = DiffAssignments(query.Params) + DiffAsVariables(query.Ours, query.Params);
      return query;
    }
    case 1: {
      // An IF choosing between two changes.
      const TDiffQuery then_change = WithParams(dcModification, world, params);
      // The same list goes on, so the names of this change start where those of the first end and
      // both fit in one script.
      const TDiffQuery else_change = WithParams(dcModification, world, params);
      TDiffQuery query;
      query.Modifies = true;
      // Without a list Parameter would write a literal, so the pointer is set by hand. The
      // condition's parameter comes last in Params although it stands first in the script.
      FParams = &params;
      query.Branch = Parameter(RandomValue(dctInteger));
      FParams = nullptr;
      query.Params = params;
      // SQLite has no IF statement, so both changes are kept apart and the value of Branch tells
      // which one matches: 5 takes Theirs, 0 or -5 takes TheirsElse.
      query.Theirs = then_change.Theirs;
      query.TheirsElse = else_change.Theirs;
      query.Ours = "IF " + query.Branch + " > 0 THEN " + then_change.Ours + " ELSE " + else_change.Ours;
      return query;
    }
    default: {
      // A block of changes, the first reading its values through session
      // variables.
      TDiffQuery query = WithParams(dcModification, world, params);
      // query.Params holds the first change's parameters alone here, so just those go through
      // variables. If they are ":p01" and ":p02", the next change starts at ":p03" and names it
      // directly.
      query.Ours = "BEGIN " + DiffAssignments(query.Params) + DiffAsVariables(query.Ours, query.Params) + "; ";
      const int32_t more = Range(0, 2);
      for (int32_t i = 0; i < more; ++i) {
        const TDiffQuery change = WithParams(dcModification, world, params);
        query.Ours += change.Ours + "; ";
        query.Theirs += "; " + change.Theirs;
      }
      // Replaces the first change's list by the whole one, which is complete only after the loop.
      query.Params = params;
      query.Ours += "END";
      return query;
    }
  }
}

TDiffQuery TDiffGenerator::Query(TDiffClass kind, const TDiffWorld& world) {
  switch (kind) {
    case dcHeldQueries: return Held(world);
    case dcHeldScripts: return HeldScript(world);
    case dcModification: return Modification(world);
    case dcAggregates: return Aggregate(world);
    case dcSetOperations: return SetOperation(world);
    case dcJoins: return Join(world);
    case dcSubQueries: return SubQuery(world);
    // The single-table, arithmetic and two nullable classes, which Select tells apart by kind.
    default: return Select(world, kind);
  }
}

}  // namespace vlr::sql_diff
