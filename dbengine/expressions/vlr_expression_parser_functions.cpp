// The function forms of the expression grammar that begin with their
// keyword: numeric, text and date functions, EXTRACT, DATEADD, DATEDIFF,
// TOBLOB, CAST, LAST_AUTOINC and the aggregates. The codes of each form are
// listed in vlr_expression_parser.h.
#include "dbengine/expressions/vlr_expression_parser.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_node_const.h"
#include "dbengine/expressions/vlr_expr_node_system.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/expressions/vlr_expression_parser_nodes_internal.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace expression_parser_functions {

// The numeric functions and how many arguments they take.
enum class TArity : uint8_t { One, Two, OneOrTwo, NoneOrOne };

// Several words can share one operator (CEIL and CEILING both give doCEILING), so the word is the
// key of a row and Op is not.
struct TNumericFunction {
  TReservedWord Word;
  TVLRDataOperator Op;
  TArity Arity;
};

// Each word stands in one row, so the order of rows does not matter. A new row is enough for
// ParseKeywordFunction to accept the word and for ParseNumericFunction to read its arguments.
constexpr TNumericFunction kNumericFunctions[] = {
    {rwABS, doABS, TArity::One},           {rwCEILING, doCEILING, TArity::One},
    {rwCEIL, doCEILING, TArity::One},      {rwFLOOR, doFLOOR, TArity::One},
    {rwSIGN, doSIGN, TArity::One},         {rwCUMSUM, doCUMSUM, TArity::One},
    {rwCUMPROD, doCUMPROD, TArity::One},   {rwEXP, doEXP, TArity::One},
    {rwLOG10, doLOG10, TArity::One},       {rwCOS, doCOS, TArity::One},
    {rwSIN, doSIN, TArity::One},           {rwACOS, doACOS, TArity::One},
    {rwASIN, doASIN, TArity::One},         {rwATAN, doATAN, TArity::One},
    {rwCOT, doCOT, TArity::One},           {rwTAN, doTAN, TArity::One},
    {rwSQR, doSQR, TArity::One},           {rwSQUARE, doSQR, TArity::One},
    {rwSQRT, doSQRT, TArity::One},         {rwDEGREES, doDEGREES, TArity::One},
    {rwRADIANS, doRADIANS, TArity::One},   {rwMOD, doMOD, TArity::Two},
    {rwPOWER, doPOWER, TArity::Two},       {rwPOW, doPOWER, TArity::Two},
    {rwATAN2, doATAN2, TArity::Two},       {rwROUND, doROUND, TArity::OneOrTwo},
    {rwTRUNCATE, doTRUNCATE, TArity::OneOrTwo}, {rwTRUNC, doTRUNCATE, TArity::OneOrTwo},
    {rwHEX, doHEX, TArity::OneOrTwo},      {rwLOG, doLOG, TArity::OneOrTwo},
    {rwLN, doLOG, TArity::OneOrTwo},       {rwRANDOM, doRANDOM, TArity::NoneOrOne},
    {rwRAND, doRANDOM, TArity::NoneOrOne}, {rwPI, doPI, TArity::NoneOrOne},
};

// Scans the table from the start. The result points into the constant table, so it stays valid and
// nobody frees it; nullptr tells ParseKeywordFunction to try the other groups.
const TNumericFunction* FindNumericFunction(TReservedWord word) {
  for (const TNumericFunction& function : kNumericFunctions) {
    if (function.Word == word) return &function;
  }
  return nullptr;
}

