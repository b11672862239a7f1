// The parsing half of TVLRDDLTableManipulation: the column list, a column's
// type and options, the table's PRIMARY KEY and FOREIGN KEY elements and
// COMMENT.
#include <limits>
#include <memory>

#include "dbengine/expressions/vlr_data_operator.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ddl_table_manipulation.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace ddl_column_list {

// A type name may be a word, a keyword or a bracketed or back-quoted name,
// never a quoted string.
constexpr TVLRTokenKinds kTypeNameKinds = TokenKind(tktString) | TokenKind(tktBracketedString) |
                                          TokenKind(tktBackQuotedString) | TokenKind(tktReservedWord);

// Maps a plain integer type to the autoincrement type of the same width, e.g. aftSmallint to
// aftAutoIncSmallint. A type that is already an autoincrement one passes through unchanged. On
// false, autoinc_type is left untouched, so the caller's field type survives until its error is
// raised.
bool IsPlainAutoincWidth(TVLRAdvancedFieldType type, TVLRAdvancedFieldType& autoinc_type) {
  switch (type) {
    case aftShortint: autoinc_type = aftAutoIncShortint; return true;
    case aftSmallint: autoinc_type = aftAutoIncSmallint; return true;
    case aftInteger: autoinc_type = aftAutoInc; return true;
    case aftLargeint: autoinc_type = aftAutoIncLargeint; return true;
    case aftByte: autoinc_type = aftAutoIncByte; return true;
    case aftWord: autoinc_type = aftAutoIncWord; return true;
    case aftCardinal: autoinc_type = aftAutoIncCardinal; return true;
    default: break;
  }
  if (!IsAutoIncAdvancedFieldType(type)) return false;
  autoinc_type = type;
  return true;
}

// An unknown name gives caNone, the same as no compression, and raises no error.
TCompressionAlgorithm CompressionAlgorithmByName(WideStringView name) {
  if (SameText(name, u"ZLIB")) return caZLIB;
  if (SameText(name, u"BZIP")) return caBZIP;
  if (SameText(name, u"PPM")) return caPPM;
  return caNone;
}

}  // namespace ddl_column_list

// Reads elements up to the closing parenthesis and steps past it. With bLeftParethesis set, "("
// has already been consumed and Token is on the first element; otherwise Token must be on "("
// itself. The element parsers are expected to hand back Token on the "," or ")" after their
// element, since each later pass starts by reading one token on from there.
void TVLRDDLTableManipulation::ParseColumnList() {
  if (!bLeftParethesis && Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30226, u"(");
  bool first = true;
  for (;;) {
    if (Token.TokenType == tktRightParenthesis) {
      ReadNextToken();
      return;
    }
    // The read is skipped just once, when the caller has already moved Token to the first element.
    // For "(A INTEGER, B INTEGER)" entered on "(", the first pass reads A here and the second
    // moves from "," to B.
    if (!first || !bLeftParethesis) ExpectNextToken(kNameOrKeywordKinds, 30227, SSqlFieldNameExpected);
    first = false;
    // The key elements are tried before a column because this list accepts keywords as column
    // names, so PRIMARY or CONSTRAINT would otherwise be taken for one. A parser that returns
    // false has put the lexer and Token back where they were, which lets the next one look at the
    // same token.
    if (ParseTablePrimaryKey()) continue;
    if (ParseTableForeignKey()) continue;
    ParseColumnDefinition();
  }
}

// Enters on the column name. The type has to be parsed before the options, because a DEFAULT value
// is cast to def.FieldType.
void TVLRDDLTableManipulation::ParseColumnDefinition() {
  TSQLFieldDef& def = FSQLFieldDefs.AddCreated();
  def.FieldName = Token.Text;
  ExpectNextToken(ddl_column_list::kTypeNameKinds, 30228, SSqlFieldTypeExpected);
  ParseColumnType(def);
  ParseColumnOptions(def);
}

