/*
 * Writes the definition and rows of an open cursor as SQL text, together with the public helpers
 * that spell names, type names and values for it. A writer object made for one call first fixes
 * the spelling of the object name, then appends the structure, the index statements and the data
 * in that order, because later statements need the table that earlier ones create. Foreign keys go
 * to a second text, so that a caller can place them after the tables they refer to. The data pass
 * borrows the cursor for its walk: it saves position, record buffer and held row beforehand and
 * puts them back through a guard object, also when an exception passes through.
 */
#include "dbengine/components/vlr_sql_script_export.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace sql_script_export {

// The type names of the script, by advanced type; the DDL reads each back as
// the same advanced type.
constexpr std::array<WideStringView, 36> kTypeNames = {
    u"",              u"FIXEDCHAR",       u"STRING",          u"WIDECHAR",        u"WIDESTRING",
    u"SIGNEDINT8",    u"SIGNEDINT16",     u"INTEGER",         u"SIGNEDINT64",     u"UNSIGNEDINT8",
    u"UNSIGNEDINT16", u"UNSIGNEDINT32",   u"AUTOINC",         u"AUTOINCSHORTINT", u"AUTOINCSMALLINT",
    u"AUTOINCINTEGER", u"AUTOINCLARGEINT", u"AUTOINCBYTE",    u"AUTOINCWORD",     u"AUTOINCCARDINAL",
    u"SINGLE",        u"FLOAT",           u"EXTENDED",        u"LOGICAL",         u"CURRENCY",
    u"DATE",          u"TIME",            u"DATETIME",        u"TIMESTAMP",       u"BYTES",
    u"VARBYTES",      u"BLOB",            u"GRAPHIC",         u"MEMO",            u"FORMATTEDMEMO",
    u"WIDEMEMO"};
// SQLScriptTypeName uses the enum value as index, so the names have to stand in enum order. The
// assertion compares the declared size only; a swapped pair, or an initializer left out at the end
// (which becomes an empty name), would still compile.
static_assert(kTypeNames.size() == aftWideMemo + 1, "one name per advanced type");

WideString Word(TReservedWord word) { return WideString(GetReservedWordText(word)); }

// "a" + blank + "b" + ... for keywords.
WideString Words(std::initializer_list<TReservedWord> words) {
  WideString text;
  for (TReservedWord word : words) {
    if (!text.empty()) text += u' ';
    text += Word(word);
  }
  return text;
}

// The CR LF goes in front of the new part whenever text is not empty, even if text already ends
// with one. Two CREATE TABLE statements, which end their own lines, are therefore parted by a
// blank line.
void JoinPart(WideString& text, WideStringView part) {
  if (!text.empty()) text += kCrLfWide;
  text += part;
}

bool IsPlainNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}

// Whether the lexer reads name back as this one plain word.
bool IsPlainName(WideStringView name) {
  // The empty test has to come first, since front() on an empty view is undefined.
  if (name.empty() || name.front() == u'@') return false;
  for (char16_t c : name) {
    if (!IsPlainNameChar(c)) return false;
  }
  try {
    // The character test above only weeds out the obvious cases; the lexer decides the rest. The
    // name must come back as one command of a single string token with unchanged text, otherwise
    // writing it bare would change its meaning in the script.
    TVLRLexer lexer(name);
    if (!lexer.GetNextCommand()) return false;
    const TSQLCommand& command = lexer.CurrentCommand();
    if (command.NumTokens() != 1) return false;
    const TToken& token = command.Tokens[0];
    if (token.TokenType != tktString || token.Parameter != 0 || token.Text != name) return false;
    // A second command would mean that the name does not stand for itself alone.
    return !lexer.GetNextCommand();
  } catch (const EVLRException&) {
    // A name the lexer cannot digest is no error here: the answer false makes SQLScriptName put it
    // in brackets.
    return false;
  }
}

// The result brings its own leading blank, so callers append it directly before the closing
// semicolon; an empty comment adds nothing at all.
WideString Comment(WideStringView comment) {
  if (comment.empty()) return {};
  return WideString(u" ") + Word(rwCOMMENT) + u" " + LexerQuoted(comment, u'\'');
}

WideString IntText(int64_t value) { return IntToStr(value); }

