/*
 * Splits an SQL script into commands and each command into tokens, and gives parsers a cursor over
 * the current command's tokens. GetNextCommand runs a fresh TScanner that writes the tokens, the
 * position and the line straight into the lexer, so the next call resumes after the ";" that ended
 * the last command. Inside the scanner, Run picks a branch per character, StartToken opens a
 * token, ContinueToken extends it and FinishToken settles its final kind. The helpers at the end
 * classify tokens and turn them back into text that the lexer can read again.
 */
#include "dbengine/expressions/vlr_lexer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"

namespace vlr {

namespace lexer_chars {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// -1 for a character that is no hexadecimal digit.
int32_t HexDigitValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The keyword a name spells in any case, rwNone when none. Upper-casing maps
// each character to one, so a name longer than every keyword is none, and a
// shorter one is upper-cased on the stack.
TReservedWord KeywordOf(WideStringView name) {
  // This check also bounds the writes into the fixed array below.
  if (name.size() > kLongestReservedWordLength) return rwNone;
  std::array<char16_t, kLongestReservedWordLength> upper;
  for (size_t i = 0; i < name.size(); ++i) upper[i] = LocaleUpperChar(name[i]);
  return FindReservedWord(WideStringView(upper.data(), name.size()));
}

// Characters that end the token being built and begin one of their own.
bool EndsAnyToken(char16_t c) {
  switch (c) {
    case u'>': case u'<': case u'=': case u'(': case u')': case u',': case u'/': case u'*': case u':': case u'|':
      return true;
    default:
      return false;
  }
}

bool OpensQuotedToken(char16_t c) { return c == u'\'' || c == u'"' || c == u'[' || c == u'`'; }

// The quotes that may follow ":" to quote a parameter's name.
bool QuotesParameterName(char16_t c) { return c == u'\'' || c == u'"' || c == u'`'; }

// Only "[" has a different closing character; the other quotes close with themselves.
char16_t ClosingOf(char16_t opening) { return opening == u'[' ? u']' : opening; }

TTokenType QuotedKindOf(char16_t opening) {
  switch (opening) {
    case u'[': return tktBracketedString;
    case u'`': return tktBackQuotedString;
    // Single and double quotes give the same kind, so later code cannot tell 'a' from "a" by the
    // token type.
    default: return tktQuotedString;
  }
}

bool ContainsFloatMark(const WideString& text) {
  return text.find_first_of(u".Ee") != WideString::npos;
}

}  // namespace lexer_chars

// Tokenises one command of the lexer's script, from its current position to
// the ";" that ends the command outside parentheses or to the script's end.
class TVLRLexer::TScanner {
 public:
  // A scanner serves one command: depth, quote and hexadecimal state start afresh, while position,
  // line and tokens belong to the lexer and outlive the scanner.
  explicit TScanner(TVLRLexer& lexer)
      : FText(lexer.FSQL), FLength(lexer.FSQLScriptLength), FParams(lexer.FSQLParams), FPos(lexer.FCurrentPos),
        FLine(lexer.FLine), FTokens(lexer.FCurrentCommand.Tokens) {}

  void Run();

 private:
  // One character consumed: a line feed starts a new line, a carriage
  // return takes no column.
  void Advance() {
    const char16_t c = FText[FPos++];
    // The last character consumed, which StartsNewToken needs to tell the sign of an exponent from
    // an operator.
    FPrev = c;
    if (c == u'\n') {
      ++FLine;
      FColumn = 1;
    } else if (c != u'\r') {
      ++FColumn;
    }
  }
  bool NextIs(char16_t c) const { return FPos < FLength && FText[FPos] == c; }
  // Consumes c into the current token when it comes next.
  bool TakeIf(char16_t c);
  TToken& Current() { return FTokens.back(); }

  bool CommentStartsHere() const;
  void SkipComment();
  void ContinueQuoted(char16_t c);
  bool StartsNewToken(const TToken& token, char16_t c) const;
  bool ContinueToken(char16_t c);
  void ContinueNumber(char16_t c);
  void AddHexDigit(char16_t c);
  void StartToken(char16_t c);
  void StartColon();
  void OpenQuote(char16_t opening);
  void StartHexNumber();
  void FinishToken();
  void FinishNumber(TToken& token);
  void FinishParameter(TToken& token) const;
  void EndChecks() const;
  [[noreturn]] void RaiseInvalidNumeric(char16_t c, int32_t line, int32_t column) const;