// Enters on the type name and leaves Token on the first token after the whole type, including any
// parenthesised part; ParseColumnOptions starts from there.
void TVLRDDLTableManipulation::ParseColumnType(TSQLFieldDef& def) {
  def.newFieldType = true;
  // GUID is not looked up as a type name: it becomes a 38-character aftChar column. It takes no
  // length in the statement, so "GUID(38)" fails later, in ParseColumnOptions.
  if (Token.TokenType != tktReservedWord && SameText(Token.Text, u"GUID")) {
    def.FieldType = aftChar;
    def.newLength = true;
    def.Length = 38;
    ReadNextToken();
    return;
  }
  // These two are handled before the name lookup because their field type depends on the precision
  // and scale, not on the word alone.
  if (IsWord(rwDECIMAL) || IsWord(rwNUMERIC)) {
    ParseNumericType(def);
    return;
  }
  def.FieldType = SQLTypeNameToAdvancedFieldType(Token.Text);
  if (def.FieldType == aftUnknown) RaiseAtToken(30232, SSqlUnknownFieldType);
  // String and byte types must have a length, as ParseTypeLength raises when "(" is missing;
  // autoincrement types may have an option list; other types are a single word.
  if (IsStringBaseFieldType(def.FieldType) || IsBytesAdvancedFieldType(def.FieldType)) {
    ParseTypeLength(def);
  } else if (IsAutoIncAdvancedFieldType(def.FieldType)) {
    ParseAutoincOptions(def);
  } else {
    ReadNextToken();
  }
}

// DECIMAL [(precision [, scale])]: a scale makes a floating type, else the
// precision picks the narrowest integer that holds it.
void TVLRDDLTableManipulation::ParseNumericType(TSQLFieldDef& def) {
  // Both numbers serve to choose the field type and are not stored in def. has_precision keeps a
  // bare DECIMAL, which becomes aftInteger, apart from one with a written precision of 0, which
  // becomes aftShortint.
  int32_t precision = 0;
  int32_t scale = 0;
  bool has_precision = false;
  if (ReadNextToken() && Token.TokenType == tktLeftParenthesis) {
    ExpectNextToken(TokenKind(tktInt), 12517, SSqlSizeExpected);
    precision = StrToIntDef(Token.Text, 0);
    has_precision = true;
    ReadNextToken();
    if (Token.TokenType == tktComma) {
      ExpectNextToken(TokenKind(tktInt), 12519, SSqlSizeExpected);
      scale = StrToIntDef(Token.Text, 0);
      ReadNextToken();
      if (Token.TokenType != tktRightParenthesis) RaiseAtToken(12520, SRightParenExpected);
    } else if (Token.TokenType != tktRightParenthesis) {
      RaiseTokenExpected(12518, u", or )");
    }
    ReadNextToken();
  }
  // A positive scale wins over any precision: (10,2) gives aftExtended, while (10,0) falls through
  // to the precision and gives aftLargeint. Without a scale, 2 gives aftShortint, 4 aftSmallint, 9
  // aftInteger and 10 aftLargeint. The bounds follow the digits each width can always hold, e.g.
  // 99 fits in 8 signed bits but 999 does not.
  if (scale > 0) {
    def.FieldType = aftExtended;
  } else if (!has_precision) {
    def.FieldType = aftInteger;
  } else if (precision <= 2) {
    def.FieldType = aftShortint;
  } else if (precision <= 4) {
    def.FieldType = aftSmallint;
  } else if (precision > 9) {
    def.FieldType = aftLargeint;
  } else {
    def.FieldType = aftInteger;
  }
}

// Enters on the type name and ends past ")", so "VARCHAR(20)" sets Length to 20 and leaves Token
// on the word after it. Exactly one integer is accepted between the parentheses.
void TVLRDDLTableManipulation::ParseTypeLength(TSQLFieldDef& def) {
  ReadNextToken();
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30233, SLeftParenExpected);
  ExpectNextToken(TokenKind(tktInt), 30235, SSqlDecimalConstantExpected);
  def.newLength = true;
  def.Length = StrToIntDef(Token.Text, 0);
  ReadNextToken();
  if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30236, SSqlRightParenOrCommaExpected);
  ReadNextToken();
}