WideString DateTimeText(const TVLRVariant& value) {
  const TVLRDateTime stamp = value.GetAsVLRDateTime();
  // A value without a date keeps these defaults, so that the date part of the TODATE text is
  // complete for a pure time value too.
  int year = 1899, month = 12, day = 30;
  if (stamp.Date != kVLRNullDate) DecodeDate(VLRDateToDateTime(stamp.Date), year, month, day);
  // Before 30 December 1899 the time of day is stored negative (the day
  // fraction counts away from zero); its size is the time.
  int32_t ms = stamp.Time == kVLRNoTime ? 0 : std::abs(stamp.Time);
  // The three parts are taken from the full count before ms is cut down to its remainder. 45296007
  // gives hour 12, minute 754 % 60 = 34, second 45296 % 60 = 56 and leaves 7 milliseconds.
  const int32_t hour = ms / 3600000, minute = ms / 60000 % 60, second = ms / 1000 % 60;
  ms %= 1000;
  // TODATE's YYYY reads four characters: a year below 1000 keeps its zeros.
  WideString year_text = IntToStr(year);
  while (year_text.size() < 4) year_text.insert(year_text.begin(), u'0');
  // Only the year is padded. 7 March 987 at 5:06:07 and 80 milliseconds becomes TODATE('3/7/0987
  // 5:6:7:80','M/D/YYYY H24:N:S:Z'); the mask and the order of the parts above must be changed
  // together.
  WideString text = Word(rwTODATE);
  text += u"('";
  text += IntToStr(month) + u"/" + IntToStr(day) + u"/" + year_text + u" " + IntToStr(hour) + u":" +
          IntToStr(minute) + u":" + IntToStr(second) + u":" + IntToStr(ms);
  text += u"','M/D/YYYY H24:N:S:Z')";
  return text;
}

// One column as both the primary key and CREATE INDEX list it. A descending, case-insensitive
// column City becomes "City DESC NOCASE", with ascending and case-sensitive left unsaid.
WideString ColumnText(const TVLRIndexColumn& column, bool brackets) {
  WideString text = SQLScriptName(column.FieldName(), brackets);
  if (column.Descending()) (text += u' ') += Word(rwDESC);
  if (column.CaseInsensitive()) (text += u' ') += Word(rwNOCASE);
  return text;
}

// An action not listed here gives an empty text, which ForeignKeysText takes as the sign to leave
// out the whole ON DELETE or ON UPDATE clause.
WideString ForeignKeyActionText(TVLRConstraintForeignKeyAction action) {
  switch (action) {
    case cfkaCascade: return WideString(Word(rwCASCADE));
    case cfkaSetNull: return Words({rwSET, rwNULL});
    case cfkaSetDefault: return Words({rwSET, rwDEFAULT});
    case cfkaNoAction: return Words({rwNO, rwACTION});
    default: return {};
  }
}

// One table or view script, written from its cursor.
class TTableScriptWriter {
 public:
  // The object name is spelled once here and reused in the statements written for the object, so
  // they agree on it. The MEMORY word for an in-memory table is put in front after the name is
  // quoted; inside the brackets it would become part of the name.
  TTableScriptWriter(TVLRCursor& cursor, const TVLRSQLExportOptions& options)
      : FCursor(cursor), FOptions(options), FIsView(cursor.IsView()) {
    const WideString& name = FIsView ? cursor.ViewName() : cursor.TableName();
    FObjectName = Name(name);
    if (!FIsView && cursor.InMemory()) FObjectName = WideString(Word(rwMEMORY)) + u" " + FObjectName;
  }

  // Appends to both texts and never clears them, so one pair can collect several tables. Foreign
  // keys are written only together with the structure, since their test is nested in it.
  void Write(WideString& sql, WideString& foreign_keys_sql) {
    if (FOptions.ExportStructure) {
      if (FOptions.AddDropTableCommand) {
        sql += Words({rwDROP, FIsView ? rwVIEW : rwTABLE}) + u" " + FObjectName + u" " + Word(rwCASCADE) + u";" +
               WideString(kCrLfWide);
      }
      // The DROP statement above already ends its line, so the CR LF that JoinPart adds leaves a
      // blank line between DROP and CREATE.
      JoinPart(sql, FIsView ? CreateViewText() : CreateTableText());
      if (FOptions.ExportForeignKeys && !FIsView) {
        const WideString keys = ForeignKeysText();
        if (!keys.empty()) JoinPart(foreign_keys_sql, keys);
      }
    }
    // A view has only its definition to write; index and data options have no effect on it.
    if (FIsView) return;
    // Appended without JoinPart because the index statements end their own lines, and an empty
    // text for a table without further indexes must not leave a stray line.
    if (FOptions.ExportIndexes) sql += IndexesText();
    if (FOptions.ExportData) WriteData(sql);
  }