// The date-part functions (also the names EXTRACT takes).
TVLRDataOperator DatePartFunction(const TToken& token) {
  // The token type is tested before ReservedWord is read, because EXTRACT passes whatever token
  // follows its "(". doUNDEFINED means "not a date part": ParseKeywordFunction then goes on to its
  // switch, while ParseExtract raises 11603.
  if (token.TokenType != tktReservedWord) return doUNDEFINED;
  switch (token.ReservedWord) {
    case rwYEAR: return doYEAR;
    case rwQUARTER: return doQUARTER;
    case rwMONTH: return doMONTH;
    case rwDAY: return doDAY;
    case rwWEEK: return doWEEK;
    case rwISOWEEK: return doISOWEEK;
    case rwWEEKDAY: return doWEEKDAY;
    case rwDAYOFWEEK: return doDAYOFWEEK;
    case rwDAYOFYEAR: return doDAYOFYEAR;
    case rwDAYNAME: return doDAYNAME;
    case rwMONTHNAME: return doMONTHNAME;
    case rwHOUR: return doHOUR;
    case rwMINUTE: return doMINUTE;
    case rwSECOND: return doSECOND;
    // MSECOND is the one spelling taken here, so EXTRACT(MILLISECOND FROM d) raises 11603,
    // although DATEADD and DATEDIFF take both spellings.
    case rwMSECOND: return doMSECOND;
    default: return doUNDEFINED;
  }
}

// The unit of DATEADD and DATEDIFF; any other token is dpUNDEFINED.
TVLRDatePart DatePartOf(const TToken& token) {
  // This set differs from DatePartFunction's: ISOWEEK, DAYOFYEAR and the name functions have no
  // unit here. The callers do not test for dpUNDEFINED; it goes on to the node maker.
  if (token.TokenType != tktReservedWord) return dpUNDEFINED;
  switch (token.ReservedWord) {
    case rwYEAR: return dpYEAR;
    case rwQUARTER: return dpQUARTER;
    case rwMONTH: return dpMONTH;
    // As a unit of distance the three words mean the same: three weekdays further is three days
    // further.
    case rwDAY: case rwDAYOFWEEK: case rwWEEKDAY: return dpDAY;
    case rwWEEK: return dpWEEK;
    case rwHOUR: return dpHOUR;
    case rwMINUTE: return dpMINUTE;
    case rwSECOND: return dpSECOND;
    case rwMILLISECOND: case rwMSECOND: return dpMILLISECOND;
    default: return dpUNDEFINED;
  }
}

// The codes of the text functions that share one form: "(", the
// punctuation inside and ")" share one code, the arguments another.
struct TStringFormCodes {
  int32_t LeftParen;
  int32_t Punctuation;
  int32_t RightParen;
  int32_t Argument;
};

// For CONCAT a missing "(", separator or ")" raises 12480 and a missing argument 12479. The four
// values are in the order of the fields above.
TStringFormCodes StringFormCodes(TVLRDataOperator op) {
  switch (op) {
    case doASCII: case doCHR: return {12478, 12478, 12478, 12477};
    case doCONCAT: return {12480, 12480, 12480, 12479};
    case doREPEAT: return {12482, 12482, 12482, 12481};
    case doREPLACE: return {12484, 12484, 12484, 12483};
    // LENGTH, UPPER, LOWER, LTRIM and RTRIM end up here. Unlike the other rows, this one has a
    // code of its own for ")". The Punctuation value goes unused for them, as they take one
    // argument.
    default: return {30076, 30076, 30078, 30081};
  }
}

// A plain, quoted, bracketed or back-quoted name (LAST_AUTOINC's).
bool IsObjectName(const TToken& token) {
  return token.TokenType == tktString || token.TokenType == tktQuotedString ||
         token.TokenType == tktBracketedString || token.TokenType == tktBackQuotedString;
}

}  // namespace expression_parser_functions

using namespace expression_parser_functions;