// AUTOINC [( option [,] ... )]: the sequence's settings and, for the plain
// AUTOINC, the integer type that sets its width.
void TVLRDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
  // Taken before the loop because a width option overwrites def.FieldType. It stays true
  // afterwards, so a second width word in the same list replaces the first.
  const bool plain = def.FieldType == aftAutoInc;
  // Without a list no new... flag is set, and ApplySQLFieldDef then leaves the field definition's
  // own sequence settings alone.
  if (!ReadNextToken() || Token.TokenType != tktLeftParenthesis) return;
  // Running out of text inside the parentheses is an error here, so the loop below cannot spin at
  // the end of the command.
  auto next = [this] {
    if (!ReadNextToken()) RaiseEndOfCommand(30290);
  };
  // Tells two failures apart. A token that is no integer, including a sign with no number after
  // it, raises 30292 at that token; digits that do not fit in 64 bits, such as
  // 9223372036854775808, raise 30291 with the full signed text and the position where it began.
  auto read_integer = [&]() -> int64_t {
    int64_t value = 0;
    WideString text;
    int32_t line = 0;
    int32_t column = 0;
    if (ReadSignedInteger(value, text, line, column, 30290)) return value;
    if (Token.TokenType != tktInt) RaiseAtToken(30292, SSqlIntegerExpected);
    RaiseVLR(30291, SSqlIntegerExpected, {text, line, column});
  };
  next();
  while (Token.TokenType != tktRightParenthesis) {
    // Commas are skipped wherever they stand, so options may be separated by commas, by spaces or
    // by both.
    if (Token.TokenType == tktComma) {
      next();
      continue;
    }
    if (IsWord(rwINCREMENT)) {
      def.newAutoincIncrement = true;
      def.AutoincIncrement = read_integer();
    } else if (IsWord(rwINITIALVALUE)) {
      def.newAutoincLastValue = true;
      def.AutoincLastValue = read_integer();
    } else if (IsWord(rwMINVALUE)) {
      def.newAutoincMinValue = true;
      def.AutoincMinValue = read_integer();
    } else if (IsWord(rwMAXVALUE)) {
      def.newAutoincMaxValue = true;
      def.AutoincMaxValue = read_integer();
    } else if (IsWord(rwNOMINVALUE)) {
      // The NO forms store a concrete limit, 0 here and the largest int64 for NOMAXVALUE, and set
      // the flag so that it is applied like a written one.
      def.newAutoincMinValue = true;
      def.AutoincMinValue = 0;
    } else if (IsWord(rwNOMAXVALUE)) {
      def.newAutoincMaxValue = true;
      def.AutoincMaxValue = std::numeric_limits<int64_t>::max();
    } else if (IsWord(rwCYCLED) || IsWord(rwNOCYCLED)) {
      def.newAutoincCycled = true;
      def.AutoincCycled = IsWord(rwCYCLED);
    } else {
      // Anything else has to be an integer type naming the width. Tokens of other kinds are turned
      // into aftUnknown without a lookup and so are rejected as unexpected.
      const TVLRAdvancedFieldType type = IsTokenOfKinds(Token, kNameOrKeywordKinds)
                                             ? SQLTypeNameToAdvancedFieldType(Token.Text)
                                             : aftUnknown;
      // A width is accepted for plain AUTOINC alone, since the other autoincrement types already
      // fix theirs. A known type with no autoincrement counterpart gets its own error, 30295.
      if (!plain || type == aftUnknown) RaiseAtToken(30294, SUnexpectedToken);
      if (!ddl_column_list::IsPlainAutoincWidth(type, def.FieldType)) {
        RaiseVLR(30295, SSqlUnsupportedAutoincType, {Token.Text, Token.LineNum, Token.ColumnNum});
      }
    }
    // Each option branch ends on the option's last token, a keyword or a number, so one step here
    // reaches the next option, comma or ")".
    next();
  }
  ReadNextToken();
}