 private:
  WideString Name(WideStringView name) const { return SQLScriptName(name, FOptions.UseBracketsForNames); }

  WideString ViewColumnsText() const {
    // The stored view's names, each one whole; the cursor keeps only their
    // joined text.
    TVLRWideStringList names(0, 100, 10);
    std::unique_ptr<TVLRViewDef> view;
    // Without a session, or when the session finds no view of that name, view stays null and the
    // joined text is used instead.
    if (FCursor.Session() != nullptr) view = FCursor.Session()->FindView(FCursor.ViewName());
    if (view) {
      for (int32_t i = 0; i < view->ColumnNames().Count(); ++i) names.Add(view->ColumnNames().GetString(i));
    } else if (!FCursor.ViewColumns().empty()) {
      WideStringView rest = FCursor.ViewColumns();
      for (;;) {
        const size_t comma = rest.find(u',');
        // Splits the joined text at its commas: "A,B" gives A and then B. For the last name find
        // returns npos, substr then takes all that is left, and the loop ends.
        names.Add(WideString(rest.substr(0, comma)));
        if (comma == WideStringView::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    WideString text;
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (i > 0) text += u",";
      text += SQLScriptName(names.GetStrings(i), false);
    }
    return text;
  }

  // Builds CREATE VIEW name (columns) AS, the stored SELECT text on lines of its own, then the
  // check option and the comment before the semicolon. Without known columns the parentheses are
  // left out as well, since an empty pair would be no column list.
  WideString CreateViewText() const {
    WideString text = Words({rwCREATE, rwVIEW}) + u" " + FObjectName + u" ";
    const WideString columns = ViewColumnsText();
    if (!columns.empty()) text += u"(" + columns + u") ";
    text += Word(rwAS);
    text += kCrLfWide;
    text += FCursor.ViewSelect();
    text += kCrLfWide;
    if (FCursor.IsViewWithCheckOption()) text += Words({rwWITH, rwCHECK, rwOPTION});
    text += Comment(FCursor.Comment()) + u";" + WideString(kCrLfWide);
    return text;
  }

  // Lists the fields first and the primary key after them as a further line of the same
  // parenthesis. Other indexes are left to IndexesText.
  WideString CreateTableText() const {
    WideString text = Words({rwCREATE, rwTABLE}) + u" " + FObjectName + u" (" + WideString(kCrLfWide);
    const TVLRFieldDefs& fields = FCursor.FieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      if (i > 0) (text += u",") += kCrLfWide;
      (text += u'\t') += FieldText(*static_cast<const TVLRFieldDef*>(fields.GetDef(i)));
    }
    TVLRIndexDefs& indexes = FCursor.IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const TVLRIndexDef& index = *indexes.GetIndexDef(i);
      if (!index.Primary()) continue;
      (text += u",") += kCrLfWide;
      // The key line starts with a comma, so it relies on at least one field line standing before
      // it.
      text += Words({rwPRIMARY, rwKEY}) + u" " + Name(index.Name()) + u" (" + ColumnsText(index, u", ") + u")";
    }
    ((text += kCrLfWide) += u')') += Comment(FCursor.Comment());
    (text += u';') += kCrLfWide;
    return text;
  }

  // The separator also chooses the layout. With a comma and a blank the columns A and B stay on
  // one line as "A, B"; with any other separator a tab is put before each column, which suits one
  // column per line.
  WideString ColumnsText(const TVLRIndexDef& index, WideStringView separator) const {
    WideString text;
    for (int32_t i = 0; i < index.ColumnCount(); ++i) {
      if (i > 0) text += separator;
      if (separator != u", ") text += u"\t";
      text += ColumnText(index.GetIndexColumn(i), FOptions.UseBracketsForNames);
    }
    return text;
  }