// Tries the numeric table, then the date parts, then the switch. The current token must be the
// keyword itself: the table lookup and the switch go by ReservedWord without testing the token
// type. For a word that is no function here the result is nullptr with no token read; ParseCast
// can return nullptr too, after going back to its keyword.
TVLRExprNodePtr TVLRExpressionParser::ParseKeywordFunction() {
  if (const TNumericFunction* function = FindNumericFunction(FToken.ReservedWord)) {
    return ParseNumericFunction(function->Op);
  }
  const TVLRDataOperator date_part = DatePartFunction(FToken);
  if (date_part != doUNDEFINED) return ParseDatePartFunction(date_part);
  switch (FToken.ReservedWord) {
    case rwCOUNT: return ParseAggregate(doCOUNT);
    case rwAVG: return ParseAggregate(doAVG);
    case rwMAX: return ParseAggregate(doMAX);
    case rwMIN: return ParseAggregate(doMIN);
    case rwSTDDEV: case rwSTDEV: return ParseAggregate(doSTDDEV);
    case rwSUM: return ParseAggregate(doSUM);
    case rwGROUP_CONCAT: return ParseAggregate(doGROUP_CONCAT);
    case rwPOSITION: case rwPOS: return ParsePosition();
    case rwLENGTH: return ParseStringFunction(doLENGTH);
    case rwLAST_AUTOINC: return ParseLastAutoinc();
    case rwUPPER: return ParseStringFunction(doUPPER);
    case rwLOWER: return ParseStringFunction(doLOWER);
    case rwLTRIM: return ParseStringFunction(doLTRIM);
    case rwRTRIM: return ParseStringFunction(doRTRIM);
    case rwTRIM: return ParseTrim();
    case rwSUBSTRING: return ParseSubstring();
    case rwASCII: return ParseStringFunction(doASCII);
    case rwCHR: case rwCHAR: return ParseStringFunction(doCHR);
    case rwCONCAT: return ParseStringFunction(doCONCAT);
    case rwREPEAT: return ParseStringFunction(doREPEAT);
    case rwREPLACE: return ParseStringFunction(doREPLACE);
    case rwTOSTRING: return ParseToString();
    case rwSYSDATE: case rwNOW: case rwCURRENT_TIMESTAMP: case rwCURRENT_DATE: case rwCURRENT_TIME: {
      // The operator is chosen before Next, since IsWord looks at the current token. SYSDATE, NOW
      // and CURRENT_TIMESTAMP all become doSYSDATE. These forms read just the keyword and no
      // parentheses.
      const TVLRDataOperator op = IsWord(rwCURRENT_DATE)   ? doCURRENT_DATE
                                  : IsWord(rwCURRENT_TIME) ? doCURRENT_TIME
                                                           : doSYSDATE;
      Next();
      return parser_nodes::MakeDateFunction(FExpr, op, nullptr, u"");
    }
    case rwTODATE: return ParseToDate();
    case rwDATEADD: return ParseDateAddOrDiff(true);
    case rwDATEDIFF: return ParseDateAddOrDiff(false);
    case rwEXTRACT: return ParseExtract();
    case rwTOBLOB: return ParseToBlob();
    case rwCAST: return ParseCast();
    default: return nullptr;
  }
}

// The plain form, with no extra word that ends the argument. ParsePosition uses the other overload
// to make IN end it.
TVLRExprNodePtr TVLRExpressionParser::ParseArgument(int32_t code, WideStringView function_name) {
  return ParseArgument(code, function_name, {});
}

TVLRExprNodePtr TVLRExpressionParser::ParseArgument(int32_t code, WideStringView function_name, TChainStop stop) {
  // Testing for a missing argument first lets the error carry the code and name of the function
  // being read, instead of a general one from ParseChain.
  if (AtArgumentEnd()) RaiseArgumentExpected(code, function_name);
  return ParseChain(true, stop);
}