// Reads an optional sign and an integer, leaving Token on the last token used, not past it. False
// means no integer or one outside int64; text, line and column then describe what was found, for
// the caller's message. Only the end of the command raises here.
bool TVLRDDLTableManipulation::ReadSignedInteger(int64_t& value, WideString& text, int32_t& line, int32_t& column,
                                                 int32_t end_code) {
  if (!ReadNextToken()) RaiseEndOfCommand(end_code);
  line = Token.LineNum;
  column = Token.ColumnNum;
  text.clear();
  TToken after;
  // The sign is joined only when an integer follows, so a lone "-" stays the current token and the
  // result is false. Sign and digits are converted together because -9223372036854775808 is valid
  // while its digits alone exceed the int64 maximum.
  if ((IsTokenSymbol(Token, u"-") || IsTokenSymbol(Token, u"+")) && LLex->LookNextToken(after) &&
      after.TokenType == tktInt) {
    text = Token.Text;
    ReadNextToken();
  }
  text += Token.Text;
  return Token.TokenType == tktInt && TryStrToInt64(text, value);
}

// Both bounds are inclusive, and a missing number, an overflow and a value out of range all raise
// the same code and message. Token stays on the number, so callers must read on themselves.
int64_t TVLRDDLTableManipulation::ReadIntegerOption(int64_t minimum, int64_t maximum, int32_t code,
                                                    const char16_t* message) {
  int64_t value = 0;
  WideString text;
  int32_t line = 0;
  int32_t column = 0;
  if (!ReadSignedInteger(value, text, line, column) || value < minimum || value > maximum) {
    RaiseVLR(code, message, {text, line, column});
  }
  return value;
}