  // The parts follow in a fixed order: name, type with its size or counter settings, BLOB storage,
  // default, constraints. Each part brings its own leading blank, so an absent one leaves no gap.
  WideString FieldText(const TVLRFieldDef& field) const {
    WideString text = Name(field.Name());
    const TVLRAdvancedFieldType type = field.AdvancedFieldType();
    if (IsAutoIncAdvancedFieldType(type)) {
      // The concrete counter type stands inside the parentheses. A field Id may read: Id  AUTOINC
      // (AUTOINCINTEGER INITIALVALUE 0 INCREMENT 1 NOMINVALUE NOMAXVALUE NOCYCLED).
      text += u"  " + WideString(Word(rwAUTOINC)) + u" (" + WideString(SQLScriptTypeName(type)) + u" " +
              Word(rwINITIALVALUE) + u" " + IntText(field.AutoincInitialValue()) + u" " + Word(rwINCREMENT) + u" " +
              IntText(field.AutoincIncrement()) + u" ";
      // A stored minimum of 0 is written as NOMINVALUE, while a minimum of -5 gives MINVALUE -5.
      text += field.AutoincMinValue() == 0 ? WideString(Word(rwNOMINVALUE))
                                           : WideString(Word(rwMINVALUE)) + u" " + IntText(field.AutoincMinValue());
      text += u" ";
      // The largest 64-bit value plays the same part for the upper end and is written as
      // NOMAXVALUE.
      text += field.AutoincMaxValue() == std::numeric_limits<int64_t>::max()
                  ? WideString(Word(rwNOMAXVALUE))
                  : WideString(Word(rwMAXVALUE)) + u" " + IntText(field.AutoincMaxValue());
      text += u" ";
      text += Word(field.AutoincCycled() ? rwCYCLED : rwNOCYCLED);
      text += u")";
    } else {
      text += u" " + WideString(SQLScriptTypeName(type));
      if (IsStringBaseFieldType(type) || type == aftBytes || type == aftVarBytes) {
        text += u" (" + IntText(field.FieldSize()) + u")";
      }
    }
    if (IsBLOBAdvancedFieldType(type)) {
      // The algorithm is written by its name but the mode as a plain number.
      text += u" " + WideString(Word(rwBLOBBLOCKSIZE)) + u" " + IntText(field.BLOBBlockSize()) + u" " +
              Word(rwBLOBCOMPRESSIONALGORITHM) + u" " +
              AnsiToWide(GetCompressionAlgorithmName(field.BLOBCompressionAlgorithm())) + u" " +
              Word(rwBLOBCOMPRESSIONMODE) + u" " + IntText(field.BLOBCompressionMode());
    }
    // A null default counts as no default, so DEFAULT NULL is never written from here.
    if (!field.DefaultValue().IsNull()) {
      text += u" " + WideString(Word(rwDEFAULT)) + u" " + SQLScriptValueText(field.DefaultValue());
    }
    text += ConstraintsText(field.Name());
    return text;
  }