TVLRExprNodePtr TVLRExpressionParser::ParseNumericFunction(TVLRDataOperator op) {
  // The index of the keyword token is kept because FToken moves on, while the name in error
  // messages and the nesting level still refer to the keyword.
  const int32_t at = SavePosition();
  // The row is looked up again by word to get its arity, which the operator alone does not carry.
  // The result can be dereferenced because ParseKeywordFunction has just found the same word in
  // the table.
  const TNumericFunction& function = *FindNumericFunction(TokenNo(at).ReservedWord);
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  Next();
  std::vector<TVLRExprNodePtr> arguments;
  // Without "(" the current token is left for the caller: in "PI * 2" the node has no arguments
  // and "*" is still to be read.
  if (!IsLeftParen()) {
    // RANDOM and PI stand alone.
    if (function.Arity == TArity::NoneOrOne) return parser_nodes::MakeArithmetic(FExpr, op, {}, true, false);
    RaiseTokenMessage(11639, SLeftParenExpected);
  }
  // Counts this call's nesting on the lexer. It is made before the arguments are parsed, so that
  // calls inside them count on top of it, as in ABS(ROUND(x)).
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  // Once the parenthesis is open an argument is required, for the NoneOrOne functions too. The
  // cumulative functions differ from the rest just in the error code.
  arguments.push_back(ParseArgument(op == doCUMSUM || op == doCUMPROD ? 11769 : 11640, name));
  // The comma is compulsory for Two and decides for OneOrTwo: ROUND(x) gives one child and
  // ROUND(x, 2) two, while MOD(7) raises 11641 at the ")".
  if (function.Arity == TArity::Two) {
    if (!IsComma()) RaiseTokenExpected(11641, u",");
    Next();
    arguments.push_back(ParseArgument(11642, name));
  } else if (function.Arity == TArity::OneOrTwo && IsComma()) {
    Next();
    arguments.push_back(ParseArgument(11643, name));
  }
  // Surplus arguments are caught here: in ABS(1, 2) the comma stands where ")" is due, so 11644 is
  // raised.
  if (!IsRightParen()) RaiseTokenMessage(11644, SRightParenExpected);
  Next();
  return parser_nodes::MakeArithmetic(FExpr, op, std::move(arguments), true, false);
}

// UPPER, LOWER, LTRIM, RTRIM, LENGTH, ASCII, CHR (one argument), CONCAT and
// REPEAT (two, after "," or FROM) and REPLACE (three).
TVLRExprNodePtr TVLRExpressionParser::ParseStringFunction(TVLRDataOperator op) {
  const int32_t at = SavePosition();
  // The codes depend on the operator, but the name in messages comes from the word as written, so
  // CHAR is reported as CHAR though it shares doCHR with CHR.
  const TStringFormCodes codes = StringFormCodes(op);
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(codes.LeftParen, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  std::vector<TVLRExprNodePtr> arguments;
  arguments.push_back(ParseArgument(codes.Argument, name));
  if (op == doCONCAT || op == doREPEAT) {
    // FROM may replace the comma for CONCAT and REPEAT, but not for REPLACE below.
    if (!IsComma() && !IsWord(rwFROM)) RaiseTokenExpected(codes.Punctuation, u",");
    Next();
    arguments.push_back(ParseArgument(codes.Argument, name));
  } else if (op == doREPLACE) {
    // Reads the second and third arguments. REPLACE(a, b) passes the first round with b, then
    // finds ")" instead of a comma in the second and raises 12484.
    for (int32_t i = 0; i < 2; ++i) {
      if (!IsComma()) RaiseTokenExpected(codes.Punctuation, u",");
      Next();
      arguments.push_back(ParseArgument(codes.Argument, name));
    }
  }
  if (!IsRightParen()) RaiseTokenExpected(codes.RightParen, u")");
  Next();
  return parser_nodes::MakeStringFunction(FExpr, op, std::move(arguments));
}

// Reads two forms. TRIM(x) becomes an ordinary string function with one child; TRIM(LEADING '0'
// FROM Code) becomes a trim node with kind Leading, characters '0' and text Code. The characters
// and FROM are required once a kind is given.
TVLRExprNodePtr TVLRExpressionParser::ParseTrim() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30076, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  const bool typed = IsWord(rwLEADING) || IsWord(rwTRAILING) || IsWord(rwBOTH);
  if (!typed) {
    std::vector<TVLRExprNodePtr> arguments;
    // With false, ParseChain may return nullptr when no operand is found, so the result is tested
    // here and TRIM's own error is raised. The same holds for both operands of the second form.
    arguments.push_back(ParseChain(false, {}));
    if (arguments.back() == nullptr) RaiseWithFunctionAndToken(30092, SStringArgumentExpected, u"TRIM");
    if (!IsRightParen()) RaiseTokenExpected(30078, u")");
    Next();
    return parser_nodes::MakeStringFunction(FExpr, doTRIM, std::move(arguments));
  }
  // The kind has to be taken before Next moves past the word that tells it.
  const parser_nodes::TTrimKind kind = IsWord(rwLEADING)    ? parser_nodes::TTrimKind::Leading
                                       : IsWord(rwTRAILING) ? parser_nodes::TTrimKind::Trailing
                                                            : parser_nodes::TTrimKind::Both;
  Next();
  TVLRExprNodePtr chars = ParseChain(false, {});
  if (chars == nullptr) RaiseWithFunctionAndToken(12453, SStringArgumentExpected, u"TRIM");
  ExpectWord(rwFROM, 12454);
  TVLRExprNodePtr text = ParseChain(false, {});
  if (text == nullptr) RaiseWithFunctionAndToken(12455, SStringArgumentExpected, u"TRIM");
  if (!IsRightParen()) RaiseTokenExpected(12456, u")");
  Next();
  return parser_nodes::MakeTrim(FExpr, kind, std::move(chars), std::move(text));
}