// Options may come in any order until "," or ")", which is left for ParseColumnList. Each branch
// must leave Token after its option, and a branch that stores a value also sets the matching
// new... flag, without which ApplySQLFieldDef ignores the value.
void TVLRDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
  while (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
    TToken after;
    if (IsWord(rwCONSTRAINT) && LLex->LookNextToken(after) && IsTokenOfKinds(after, kNameOrKeywordKinds)) {
      // The constraint's name is passed over once; NOT NULL or NULL, or any
      // other option, follows.
      ReadNextToken();
      ReadNextToken();
    } else if (IsWord(rwNOT)) {
      if (!ReadNextToken() || !IsWord(rwNULL)) RaiseAtToken(2011, SSqlNullExpectedForNotNull);
      // Both NOT NULL and NULL set newRequired, so an explicit NULL is carried to the field
      // definition as Required = false instead of being lost.
      def.newRequired = true;
      def.Required = true;
      ReadNextToken();
    } else if (IsWord(rwNULL)) {
      def.newRequired = true;
      def.Required = false;
      ReadNextToken();
    } else if (IsWord(rwBLOBBLOCKSIZE)) {
      // The range passed in matches the target type, so the cast cannot change the value. The same
      // holds for the 0 to 255 of the compression mode below.
      def.BlobBlockSize = static_cast<int32_t>(ReadIntegerOption(
          1, std::numeric_limits<int32_t>::max(), kSqlBlobBlockSizeExpectedCode, SSqlBlobBlockSizeExpected));
      def.newBlobBlockSize = true;
      ReadNextToken();
    } else if (IsWord(rwBLOBCOMPRESSIONMODE)) {
      def.BlobCompressionMode =
          static_cast<uint8_t>(ReadIntegerOption(0, 255, kSqlBlobModeExpectedCode, SSqlBlobModeExpected));
      def.newBlobCompressionMode = true;
      ReadNextToken();
    } else if (IsWord(rwBLOBCOMPRESSIONALGORITHM)) {
      ExpectNextToken(0, 30161, nullptr);
      def.newBlobCompressionAlgorithm = true;
      def.BlobCompressionAlgorithm = ddl_column_list::CompressionAlgorithmByName(Token.Text);
      ReadNextToken();
    } else if (IsWord(rwDEFAULT)) {
      ParseColumnDefault(def);
    } else if (IsWord(rwMINVALUE) || IsWord(rwMAXVALUE)) {
      // Which limit is meant has to be noted now, because ReadIntegerOption moves Token off the
      // keyword.
      const bool minimum = IsWord(rwMINVALUE);
      // The full int64 range is allowed, so an error here means a missing integer or an overflow.
      // Whether the limit suits the column's type is not checked at this point.
      const int64_t limit = ReadIntegerOption(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                              kSqlValueLimitExpectedCode, SSqlIntegerExpected);
      TVLRVariant& value = minimum ? def.MinValue : def.MaxValue;
      (minimum ? def.newMinValue : def.newMaxValue) = true;
      value.Clear(bftSignedInt64);
      value.SetAsInt64(limit);
      ReadNextToken();
    } else if (IsWord(rwNOMINVALUE) || IsWord(rwNOMAXVALUE)) {
      // Removing a limit still sets the flag: ApplySQLFieldDef then copies the cleared variant
      // over the field definition's limit.
      const bool minimum = IsWord(rwNOMINVALUE);
      (minimum ? def.newMinValue : def.newMaxValue) = true;
      (minimum ? def.MinValue : def.MaxValue).Clear(bftUnknown);
      ReadNextToken();
    } else if (IsWord(rwPRIMARY)) {
      def.newPrimaryKey = true;
      def.PrimaryKey = true;
      // KEY is optional after PRIMARY, and sort words may follow, as in "ID INTEGER PRIMARY KEY
      // DESC". The field joins the same list the table-level element fills, so marking two columns
      // gives one key over both, in column order.
      if (ReadNextToken() && IsWord(rwKEY)) ReadNextToken();
      TVLRIndexField field{def.FieldName, false, false};
      ParseKeyColumnModifiers(field);
      FPrimaryKeyFields.push_back(std::move(field));
    } else if (IsWord(rwUNIQUE)) {
      def.newUnique = true;
      def.Unique = true;
      // Each such column gets its own single-column index in AddUniqueIndexes; several UNIQUE
      // columns are not combined.
      FUniqueFields->Add(def.FieldName);
      ReadNextToken();
    } else {
      // Any other word is passed over when a name, a keyword, "," or ")"
      // follows it.
      if (!ReadNextToken() ||
          !(IsTokenOfKinds(Token, kNameOrKeywordKinds) || Token.TokenType == tktComma ||
            Token.TokenType == tktRightParenthesis)) {
        RaiseAtToken(30229, SSqlRightParenOrCommaExpected);
      }
    }
  }
}

// DEFAULT NULL | DEFAULT expression: the expression is evaluated here, once,
// and its value kept in the column's stored type.
void TVLRDDLTableManipulation::ParseColumnDefault(TSQLFieldDef& def) {
  // newDefaultValue doubles as the mark that DEFAULT was already seen, so "DEFAULT NULL DEFAULT 1"
  // is refused too.
  if (def.newDefaultValue) RaiseVLR(30299, SSqlDefaultDeclaredTwice, {def.FieldName});
  def.newDefaultValue = true;
  // The cleared variant stands for a null default. It is what remains when NULL is written or when
  // the expression yields null.
  def.DefaultValue.Clear(bftUnknown);
  ExpectNextToken(0, 30161, nullptr);
  if (IsWord(rwNULL)) {
    ReadNextToken();
    return;
  }
  std::unique_ptr<TVLRExpression> expression = NewExpression();
  expression->ParseForValueExpression(*LLex);
  // The expression parser advanced the shared lexer without going through this object's Token, so
  // Token is reloaded before the options loop looks at it again.
  ReadCurrentToken();
  TVLRVariant* value = expression->GetValue(true);
  if (value == nullptr || value->IsNull()) return;
  def.DefaultValue.Assign(value, true);
  // The cast works on the column's own copy and needs def.FieldType, which ParseColumnType has set
  // by now.
  def.DefaultValue.Cast(AdvancedFieldTypeToBaseFieldType(def.FieldType));
}