  // The constraints are kept for the table as a whole, so the list is searched once per field and
  // matched by column name regardless of case. Definitions that are not column constraints fail
  // the cast and are passed over.
  WideString ConstraintsText(WideStringView field_name) const {
    WideString text;
    const WideString upper = UpperCaseWide(field_name);
    const TVLRConstraintDefs& constraints = FCursor.ConstraintDefs();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      const auto* column = dynamic_cast<const TVLRConstraintDefColumn*>(constraints.GetDef(i));
      if (column == nullptr || UpperCaseWide(column->ColumnName()) != upper) continue;
      if (column->ConstraintType() == ctNotNull) {
        (text += u' ') += Words({rwNOT, rwNULL});
      } else if (const auto* check = dynamic_cast<const TVLRConstraintDefCheck*>(column)) {
        // Each bound is optional by itself. A minimum of 1 with a null maximum adds only "
        // MINVALUE 1", and a check with two null bounds adds nothing.
        auto bound = [&text](TReservedWord word, const TVLRVariant& value) {
          if (value.IsNull()) return;
          ((text += u' ') += Word(word)) += u' ';
          text += SQLScriptValueText(value);
        };
        bound(rwMINVALUE, check->MinValue());
        bound(rwMAXVALUE, check->MaxValue());
      }
    }
    return text;
  }

  // Gives one ALTER TABLE statement per foreign key, joined by CR LF with none after the last. An
  // empty result tells Write to leave the foreign-key text untouched.
  WideString ForeignKeysText() const {
    WideString text;
    const TVLRConstraintDefs& constraints = FCursor.ConstraintDefs();
    for (int32_t i = 0; i < constraints.Count(); ++i) {
      const TVLRConstraintDef* def = constraints.GetDef(i);
      if (def->ConstraintType() != ctFK) continue;
      // The unchecked cast rests on the constraint type tested just before.
      const auto& key = static_cast<const TVLRConstraintDefForeignKey&>(*def);
      WideString statement = Words({rwALTER, rwTABLE}) + u" " + FObjectName + u" " +
                             Words({rwADD, rwFOREIGN, rwKEY}) + u" " + Name(key.Name()) + u" (";
      for (size_t c = 0; c < key.Columns.size(); ++c) {
        if (c > 0) statement += u", ";
        statement += Name(key.Columns[c].ColumnName);
      }
      statement += u") " + WideString(Word(rwREFERENCES)) + u" " + Name(key.ReferencedTableName()) + u" ";
      // Any other match type is left unsaid instead of being spelled out.
      if (key.MatchType() == cfkmtFull || key.MatchType() == cfkmtPartial) {
        statement += WideString(Word(rwMATCH)) + u" " + Word(key.MatchType() == cfkmtFull ? rwFULL : rwPARTIAL) + u" ";
      }
      const WideString on_delete = ForeignKeyActionText(key.DeleteAction());
      if (!on_delete.empty()) statement += Words({rwON, rwDELETE}) + u" " + on_delete;
      const WideString on_update = ForeignKeyActionText(key.UpdateAction());
      // This clause brings its own leading blank because the ON DELETE clause ends without one.
      if (!on_update.empty()) statement += u" " + Words({rwON, rwUPDATE}) + u" " + on_update;
      statement += u";";
      JoinPart(text, statement);
    }
    return text;
  }

  WideString IndexesText() const {
    WideString text;
    TVLRIndexDefs& indexes = FCursor.IndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
      const TVLRIndexDef& index = *indexes.GetIndexDef(i);
      // The primary key is part of CREATE TABLE; a temporary index is no
      // part of the table's definition.
      if (index.Primary() || index.Temporary()) continue;
      // IF EXISTS matters when the same script has just created the table: CREATE TABLE makes only
      // the primary key, so the index to drop is not there yet.
      if (FOptions.AddDropIndexCommand) {
        text += Words({rwDROP, rwINDEX, rwIF, rwEXISTS}) + u" " + FObjectName + u"." + Name(index.Name()) + u";" +
                WideString(kCrLfWide);
      }
      text += WideString(Word(rwCREATE)) + u" ";
      if (index.Unique()) text += WideString(Word(rwUNIQUE)) + u" ";
      // The separator with a line break makes ColumnsText indent the columns, one to a line
      // between the parentheses.
      text += WideString(Word(rwINDEX)) + u" " + Name(index.Name()) + u" " + Word(rwON) + u" " + FObjectName + u" (" +
              WideString(kCrLfWide) + ColumnsText(index, u",\r\n") + WideString(kCrLfWide) + u");" + WideString(kCrLfWide);
    }
    return text;
  }

  // InsertColumnsText and InsertText both ask this one question. If they left out different
  // fields, the values would land in the wrong columns.
  bool WritesField(const TVLRFieldDef& field) const {
    return FOptions.ExportBLOBFields || !IsBLOBAdvancedFieldType(field.AdvancedFieldType());
  }

  // The column list of an INSERT, when BLOB fields are left out.
  WideString InsertColumnsText() const {
    const TVLRFieldDefs& fields = FCursor.FieldDefs();
    // With BLOB fields included the values cover all fields in definition order, so INSERT needs
    // no column list.
    if (FOptions.ExportBLOBFields) return {};
    bool any_blob = false;
    WideString text;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      const auto& field = *static_cast<const TVLRFieldDef*>(fields.GetDef(i));
      if (!WritesField(field)) {
        any_blob = true;
        continue;
      }
      if (!text.empty()) text += u", ";
      text += Name(field.Name());
    }
    // When no field was skipped the list would name every column, so it is dropped here too. The
    // trailing blank parts it from VALUES.
    return any_blob ? u"(" + text + u") " : WideString();
  }

  // Reads the field's BLOB in the current row. The stream is not released here: the guard in
  // InsertText closes it through the cursor, also when this method throws.
  WideString BLOBFieldText(int32_t field_no) {
    TVLRStream* stream = FCursor.InternalCreateBlobStream(false, field_no, bomRead);
    const int64_t size = stream->GetSize();
    if (size <= 0) return WideString(Word(rwNULL));
    // The limit is 1073741823 bytes. MIME64 writes four characters for three bytes, so that many
    // bytes become 1431655764 characters, which still fits a 32-bit count; the casts to int32_t
    // below rely on the limit as well.
    if (size > std::numeric_limits<int32_t>::max() / 2) {
      RaiseVLR(kSQLExportBLOBTooLargeCode, SSQLExportBLOBTooLarge, {FCursor.FieldDefs().GetDef(field_no)->Name(), size});
    }
    // The memory comes from the engine's own manager and has to go back to it; the destructor does
    // so even when reading or encoding throws.
    struct TBuffer {
      void* Data;
      ~TBuffer() { MemoryManager()->FreeAndNilMem(Data); }
    } buffer{MemoryManager()->GetMem(static_cast<int32_t>(size))};
    stream->SetPosition(0);
    stream->ReadBuffer(buffer.Data, static_cast<int32_t>(size));
    return SQLScriptBLOBText(buffer.Data, static_cast<int32_t>(size));
  }

  // Writes the row now in the cursor's current record buffer. WriteData must have set
  // FInsertColumns before the first call.
  WideString InsertText() {
    WideString text = Words({rwINSERT, rwINTO}) + u" " + FObjectName + u" " + FInsertColumns + Word(rwVALUES) +
                      u" (" + WideString(kCrLfWide);
    const TVLRFieldDefs& fields = FCursor.FieldDefs();
    // A flag is needed because the index cannot tell: if field 0 is a skipped BLOB, field 1 is the
    // first value written and must not start with a comma.
    bool first = true;
    TVLRVariant value;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      const auto& field = *static_cast<const TVLRFieldDef*>(fields.GetDef(i));
      if (!WritesField(field)) continue;
      if (!first) (text += u",") += kCrLfWide;
      first = false;
      text += u"\t";
      if (IsBLOBAdvancedFieldType(field.AdvancedFieldType())) {
        // Closes the stream at the end of this field, before the next one is read. The destructor
        // swallows exceptions because one leaving it would end the program.
        struct TClose {
          TVLRCursor& Cursor;
          int32_t FieldNo;
          ~TClose() {
            try {
              Cursor.InternalCloseBLOB(FieldNo);
            } catch (const std::exception&) {
              // A read stream holds nothing to write back.
            }
          }
        } close{FCursor, i};
        text += BLOBFieldText(i);
      } else {
        FCursor.GetFieldValue(value, i, true, false);
        text += SQLScriptValueText(value);
      }
    }
    text += kCrLfWide;
    text += u");" + WideString(kCrLfWide);
    return text;
  }

  void WriteData(WideString& sql) {
    // The column list depends on the definitions and options only, so it is made once for all
    // rows.
    FInsertColumns = InsertColumnsText();
    // The cursor goes back to where it stood, in its own buffer, whatever
    // happens.
    struct TRestore {
      TVLRCursor& Cursor;
      uint8_t* SavedBuffer;
      TVLRCursor::THeldRow SavedHeldRow;
      void* Position;
      uint8_t* Buffer = nullptr;
      // The caller's buffer is put back first, so that RestorePosition works with it and the
      // private buffer is no longer current when it is freed. The held row is set after the
      // repositioning, so the saved one is what remains.
      ~TRestore() {
        Cursor.SetCurrentRecordBuffer(SavedBuffer);
        try {
          Cursor.RestorePosition(Position);
        } catch (const std::exception&) {
          // The position of a row deleted meanwhile cannot be taken again.
        }
        Cursor.HeldRow = SavedHeldRow;
        Cursor.FreePosition(Position);
        Cursor.FreeRecordBuffer(Buffer);
      }
    } restore{FCursor, FCursor.CurrentRecordBuffer(), FCursor.HeldRow, FCursor.SavePosition()};
    // Allocated only once the guard exists, so a failing allocation still restores the cursor and
    // frees the saved position.
    restore.Buffer = FCursor.AllocateRecordBuffer();
    std::memset(restore.Buffer, 0, static_cast<size_t>(FCursor.RecordBufferSize()));
    FCursor.SetCurrentRecordBuffer(restore.Buffer);
    // The walk starts with no held row; the guard holds the copy to put back.
    FCursor.HeldRow = {};
    FCursor.ClearBLOBStreams(false);
    // Moves before the first row, so that the first grmNext below fetches that row and does not
    // skip it.
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(grmNext) == grrOK) sql += InsertText();
  }

  TVLRCursor& FCursor;
  // Held by reference, like the cursor: both must outlive the writer, which lives for a single
  // export call.
  const TVLRSQLExportOptions& FOptions;
  const bool FIsView;
  WideString FObjectName;
  // Either empty, meaning that all fields are written in order, or a bracketed list ending in a
  // blank.
  WideString FInsertColumns;
};

}  // namespace sql_script_export