// SUBSTRING(Name FROM 2 FOR 3) and SUBSTRING(Name, 2, 3) give the same three children, and the two
// styles may be mixed. Without the third argument the node gets two children.
TVLRExprNodePtr TVLRExpressionParser::ParseSubstring() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30083, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  std::vector<TVLRExprNodePtr> arguments;
  arguments.push_back(ParseArgument(30094, u"SUBSTRING"));
  // The message asks for FROM, although a comma is accepted as well.
  if (!IsComma() && !IsWord(rwFROM)) RaiseTokenExpected(30084, GetReservedWordText(rwFROM));
  Next();
  arguments.push_back(ParseArgument(30094, u"SUBSTRING"));
  if (IsComma() || IsWord(rwFOR)) {
    Next();
    arguments.push_back(ParseArgument(30094, u"SUBSTRING"));
  }
  if (!IsRightParen()) RaiseTokenExpected(30086, u")");
  Next();
  return parser_nodes::MakeStringFunction(FExpr, doSUBString, std::move(arguments));
}

// POSITION (x IN y): IN ends the first argument instead of testing it.
TVLRExprNodePtr TVLRExpressionParser::ParsePosition() {
  const int32_t at = SavePosition();
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30089, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  std::vector<TVLRExprNodePtr> arguments;
  // Without this stop, ParseChain would take "x IN y" as a membership test and leave no separator
  // for the check below. The second argument is parsed without it.
  arguments.push_back(ParseArgument(30099, name, {false, true}));
  if (!IsComma() && !IsWord(rwIN)) RaiseTokenExpected(30090, u",");
  Next();
  arguments.push_back(ParseArgument(30099, name));
  if (!IsRightParen()) RaiseTokenExpected(30091, u")");
  Next();
  return parser_nodes::MakeStringFunction(FExpr, doPOS, std::move(arguments));
}

// The first argument is an expression, but the format must be a quoted literal: it is handed to
// the node as text, not as a child. The separator may be "," or FROM, whereas TODATE takes a comma
// alone.
TVLRExprNodePtr TVLRExpressionParser::ParseToString() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30093, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr operand = ParseArgument(30101, u"TOSTRING");
  if (!IsComma() && !IsWord(rwFROM)) RaiseTokenExpected(30095, u",");
  Next();
  if (FToken.TokenType != tktQuotedString) RaiseTokenMessage(30096, SDateFormatExpected);
  // The text is copied out before Next replaces the current token.
  const WideString format = FToken.Text;
  Next();
  if (!IsRightParen()) RaiseTokenExpected(30097, u")");
  Next();
  return parser_nodes::MakeDateFunction(FExpr, doTOString, std::move(operand), format);
}