  const WideString& FText;
  const int32_t FLength;
  const TVLRSQLParams* FParams;
  // References into the lexer: moving them here moves the lexer itself, so a command that raises
  // leaves the position where scanning stopped.
  int32_t& FPos;
  int32_t& FLine;
  std::vector<TToken>& FTokens;
  int32_t FColumn = 1;
  char16_t FPrev = 0;
  // True while the last token in FTokens may still grow; FinishToken clears it.
  bool FBuilding = false;
  // Open minus closed parentheses. The positions below are those of the latest parenthesis read of
  // each kind.
  int32_t FDepth = 0;
  int32_t FLeftParenLine = 0, FLeftParenColumn = 0;
  int32_t FRightParenLine = 0, FRightParenColumn = 0;
  bool FInQuote = false;
  char16_t FClosing = 0;
  int32_t FQuoteLine = 0, FQuoteColumn = 0;
  // The number being built is hexadecimal; the "$" or "x" that made it so is
  // named when no digit follows.
  bool FHex = false;
  char16_t FHexMark = 0;
  int32_t FHexMarkLine = 0, FHexMarkColumn = 0;
  int32_t FHexDigits = 0;
  uint64_t FHexValue = 0;
};

void TVLRLexer::TScanner::Run() {
  FTokens.clear();
  while (FPos < FLength) {
    const char16_t c = FText[FPos];
    // Quoted text is tested first, so a ";" or "--" inside quotes is plain text and neither ends
    // the command nor starts a comment.
    if (FInQuote) {
      ContinueQuoted(c);
    } else if (c == u';') {
      // Inside parentheses a ";" ends no command; it separates like a blank.
      FinishToken();
      Advance();
      // A negative depth ends the command too, so "a);" reaches EndChecks and raises 30060 instead
      // of reading on into the next command.
      if (FDepth <= 0) {
        EndChecks();
        return;
      }
    } else if (CommentStartsHere()) {
      FinishToken();
      SkipComment();
    } else if (IsWhitespaceChar(c)) {
      FinishToken();
      Advance();
    } else if (!FBuilding || !ContinueToken(c)) {
      // Reached when no token is open or when ContinueToken has just finished one and refused c.
      // StartToken consumes at least c, so the loop moves forward.
      StartToken(c);
    }
  }
  // An unclosed quote is left unfinished, because EndChecks raises for it.
  if (!FInQuote) FinishToken();
  EndChecks();
}

bool TVLRLexer::TScanner::TakeIf(char16_t c) {
  if (!NextIs(c)) return false;
  Current().Text += c;
  Advance();
  return true;
}

bool TVLRLexer::TScanner::CommentStartsHere() const {
  // Both characters must exist; a "-" or "/" at the very end of the script is an operator.
  if (FPos + 1 >= FLength) return false;
  const char16_t c = FText[FPos];
  const char16_t next = FText[FPos + 1];
  return (c == u'-' && next == u'-') || (c == u'/' && (next == u'/' || next == u'*'));
}

void TVLRLexer::TScanner::SkipComment() {
  if (FText[FPos] == u'/' && FText[FPos + 1] == u'*') {
    // An unclosed block comment runs to the end of the script.
    Advance();
    Advance();
    while (FPos < FLength) {
      if (FText[FPos] == u'*' && FPos + 1 < FLength && FText[FPos + 1] == u'/') {
        Advance();
        Advance();
        return;
      }
      Advance();
    }
    return;
  }
  // A line comment counts its line at once and takes its line feed with it.
  ++FLine;
  // The loop below moves FPos directly, so line, column and FPrev are set by hand; going through
  // Advance would count the line feed a second time.
  FColumn = 1;
  while (FPos < FLength && FText[FPos] != u'\n') ++FPos;
  if (FPos < FLength) ++FPos;
  FPrev = u'\n';
}

void TVLRLexer::TScanner::ContinueQuoted(char16_t c) {
  if (c != FClosing) {
    Current().Text += c;
    Advance();
    return;
  }
  Advance();
  // A doubled closing character stands for one: 'it''s' yields it's. In an empty literal '' the
  // first quote has already been consumed as the opening one, so the second closes it and the text
  // stays empty.
  if (NextIs(FClosing)) {
    Current().Text += c;
    Advance();
    return;
  }
  FInQuote = false;
  FinishToken();
}

bool TVLRLexer::TScanner::StartsNewToken(const TToken& token, char16_t c) const {
  if (lexer_chars::EndsAnyToken(c)) return true;
  switch (token.TokenType) {
    case tktInt:
      // A sign belongs to the number only right after E: "1E+5" is one token, while "1+5" is
      // three.
      return (c == u'+' || c == u'-') && FPrev != u'E' && FPrev != u'e';
    case tktDot:
      // A dot grows only into a number such as ".5"; in "t.name" it stays a token of its own.
      return !lexer_chars::IsDigit(c);
    case tktString:
      // These split names and operands that have no blanks between them: "a.b" and "a-b" are three
      // tokens each.
      return c == u'.' || c == u'+' || c == u'-';
    default:
      return true;
  }
}

// Finishes the current token and answers false when c begins a new one.
bool TVLRLexer::TScanner::ContinueToken(char16_t c) {
  TToken& token = Current();
  // FinishToken must run before the caller's StartToken appends to FTokens, since it works on the
  // last token and the append may move the vector's storage, which would leave this reference
  // dangling.
  if (StartsNewToken(token, c)) {
    FinishToken();
    return false;
  }
  if (token.TokenType == tktInt) {
    ContinueNumber(c);
    return true;
  }
  if (token.TokenType == tktDot) token.TokenType = tktInt;  // ".5"
  token.Text += c;
  Advance();
  return true;
}

void TVLRLexer::TScanner::ContinueNumber(char16_t c) {
  TToken& token = Current();
  if (c == u'x') {
    // Only a lone leading "0" makes a number hexadecimal.
    if (FHex || token.Text != u"0") RaiseInvalidNumeric(c, FLine, FColumn);
    // Dropping the "0" leaves only digits in the text, so "0x1F" collects "1F", just as "$1F"
    // does.
    token.Text.clear();
    FHex = true;
    FHexMark = c;
    FHexMarkLine = FLine;
    FHexMarkColumn = FColumn;
    Advance();
    return;
  }
  // Another letter is an error and does not begin a new token: "12g" raises 30062 at the g.
  const bool accepted = lexer_chars::HexDigitValue(c) >= 0 || c == u'.' || c == u'+' || c == u'-';
  if (!accepted) RaiseInvalidNumeric(c, FLine, FColumn);
  if (FHex) AddHexDigit(c);
  token.Text += c;
  Advance();
}

void TVLRLexer::TScanner::AddHexDigit(char16_t c) {
  const int32_t digit = lexer_chars::HexDigitValue(c);
  // ContinueNumber lets ".", "+" and "-" through for decimal numbers, and they are refused here.
  // "$1E+2" raises at the "+" because E keeps the sign in the number, whereas "$1F+2" splits into
  // three tokens.
  if (digit < 0) RaiseInvalidNumeric(c, FLine, FColumn);
  // A fifth bit above 64 would be lost in the shift.
  if (FHexValue > (std::numeric_limits<uint64_t>::max() >> 4)) RaiseInvalidNumeric(c, FLine, FColumn);
  // Each digit shifts the value by four bits: for "1F" it goes from 0 to 1 and then to 1 * 16 + 15
  // = 31.
  FHexValue = FHexValue << 4 | static_cast<uint64_t>(digit);
  ++FHexDigits;
}

void TVLRLexer::TScanner::StartToken(char16_t c) {
  TToken token;
  token.Text = WideString(1, c);
  // The position is that of the token's first character, taken before anything is consumed.
  token.LineNum = FLine;
  token.ColumnNum = FColumn;
  FTokens.push_back(std::move(token));
  FBuilding = true;
  // The colon, quote and "$" branches come before the shared Advance below because their helpers
  // consume the character themselves.
  if (c == u':') {
    StartColon();
    return;
  }
  if (lexer_chars::OpensQuotedToken(c)) {
    OpenQuote(c);
    return;
  }
  if (c == u'$') {
    StartHexNumber();
    return;
  }
  TToken& current = Current();
  Advance();
  switch (c) {
    case u'!':
      current.TokenType = tktString;
      TakeIf(u'=');
      FinishToken();
      return;
    case u'~':
      current.TokenType = tktString;
      FinishToken();
      return;
    case u'(':
      current.TokenType = tktLeftParenthesis;
      // While the depth is above zero, Run treats ";" as a separator, so a command cannot end
      // inside parentheses.
      ++FDepth;
      FLeftParenLine = current.LineNum;
      FLeftParenColumn = current.ColumnNum;
      FinishToken();
      return;
    case u')':
      current.TokenType = tktRightParenthesis;
      --FDepth;
      FRightParenLine = current.LineNum;
      FRightParenColumn = current.ColumnNum;
      FinishToken();
      return;
    case u',':
      current.TokenType = tktComma;
      FinishToken();
      return;
    case u'.':
      current.TokenType = tktDot;
      // The token stays open, since a digit may follow and turn it into a number.
      return;
    default:
      break;
  }
  if (lexer_chars::IsDigit(c)) {
    // A provisional kind for any number; FinishNumber decides between integer and float once the
    // whole text is known.
    current.TokenType = tktInt;
    return;
  }
  current.TokenType = tktString;
  // An operator ends with its operator: "x<5" is three tokens.
  switch (c) {
    case u'-': case u'+': case u'*': case u'/':
      break;
    case u'=':
      TakeIf(u'=');
      break;
    case u'|':
      TakeIf(u'|');
      break;
    case u'&':
      TakeIf(u'&');
      break;
    case u'<':
      // The tests stop at the first match, so at most one more character is taken: "<=", "<>" or
      // "<<". In "<=>" the ">" becomes a token of its own.
      if (!TakeIf(u'=') && !TakeIf(u'>')) TakeIf(u'<');
      break;
    case u'>':
      if (!TakeIf(u'=')) TakeIf(u'>');
      break;
    default:
      // The start of a name or keyword: the token stays open and ContinueToken adds the characters
      // that follow.
      return;
  }
  FinishToken();
}

// ":=" is an assignment; ":" and a name (blanks may come between) a
// parameter, whose name may be quoted.
void TVLRLexer::TScanner::StartColon() {
  TToken& token = Current();
  token.TokenType = tktString;
  Advance();
  while (FPos < FLength && IsWhitespaceChar(FText[FPos])) Advance();
  // With nothing after it, the ":" stays a plain string token and is not marked as a parameter.
  if (FPos >= FLength) return;
  const char16_t c = FText[FPos];
  if (c == u'=') {
    token.TokenType = tktAssign;
    token.Text = u":=";
    Advance();
    FinishToken();
    return;
  }
  // Set before OpenQuote, because FinishToken reads this mark when the closing quote arrives.
  token.Parameter = 1;
  if (lexer_chars::QuotesParameterName(c)) {
    OpenQuote(c);
    return;
  }
  // The text now holds ":" and the first character of the name; FinishParameter removes the ":"
  // later.
  token.Text += c;
  Advance();
}

void TVLRLexer::TScanner::OpenQuote(char16_t opening) {
  TToken& token = Current();
  token.TokenType = lexer_chars::QuotedKindOf(opening);
  // Drops the opening quote, or the ":" of a quoted parameter, so the text holds only what stands
  // between the quotes.
  token.Text.clear();
  FInQuote = true;
  FClosing = lexer_chars::ClosingOf(opening);
  FQuoteLine = FLine;
  FQuoteColumn = FColumn;
  Advance();
}

void TVLRLexer::TScanner::StartHexNumber() {
  TToken& token = Current();
  token.TokenType = tktInt;
  token.Text.clear();
  FHex = true;
  FHexMark = u'$';
  FHexMarkLine = FLine;
  FHexMarkColumn = FColumn;
  Advance();
}

void TVLRLexer::TScanner::FinishToken() {
  // Makes repeated calls harmless: Run calls this at each separator, whether or not a token is
  // open.
  if (!FBuilding) return;
  FBuilding = false;
  TToken& token = Current();
  switch (token.TokenType) {
    case tktInt:
      FinishNumber(token);
      break;
    case tktString:
    case tktQuotedString:
    case tktBackQuotedString:
      if (token.Parameter != 0) {
        FinishParameter(token);
      } else if (token.TokenType == tktString) {
        // Only unquoted text is looked up, so a quoted "select" stays a name. The text keeps its
        // spelling, as KeywordOf upper-cases a copy.
        token.ReservedWord = lexer_chars::KeywordOf(token.Text);
        if (token.ReservedWord != rwNone) token.TokenType = tktReservedWord;
      }
      break;
    default:
      break;
  }
}

void TVLRLexer::TScanner::FinishNumber(TToken& token) {
  // A hexadecimal number holding the digit E stays a float, as written.
  const bool is_float = lexer_chars::ContainsFloatMark(token.Text);
  if (FHex) {
    FHex = false;
    // Reached for a bare "$" or "0x"; the error names the mark and its position, not the place
    // where the number ended.
    if (FHexDigits == 0) RaiseInvalidNumeric(FHexMark, FHexMarkLine, FHexMarkColumn);
    // The digits are replaced by signed decimal text: "$1F" becomes 31, and sixteen F digits
    // become -1 because the 64 bits are reread as signed. The float test has to come first, while
    // the original digits are still there.
    token.Text = IntToStr(static_cast<int64_t>(FHexValue));
    FHexDigits = 0;
    FHexValue = 0;
  }
  token.TokenType = is_float ? tktFloat : tktInt;
}

void TVLRLexer::TScanner::FinishParameter(TToken& token) const {
  // A quoted name has no ":" to remove, because OpenQuote cleared it.
  if (token.TokenType == tktString) token.Text.erase(0, 1);  // the ":"
  token.TokenType = tktParameter;
  if (FParams == nullptr) return;
  // When parameters were supplied, a name not found among them still gets a value, of type
  // bftUnknown; without parameters the token gets none.
  auto value = std::make_shared<TVLRVariant>(bftUnknown);
  if (const TVLRSQLParam* param = FParams->GetParamByName(token.Text)) value->Assign(param, true);
  token.ParamValue = std::move(value);
}

void TVLRLexer::TScanner::EndChecks() const {
  // The order decides which error is reported: in "(a 'b" both the parenthesis and the quote are
  // open, and 30059 is raised.
  if (FDepth > 0) RaiseVLR(30059, SMissingRightParenthesis, {FLeftParenLine, FLeftParenColumn});
  if (FDepth < 0) RaiseVLR(30060, SUnexpectedRightParenthesis, {FRightParenLine, FRightParenColumn});
  if (FInQuote) RaiseVLR(30061, SUnterminatedString, {FQuoteLine, FQuoteColumn});
}

void TVLRLexer::TScanner::RaiseInvalidNumeric(char16_t c, int32_t line, int32_t column) const {
  RaiseVLR(30062, SInvalidNumericSymbol, {WideString(1, c), line, column});
}

// The script is copied, but the parameters are kept by pointer, so they must stay alive while
// commands are being read.
TVLRLexer::TVLRLexer(WideStringView sql_script, const TVLRSQLParams* sql_params)
    : FSQL(sql_script), FSQLParams(sql_params), FSQLScriptLength(static_cast<int32_t>(FSQL.size())) {}

bool TVLRLexer::GetNextCommand() {
  ++FCurrentCommandNo;
  FCurrentCommand.Tokens.clear();
  FCurrentCommand.CurrentTokenNo = 0;
  // An empty command is skipped: only the script's end ends the reading.
  while (FCurrentPos < FSQLScriptLength) {
    // For "a;;b" the second call scans the empty command between the semicolons, finds no tokens
    // and goes on to b.
    TScanner(*this).Run();
    if (!FCurrentCommand.Tokens.empty()) return true;
  }
  return false;
}

bool TVLRLexer::TokenAt(int64_t token_no, TToken& token) const {
  if (token_no < 0 || token_no >= FCurrentCommand.NumTokens()) {
    // Only the type is reset on failure; the other fields keep what the caller had in them.
    token.TokenType = tktNone;
    return false;
  }
  token = FCurrentCommand.Tokens[static_cast<size_t>(token_no)];
  return true;
}

bool TVLRLexer::GetCurrentToken(TToken& token) const { return TokenAt(FCurrentCommand.CurrentTokenNo, token); }

bool TVLRLexer::LookNextToken(TToken& token) const {
  // Widened before adding, so a token number at the int32_t maximum does not overflow.
  return TokenAt(int64_t{FCurrentCommand.CurrentTokenNo} + 1, token);
}

bool TVLRLexer::GetNextToken(TToken& token) {
  const bool found = LookNextToken(token);
  // The cursor moves even when no token is found, so at the end it stands past the last token and
  // GetCurrentToken then answers false too.
  if (FCurrentCommand.CurrentTokenNo < std::numeric_limits<int32_t>::max()) ++FCurrentCommand.CurrentTokenNo;
  return found;
}

bool TVLRLexer::SetCurrentTokenNo(int32_t token_no, TToken& token) {
  // The number is stored unchecked; one out of range makes this and later reads answer false.
  FCurrentCommand.CurrentTokenNo = token_no;
  return GetCurrentToken(token);
}

void TVLRLexer::SetNumTokensInCurrentCommand(int32_t new_num_tokens) {
  // A smaller count cuts tokens off the end, a larger one appends default tokens, and a negative
  // one empties the command. The cursor returns to the first token.
  FCurrentCommand.Tokens.resize(static_cast<size_t>(std::max(new_num_tokens, 0)));
  FCurrentCommand.CurrentTokenNo = 0;
}

void TVLRLexer::StartSaveScript() {
  // A save already running keeps its start, so a nested call changes nothing.
  if (FSaveScript) return;
  FSaveScript = true;
  FSaveScriptStart = FCurrentPos;
  // Separators and blanks left over from the previous command are skipped, so the saved text
  // begins at the next command or comment.
  while (FSaveScriptStart < FSQLScriptLength &&
         (FSQL[FSaveScriptStart] == u';' || IsWhitespaceChar(FSQL[FSaveScriptStart]))) {
    ++FSaveScriptStart;
  }
}

WideString TVLRLexer::StopSaveScript(bool get_result) {
  if (!FSaveScript) return {};
  WideString result;
  if (get_result) {
    // The span ends at the current position, inclusive, but never past the
    // script's last character.
    int32_t last = std::min(FCurrentPos, FSQLScriptLength - 1);
    if (FSaveScriptStart <= last) {
      if (last + 1 < FSQLScriptLength && FSQL[last] == u';') ++last;
      // Keeps a Windows line end whole: in "a;\r\nb", reading the first command leaves the
      // position at 2, the "\r", so the span grows to 3 and the result is "a;\r\n".
      if (last + 1 < FSQLScriptLength && FSQL[last] == u'\r') ++last;
      result = FSQL.substr(static_cast<size_t>(FSaveScriptStart), static_cast<size_t>(last - FSaveScriptStart + 1));
    }
  }
  FSaveScript = false;
  FSaveScriptStart = -1;
  return result;
}

void TVLRLexer::EnterParseLevel(const TToken& at) {
  // Tested before the increment, so a refused level leaves the depth unchanged.
  if (FParseDepth >= kMaxParseDepth) RaiseVLR(20420, SNestedTooDeeply, {at.LineNum, at.ColumnNum});
  ++FParseDepth;
  FParseDepthPeak = std::max(FParseDepthPeak, FParseDepth);
}

void TVLRLexer::NoteParseHeight(int32_t height, const TToken& at) {
  // Written as a subtraction so that a large height cannot overflow the sum. At depth 3, a height
  // of 4 raises the peak to at least 7.
  if (height > kMaxParseDepth - FParseDepth) RaiseVLR(20420, SNestedTooDeeply, {at.LineNum, at.ColumnNum});
  FParseDepthPeak = std::max(FParseDepthPeak, FParseDepth + height);
}

bool TVLRLexer::VLRIsBoooleanOperator() const {
  TToken token;
  if (!GetCurrentToken(token)) return false;
  if (token.TokenType == tktReservedWord) {
    switch (token.ReservedWord) {
      case rwAND: case rwBETWEEN: case rwIN: case rwIS: case rwLIKE: case rwOR:
        return true;
      // NOT counts only as the start of NOT LIKE; the cursor does not move for the look ahead.
      case rwNOT: {
        TToken next;
        return LookNextToken(next) && IsReservedWord(next, rwLIKE);
      }
      default:
        return false;
    }
  }
  for (WideStringView symbol : {u">", u"<", u"=", u"==", u"<>", u"!=", u">=", u"<="}) {
    if (IsTokenSymbol(token, symbol)) return true;
  }
  return false;
}

bool IsReservedWord(const TToken& token, TReservedWord word) {
  // Passing rwNone asks for any keyword at all.
  return token.TokenType == tktReservedWord && (word == rwNone || token.ReservedWord == word);
}

bool IsEmptyQuotedString(const TToken& token) { return token.TokenType == tktQuotedString && token.Text.empty(); }

bool IsNameToken(const TToken& token) {
  // Keywords are not names here, but a quoted keyword is, since FinishToken leaves its kind alone.
  return token.TokenType == tktString || token.TokenType == tktQuotedString ||
         token.TokenType == tktBracketedString || token.TokenType == tktBackQuotedString;
}

bool IsQuotedToken(const TToken& token) {
  return token.TokenType == tktQuotedString || token.TokenType == tktBackQuotedString;
}

namespace {

// The compares of a token with a symbol this thread made (TokenSymbolCompares).
constinit thread_local int64_t t_token_symbol_compares = 0;

}  // namespace

int64_t TokenSymbolCompares() { return t_token_symbol_compares; }

bool IsTokenSymbol(const TToken& token, WideStringView symbol) {
  // Counted before the outcome is known, so failed compares count too.
  ++t_token_symbol_compares;
  // The quoted kinds are refused so that the literal '=' is not taken for the operator. The match
  // is exact, including case.
  return token.Text == symbol && token.TokenType != tktQuotedString && token.TokenType != tktBracketedString &&
         token.TokenType != tktBackQuotedString;
}

bool IsWhitespaceChar(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n' || c == u' '; }

namespace lexer_chars {

// Quotes text so that the lexer reads it back whole: the closing character
// inside is doubled.
void AppendQuoted(WideString& out, WideStringView text, char16_t opening) {
  const char16_t closing = ClosingOf(opening);
  out += opening;
  for (char16_t c : text) {
    out += c;
    // ContinueQuoted undoes this. With "[" only "]" is doubled: a]b is written as [a]]b].
    if (c == closing) out += c;
  }
  out += closing;
}

}  // namespace lexer_chars

WideString LexerQuoted(WideStringView text, char16_t opening) {
  WideString out;
  lexer_chars::AppendQuoted(out, text, opening);
  return out;
}

WideString ConvertQuestionMarkParams(WideStringView sql) {
  TVLRLexer lexer(sql);
  WideString result;
  int64_t param_count = 0;
  bool first_command = true;
  while (lexer.GetNextCommand()) {
    // Commands are joined, not ended, by "; ": a lone ":" at the script's end
    // would otherwise take the ";" as a parameter's name.
    if (!first_command) result += u"; ";
    first_command = false;
    for (const TToken& token : lexer.CurrentCommand().Tokens) {
      switch (token.TokenType) {
        case tktParameter:
          result += u':';
          // The back quotes let the name hold blanks or symbols and still be read back as one
          // parameter.
          lexer_chars::AppendQuoted(result, token.Text, u'`');
          break;
        case tktQuotedString:
          lexer_chars::AppendQuoted(result, token.Text, u'"');
          break;
        case tktBackQuotedString:
          lexer_chars::AppendQuoted(result, token.Text, u'`');
          break;
        case tktBracketedString:
          lexer_chars::AppendQuoted(result, token.Text, u'[');
          break;
        default:
          if (token.TokenType == tktString && token.Text == u"?") {
            // Numbers run on across commands: "a = ? ; b = ?" gives Param0 in the first and Param1
            // in the second. Only a lone unquoted "?" is replaced.
            result += u":VLR_MS_Param" + IntToStr(param_count++);
          } else {
            result += token.Text;
          }
          break;
      }
      result += u' ';
    }
  }
  // Without a replacement the input is returned untouched; the rebuilt text would have lost its
  // comments and original spacing.
  if (param_count == 0) return WideString(sql);
  return result;
}

bool TVLRLexer::EndsStatement(const TToken& token) const {
  // ELSE and END end a statement only while their own counter is above zero; otherwise they are
  // ordinary keywords.
  return (FElseEndsStatement > 0 && IsReservedWord(token, rwELSE)) ||
         (FEndEndsStatement > 0 && IsReservedWord(token, rwEND));
}

}  // namespace vlr