// CustNo stays bare if the lexer agrees, Order Date becomes [Order Date] and A]B becomes [A]]B].
WideString SQLScriptName(WideStringView name, bool use_brackets) {
  if (!use_brackets && sql_script_export::IsPlainName(name)) return WideString(name);
  return LexerQuoted(name, u'[');
}

// A value past the table gives the same empty view as the first entry. The view points into static
// data, so it stays valid after the call.
WideStringView SQLScriptTypeName(TVLRAdvancedFieldType type) {
  return type < sql_script_export::kTypeNames.size() ? sql_script_export::kTypeNames[type] : WideStringView();
}

// to_chars and from_chars ignore the locale, which keeps the point as decimal sign. 0.1 is written
// as it stands.
WideString SQLScriptFloatText(double value) {
  char text[64];
  auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 15);
  double back = 0;
  std::from_chars(text, written.ptr, back);
  // The sum 0.1 + 0.2 shows the need: 15 digits give 0.3, which reads back as another double, so
  // the shortest exact form 0.30000000000000004 is written instead.
  if (back != value) written = std::to_chars(text, text + sizeof(text), value);
  return AnsiToWide(AnsiStringView(text, static_cast<size_t>(written.ptr - text)));
}

// An empty value cannot be told from NULL in the script. The three bytes 1, 2, 3 become TOBLOB
// ('AQID',MIME64).
WideString SQLScriptBLOBText(const void* bytes, int32_t size) {
  if (size <= 0) return WideString(GetReservedWordText(rwNULL));
  return sql_script_export::Word(rwTOBLOB) + u" ('" + EncodeMIME64(bytes, size) + u"'," +
         sql_script_export::Word(rwMIME64) + u")";
}