// Same shape as ParseToString, with its own codes: an expression, then a quoted format kept as
// text.
TVLRExprNodePtr TVLRExpressionParser::ParseToDate() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30098, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr operand = ParseArgument(30102, u"TODATE");
  if (!IsComma()) RaiseTokenExpected(30100, u",");
  Next();
  if (FToken.TokenType != tktQuotedString) RaiseTokenMessage(30109, SDateFormatExpected);
  const WideString format = FToken.Text;
  Next();
  if (!IsRightParen()) RaiseTokenExpected(30103, u")");
  Next();
  return parser_nodes::MakeDateFunction(FExpr, doTODATE, std::move(operand), format);
}

// Reads the short form, such as YEAR(d). The operator was already chosen from the keyword by
// ParseKeywordFunction.
TVLRExprNodePtr TVLRExpressionParser::ParseDatePartFunction(TVLRDataOperator op) {
  const int32_t at = SavePosition();
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30104, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr operand = ParseArgument(30107, name);
  if (!IsRightParen()) RaiseTokenExpected(30105, u")");
  Next();
  return parser_nodes::MakeDateFunction(FExpr, op, std::move(operand), u"");
}

TVLRExprNodePtr TVLRExpressionParser::ParseExtract() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(11601, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  // The part is a bare word, not an expression, so it is read straight from the token, and before
  // Next.
  const TVLRDataOperator op = DatePartFunction(FToken);
  if (op == doUNDEFINED) RaiseTokenExpected(11603, u"date part");
  Next();
  if (!IsComma() && !IsWord(rwFROM)) RaiseTokenMessage(11602, SFromOrCommaExpected);
  Next();
  TVLRExprNodePtr operand = ParseArgument(11604, u"EXTRACT");
  if (!IsRightParen()) RaiseTokenExpected(11605, u")");
  Next();
  // EXTRACT(YEAR FROM d) ends in the same node call as YEAR(d), with doYEAR and an empty format,
  // so both forms evaluate alike.
  return parser_nodes::MakeDateFunction(FExpr, op, std::move(operand), u"");
}

// One reader for both functions, since each takes a unit and two expressions; add picks the error
// codes, the check of the first expression and the node maker. DATEADD(DAY, 3, d) yields part
// dpDAY, first 3 and second d.
TVLRExprNodePtr TVLRExpressionParser::ParseDateAddOrDiff(bool add) {
  const int32_t at = SavePosition();
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  Next();
  if (!IsLeftParen()) RaiseTokenMessage(add ? 12439 : 12443, SLeftParenExpected);
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  const int32_t argument_code = add ? 12441 : 12446;
  // The unit is not parsed as an expression, so ParseArgument cannot report its absence; the test
  // is made here, with the comma added for input such as DATEADD(, 3, d).
  if (AtArgumentEnd() || IsComma()) RaiseArgumentExpected(argument_code, name);
  const TVLRDatePart part = DatePartOf(FToken);
  Next();
  if (!IsComma()) RaiseTokenExpected(add ? 12435 : 12444, u",");
  Next();
  TVLRExprNodePtr first;
  if (add) {
    // DATEADD's amount has a message of its own that asks for a number, which is why ParseArgument
    // is not used. The check concerns presence; the type of the expression is not tested here.
    if (AtArgumentEnd() || IsComma()) RaiseWithFunctionAndToken(12436, SNumericArgumentExpected, name);
    first = ParseChain(true, {});
  } else {
    first = ParseArgument(argument_code, name);
  }
  if (!IsComma()) RaiseTokenExpected(add ? 12437 : 12445, u",");
  Next();
  TVLRExprNodePtr second = ParseArgument(add ? 12441 : 12448, name);
  if (!IsRightParen()) RaiseTokenMessage(add ? 12440 : 12447, SRightParenExpected);
  Next();
  if (add) return parser_nodes::MakeDateAdd(FExpr, part, std::move(first), std::move(second));
  return parser_nodes::MakeDateDiff(FExpr, part, std::move(first), std::move(second));
}

