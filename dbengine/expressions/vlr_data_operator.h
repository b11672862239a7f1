// The operator codes every expression node carries (TVLRDataOperator), the
// texts messages and the tree dump give them, and the look-ups between SQL
// type names and advanced field types that the CAST syntax needs.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/types.h"

namespace vlr {

// Stored in parsed trees and shared with the SQL export: DO NOT REORDER.
enum TVLRDataOperator : uint8_t {
  doUNDEFINED,
  doEQ,
  doNE,
  doGT,
  doLT,
  doGE,
  doLE,
  doNOT,
  doAND,
  doOR,
  doIN,
  doNOTIN,
  doBETWEEN,
  doNOTBETWEEN,
  doLIKE,
  doNOTLIKE,
  doISNULLFUNCTION,
  doISNULL,
  doISNOTNULL,
  doTRUE,
  doFALSE,
  doADD,
  doSUB,
  doMUL,
  doDIV,
  doCONCAT,
  doUPPER,
  doLOWER,
  doTRIM,
  doLTRIM,
  doRTRIM,
  doLENGTH,
  doPOS,
  doSUBString,
  doSUM,
  doAVG,
  doMIN,
  doMAX,
  doCOUNT,
  doCOUNTALL,
  doSYSDATE,
  doCURRENT_DATE,
  doCURRENT_TIME,
  doTODATE,
  doTOString,
  doYEAR,
  doQUARTER,
  doMONTH,
  doDAY,
  doWEEKDAY,
  doDAYOFWEEK,
  doDAYNAME,
  doMONTHNAME,
  doHOUR,
  doMINUTE,
  doSECOND,
  doMSECOND,
  doABS,
  doCEILING,
  doFLOOR,
  doMOD,
  doPOWER,
  doRANDOM,
  doROUND,
  doSIGN,
  doTRUNCATE,
  doBitwiseNOT,
  doBitwiseAND,
  doBitwiseOR,
  doSHL,
  doSHR,
  doXOR,
  doHEX,
  doCAST,
  doLASTAUTOINC,
  doTOBLOB,
  doCUMSUM,
  doCUMPROD,
  doGROUP_CONCAT,
  doNULLIFFUNCTION,
  doSubQuery,
  doSubQueryIN,
  doSubQueryEXISTS,
  doSubQueryANY,
  doSubQueryALL,
  doDAYOFYEAR,
  doISOWEEK,
  doWEEK,
  doSTDDEV,
  doASCII,
  doCHR,
  doREPEAT,
  doREPLACE,
  doEXP,
  doLOG,
  doLOG10,
  doCOS,
  doSIN,
  doACOS,
  doASIN,
  doATAN,
  doATAN2,
  doCOT,
  doTAN,
  doSQR,
  doSQRT,
  doDEGREES,
  doRADIANS,
  doPI,
};
inline constexpr int kDataOperatorCount = 109;
static_assert(doPI == kDataOperatorCount - 1);

// The operator's text ("=", "COUNT(*)", "LOG10"); "unknown" for the codes
// that have none (among them doIN and doMONTH) and for any other value.
WideString GetOperatorName(TVLRDataOperator op);

// The advanced type of the first row of the SQL type table whose name is
// the upper-cased name; aftUnknown when none is.
TVLRAdvancedFieldType SQLTypeNameToAdvancedFieldType(WideStringView name);
// The name of the first row with that advanced type; empty when none has it.
WideString AdvancedFieldTypeToSQLTypeName(TVLRAdvancedFieldType type);

}  // namespace vlr