// Null is tested before the type, so a null of any type becomes the bare word NULL. After that the
// data type picks the spelling.
WideString SQLScriptValueText(const TVLRVariant& value) {
  using namespace sql_script_export;
  if (value.IsNull()) return WideString(Word(rwNULL));
  switch (value.DataType()) {
    case bftChar:
    case bftWideChar:
    case bftVarchar:
    case bftWideVarchar:
    case bftClob:
    case bftWideClob:
      return LexerQuoted(value.GetAsWideString(), u'\'');
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
      return IntText(value.GetAsInt64());
    case bftSingle:
      // The widening to double is exact, so a single 0.1 appears with all the digits it needs as a
      // double: 0.10000000149011612.
      return SQLScriptFloatText(value.GetAsSingle());
    case bftDouble:
    case bftCurrency:
      return SQLScriptFloatText(value.GetAsDouble());
    case bftExtended:
      // Narrowed to double first, so precision beyond a double does not reach the script.
      return SQLScriptFloatText(static_cast<double>(value.GetAsExtended()));
    case bftDate:
    case bftTime:
    case bftDateTime:
      return DateTimeText(value);
    case bftLogical:
      return value.GetAsBoolean() ? u"True" : u"False";
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      // Outside bytes never go into the script as raw text.
      return SQLScriptBLOBText(value.PData(), value.DataSize());
    default:
      return LexerQuoted(value.GetAsWideString(), u'\'');
  }
}

void ExportTableScript(TVLRCursor& cursor, const TVLRSQLExportOptions& options, WideString& sql,
                       WideString& foreign_keys_sql) {
  sql_script_export::TTableScriptWriter(cursor, options).Write(sql, foreign_keys_sql);
}

WideString ExportRoutinesScript(const TVLRWideStringList& routine_texts) {
  WideString script;
  for (int32_t i = 0; i < routine_texts.Count(); ++i) {
    // Works on a copy, so the caller's list stays as it is.
    WideString text = routine_texts.GetStrings(i);
    // A routine text may end without ";" (its END closed the script it came
    // from); the next statement must not run on inside it.
    size_t last = text.find_last_not_of(u" \t\r\n");
    // The last character that is no blank decides. "END" followed by a blank gets its semicolon
    // after that blank, a text already closed stays as it is, and a text of blanks only gets none.
    if (last != WideString::npos && text[last] != u';') text += u";";
    sql_script_export::JoinPart(script, text);
  }
  return script;
}

}  // namespace vlr