TVLRExprNodePtr TVLRExpressionParser::ParseToBlob() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(11345, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  // The value must be a quoted literal, because the node is built from its text and not from an
  // operand.
  if (FToken.TokenType != tktQuotedString) RaiseTokenMessage(11346, SBLOBValueExpected);
  const WideString text = FToken.Text;
  Next();
  // Stays false both when no format is given and for MIME64, so TOBLOB with a single argument is
  // read as MIME64.
  bool hex = false;
  if (IsComma()) {
    Next();
    hex = IsWord(rwHEX);
    if (!hex && !IsWord(rwMIME64)) RaiseTokenMessage(11347, SBLOBFormatExpected);
    Next();
  }
  if (!IsRightParen()) RaiseTokenExpected(11348, u")");
  Next();
  return parser_nodes::MakeBlobLiteral(FExpr, text, hex);
}

// CAST does not match when neither AS nor "," follows its operand.
TVLRExprNodePtr TVLRExpressionParser::ParseCast() {
  const int32_t at = SavePosition();
  // Taken before the level below is made and the operand is parsed, as both can raise the peak.
  const int32_t peak = FLex.ParseDepthPeak();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30073, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  TVLRExprNodePtr operand = ParseArgument(30079, u"CAST");
  // Gives the attempt up without trace: the peak is set back so that the abandoned nesting does
  // not count, and the lexer returns to the keyword so that the caller can read CAST in another
  // way. Errors raised earlier, such as a missing "(", do not come back here.
  if (!IsWord(rwAS) && !IsComma()) {
    FLex.SetParseDepthPeak(peak);
    RestorePosition(at);
    return nullptr;
  }
  Next();
  if (AtArgumentEnd()) RaiseArgumentExpected(30079, u"CAST");
  // The type name is a single token, looked up by its text.
  const TVLRAdvancedFieldType type = SQLTypeNameToAdvancedFieldType(FToken.Text);
  // The check precedes Next because RaiseCannotConvertTo may quote the current token, which must
  // still be the type name.
  if (!IsScalarAdvancedFieldType(type)) {
    RaiseCannotConvertTo(type);
  }
  Next();
  // Stays null when no size is written. In CAST(x AS VARCHAR(20)) it becomes the number node for
  // 20; the size must be one integer, and a second number after a comma raises 30074.
  TVLRExprNodePtr size;
  if (IsLeftParen()) {
    Next();
    if (FToken.TokenType != tktInt) RaiseWithFunctionAndToken(12466, SNumericArgumentExpected, u"CAST");
    // ParseNumber reads the integer token and moves past it, so no Next follows.
    size = ParseNumber();
    if (!IsRightParen()) RaiseTokenExpected(30074, u")");
    Next();
  }
  if (!IsRightParen()) RaiseTokenExpected(30075, u")");
  Next();
  return parser_nodes::MakeCast(FExpr, std::move(operand), type, std::move(size));
}

void TVLRExpressionParser::RaiseCannotConvertTo(TVLRAdvancedFieldType type) const {
  // Prefers the SQL name of the type; if it has none, the message shows the word as the user wrote
  // it.
  const WideString sql_name = AdvancedFieldTypeToSQLTypeName(type);
  RaiseVLR(30077, SCannotConvertToType, {sql_name.empty() ? FToken.Text : sql_name});
}