// Takes the words in any order and number, the later of two opposites winning: "DESC NOCASE ASC"
// ends with desc false and nocase true. Token is left on the first other word, or is not moved if
// there is no modifier.
void TVLRDDLTableManipulation::ParseKeyColumnModifiers(TVLRIndexField& field) {
  for (;;) {
    if (IsWord(rwASC)) {
      field.desc = false;
    } else if (IsWord(rwDESC)) {
      field.desc = true;
    } else if (IsWord(rwCASE)) {
      field.nocase = false;
    } else if (IsWord(rwNOCASE)) {
      field.nocase = true;
    } else {
      return;
    }
    ReadNextToken();
  }
}

// Tries [CONSTRAINT [name]] PRIMARY [KEY] [name] (columns). Once PRIMARY is seen the element is
// committed, and later mismatches raise instead of returning false.
bool TVLRDDLTableManipulation::ParseTablePrimaryKey() {
  const int32_t start_no = LLex->GetCurrentTokenNo();
  WideString name;
  if (IsWord(rwCONSTRAINT)) {
    ExpectNextToken(0, 30161, nullptr);
    // CONSTRAINT may be followed directly by PRIMARY, in which case no name is taken from it.
    if (!IsWord(rwPRIMARY)) {
      name = Token.Text;
      ReadNextToken();
    }
  }
  if (!IsWord(rwPRIMARY)) {
    // Goes back to the element's first token and reloads Token, so a CONSTRAINT read here is seen
    // again by ParseTableForeignKey.
    LLex->SetCurrentTokenNo(start_no, Token);
    return false;
  }
  if (ReadNextToken() && IsWord(rwKEY)) ReadNextToken();
  // A name after KEY replaces the one given after CONSTRAINT. If neither is present,
  // FPrimaryIndexName is not touched, and when it is empty AddPrimaryKeyIndex makes up a name.
  if (IsTokenOfKinds(Token, kNameKinds)) {
    name = Token.Text;
    ReadNextToken();
  }
  if (!name.empty()) FPrimaryIndexName = name;
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(30327, SLeftParenExpected);
  do {
    ExpectNextToken(kNameKinds, 30244, SSqlFieldNameExpected);
    TVLRIndexField field{Token.Text, false, false};
    ReadNextToken();
    ParseKeyColumnModifiers(field);
    FPrimaryKeyFields.push_back(std::move(field));
    if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
      RaiseAtToken(30245, SSqlRightParenOrCommaExpected);
    }
  } while (Token.TokenType == tktComma);
  ReadNextToken();
  return true;
}

// Works like ParseTablePrimaryKey: false means the lexer is back at the element's start, and after
// FOREIGN any mismatch raises.
bool TVLRDDLTableManipulation::ParseTableForeignKey() {
  const int32_t start_no = LLex->GetCurrentTokenNo();
  WideString name;
  if (IsWord(rwCONSTRAINT)) {
    ExpectNextToken(0, 30161, nullptr);
    name = Token.Text;
    ReadNextToken();
  }
  if (!IsWord(rwFOREIGN)) {
    LLex->SetCurrentTokenNo(start_no, Token);
    return false;
  }
  // The definition is added only after FOREIGN is certain, so an unsuccessful try leaves no empty
  // entry and does not create the collection.
  TVLRForeignKeyDef& def = ForeignKeys().AddForeignKeyDef();
  def.Name = name;
  if (!ReadNextToken() || !IsWord(rwKEY)) RaiseTokenExpected(11467, u"KEY");
  if (ReadNextToken() && IsTokenOfKinds(Token, kNameKinds)) {
    def.Name = Token.Text;
    ReadNextToken();
  }
  if (Token.TokenType != tktLeftParenthesis) RaiseAtToken(11468, SLeftParenExpected);
  do {
    ExpectNextToken(kNameKinds, 11469, SSqlFieldNameExpected);
    // Columns are kept as one string joined by semicolons: "(A, B)" becomes "A;B".
    if (!def.Columns.empty()) def.Columns += u";";
    def.Columns += Token.Text;
    if (!ReadNextToken() || (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)) {
      RaiseAtToken(11470, SSqlRightParenOrCommaExpected);
    }
  } while (Token.TokenType == tktComma);
  if (!ReadNextToken() || !IsWord(rwREFERENCES)) RaiseTokenExpected(11477, u"REFERENCES");
  ExpectNextToken(kNameKinds, 11478, SSqlTableNameExpected);
  def.ReferencedTableName = Token.Text;
  ReadNextToken();
  // MATCH is optional; without it MatchType keeps the value the new definition came with.
  if (IsWord(rwMATCH)) {
    ReadNextToken();
    if (IsWord(rwFULL)) {
      def.MatchType = fkmtFull;
    } else if (IsWord(rwPARTIAL)) {
      def.MatchType = fkmtPartial;
    } else {
      RaiseTokenExpected(11471, u"FULL or PARTIAL");
    }
    ReadNextToken();
  }
  ParseForeignKeyActions(def);
  return true;
}