TVLRExprNodePtr TVLRExpressionParser::ParseLastAutoinc() {
  const int32_t at = SavePosition();
  Next();
  if (!IsLeftParen()) RaiseTokenExpected(30080, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  // Memory flag and database start from the expression's own settings, and the text can override
  // them: MEMORY turns the flag on, a leading database name replaces the database.
  bool in_memory = FExpr.InMemory();
  AnsiString database_name = FExpr.DatabaseName();
  if (IsWord(rwMEMORY)) {
    in_memory = true;
    Next();
  }
  if (!IsObjectName(FToken)) RaiseTokenExpected(30082, u"table name");
  // The first name is taken as the table until a second one follows directly. In
  // LAST_AUTOINC(Sales Orders, Id) "Sales" moves to the database name, "Orders" becomes the table
  // and "Id" the column.
  WideString table_name = FToken.Text;
  Next();
  if (IsObjectName(FToken)) {
    // A database name came first.
    database_name = WideToAnsi(table_name);
    table_name = FToken.Text;
    Next();
  }
  if (!IsComma()) RaiseTokenExpected(30082, u",");
  Next();
  if (!IsObjectName(FToken)) RaiseTokenExpected(30082, u"column name");
  const WideString column_name = FToken.Text;
  Next();
  if (!IsRightParen()) RaiseTokenExpected(30334, u")");
  Next();
  // The opener is fetched after the whole form has been read, so a syntax error is reported before
  // the absence of the hook. The error for a missing hook points at the keyword.
  TVLRLastAutoincTableOpener opener = GetLastAutoincTableOpener();
  if (!opener) RaiseNotAvailable(GetReservedWordText(rwLAST_AUTOINC), TokenNo(at));
  return std::make_unique<TVLRExprNodeSystem>(&FExpr, doLASTAUTOINC, table_name, column_name, in_memory,
                                              FExpr.SessionName(), database_name, std::move(opener));
}

// COUNT(*), and name [DISTINCT] ( [DISTINCT] [ASC] [DESC] x ) with a
// separator after x for GROUP_CONCAT; ASC changes nothing.
TVLRExprNodePtr TVLRExpressionParser::ParseAggregate(TVLRDataOperator op) {
  const int32_t at = SavePosition();
  const WideStringView name = GetReservedWordText(TokenNo(at).ReservedWord);
  TVLRAggregateForm form;
  form.Operator = op;
  Next();
  // DISTINCT is accepted before the parenthesis and again inside it; both places set the same
  // flag, so writing it twice changes nothing.
  if (IsWord(rwDISTINCT)) {
    form.Distinct = true;
    Next();
  }
  if (!IsLeftParen()) RaiseTokenExpected(30106, u"(");
  TVLRParseLevel level(FLex, TokenNo(at));
  Next();
  // "*" is special to COUNT alone. The operator changes to doCOUNTALL and Children stays empty.
  if (op == doCOUNT && IsSymbol(u"*")) {
    form.Operator = doCOUNTALL;
    Next();
  } else {
    if (IsWord(rwDISTINCT)) {
      form.Distinct = true;
      Next();
    }
    // The order is fixed: DISTINCT, ASC, DESC. ASC is read and dropped, so if both directions are
    // written DESC stands.
    if (IsWord(rwASC)) Next();
    if (IsWord(rwDESC)) {
      form.Desc = true;
      Next();
    }
    form.Children.push_back(ParseArgument(30085, name));
    // Other aggregates leave the comma unread, so SUM(a, b) raises 30108 at the check for ")".
    if (op == doGROUP_CONCAT && IsComma()) {
      Next();
      form.Children.push_back(ParseArgument(30085, name));
    }
  }
  if (!IsRightParen()) RaiseTokenExpected(30108, u")");
  Next();
  // The maker is a copy of the installed hook, so replacing the hook meanwhile does not disturb
  // this call. The form is moved into it, since the children pass to the new node.
  const TVLRAggregateNodeMaker maker = GetAggregateNodeMaker();
  if (!maker) RaiseNotAvailable(name, TokenNo(at));
  return maker(FExpr, std::move(form));
}

}  // namespace vlr