// [ON UPDATE action | ON DELETE action [ON the other one action]].
void TVLRDDLTableManipulation::ParseForeignKeyActions(TVLRForeignKeyDef& def) {
  // The second clause must be the opposite of the first. In "ON UPDATE CASCADE ON DELETE SET
  // NULL", update_first becomes true, so the second pass demands DELETE and stores fkaSetNull in
  // DeleteAction. Repeating UPDATE raises 11473, and a clause left out keeps the definition's
  // existing action.
  bool update_first = false;
  for (int32_t clause = 0; clause < 2 && IsWord(rwON); ++clause) {
    ReadNextToken();
    bool update = false;
    if (clause == 0) {
      if (!IsWord(rwUPDATE) && !IsWord(rwDELETE)) RaiseTokenExpected(11472, u"UPDATE or DELETE");
      update = update_first = IsWord(rwUPDATE);
    } else {
      update = !update_first;
      if (!IsWord(update ? rwUPDATE : rwDELETE)) RaiseTokenExpected(11473, update ? u"UPDATE" : u"DELETE");
    }
    ReadNextToken();
    TVLRForeignKeyAction action = fkaDefault;
    if (IsWord(rwCASCADE)) {
      action = fkaCascade;
    } else if (IsWord(rwSET)) {
      ReadNextToken();
      if (IsWord(rwNULL)) {
        action = fkaSetNull;
      } else if (IsWord(rwDEFAULT)) {
        action = fkaSetDefault;
      } else {
        RaiseTokenExpected(11474, u"NULL or DEFAULT");
      }
    } else if (IsWord(rwNO)) {
      ReadNextToken();
      if (!IsWord(rwACTION)) RaiseTokenExpected(11475, u"ACTION");
      action = fkaNoAction;
    } else {
      RaiseTokenExpected(11476, u"CASCADE, SET NULL, SET DEFAULT or NO ACTION");
    }
    (update ? def.UpdateAction : def.DeleteAction) = action;
    ReadNextToken();
  }
}

// Enters on the token before the comment text and ends past it. The word NULL gives an empty
// comment.
void TVLRDDLTableManipulation::ParseTableComment() {
  ExpectNextToken(kNameOrKeywordKinds, 11963, SSqlTableCommentExpected);
  FComment = IsWord(rwNULL) ? WideString() : Token.Text;
  ReadNextToken();
}

// Created on first use, so a null FForeignKeyDefs means that no foreign key was declared; Assign
// relies on this to tell the two states apart.
TVLRForeignKeyDefs& TVLRDDLTableManipulation::ForeignKeys() {
  if (FForeignKeyDefs == nullptr) FForeignKeyDefs = std::make_unique<TVLRForeignKeyDefs>();
  return *FForeignKeyDefs;
}

}  // namespace vlr
