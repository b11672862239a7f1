// The engine's constant tables: the SQL reserved words with their name CRCs,
// the table-operation and page-type names, the database file signature and
// a few shared text constants. Built once by InitConstantsUnit at start-up
// (or on first use) and read-only afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/types.h"

namespace vlr {

// The SQL keywords in lexer order. Stored and shared by the lexer, the
// parsers and the SQL export: DO NOT REORDER. 380 values need 16 bits.
enum TReservedWord : uint16_t {
  rwABSOLUTE, rwACTION, rwADD, rwALL, rwALLOCATE, rwALTER, rwAND, rwANY, rwARE, rwAS, rwASC,
  rwASSERTION, rwAT, rwAUTHORIZATION, rwAVG, rwBEGIN, rwBETWEEN, rwBIT, rwBIT_LENGTH, rwBOTH, rwBY,
  rwCASCADE, rwCASCADED, rwCASE, rwCAST, rwCATALOG, rwCHAR, rwCHARACTER, rwCHAR_LENGTH,
  rwCHARACTER_LENGTH, rwCHECK, rwCLOSE, rwCOALESCE, rwCOLLATE, rwCOLLATION, rwCOLUMN, rwCOMMIT,
  rwCONNECT, rwCONNECTION, rwCONSTRAINT, rwCONSTRAINTS, rwCONTINUE, rwCONVERT, rwCORRESPONDING,
  rwCOUNT, rwCREATE, rwCROSS, rwCURRENT, rwCURRENT_DATE, rwCURRENT_TIME, rwCURRENT_TIMESTAMP,
  rwCURRENT_USER, rwCURSOR, rwDATE, rwDAY, rwDEALLOCATE, rwDEC, rwDECIMAL, rwDECLARE, rwDEFAULT,
  rwDEFERRABLE, rwDEFERRED, rwDELETE, rwDESC, rwDESCRIBE, rwDESCRIPTOR, rwDIAGNOSTICS,
  rwDISCONNECT, rwDISTINCT, rwDOMAIN, rwDOUBLE, rwDROP, rwELSE, rwEND, rwEND_EXEC, rwESCAPE,
  rwEXCEPT, rwEXCEPTION, rwEXEC, rwEXECUTE, rwEXISTS, rwEXTERNAL, rwEXTRACT, rwFALSE, rwFETCH,
  rwFIRST, rwFLOAT, rwFOR, rwFOREIGN, rwFOUND, rwFROM, rwFULL, rwGET, rwGLOBAL, rwGO, rwGOTO,
  rwGRANT, rwGROUP, rwHEX, rwHAVING, rwHOUR, rwIDENTITY, rwIF, rwIMMEDIATE, rwIN, rwINDICATOR,
  rwINITIALLY, rwINNER, rwINPUT, rwINSENSITIVE, rwINSERT, rwINT, rwINTEGER, rwINTERSECT,
  rwINTERVAL, rwINTO, rwIS, rwISNULL, rwISOLATION, rwJOIN, rwKEY, rwLANGUAGE, rwLAST, rwLEADING,
  rwLEFT, rwLEVEL, rwLIKE, rwLOCAL, rwLOWER, rwMATCH, rwMAX, rwMEMORY, rwMIME64, rwMIN, rwMINUS,
  rwMINUTE, rwMODULE, rwMONTH, rwNAMES, rwNATIONAL, rwNATURAL, rwNAnsiChar, rwNEXT, rwNO,
  rwNOFLUSH, rwNOT, rwNULL, rwNULLIF, rwNUMERIC, rwOCTET_LENGTH, rwOF, rwON, rwONLY, rwOPEN,
  rwOPTION, rwOR, rwORDER, rwOUTER, rwOUTPUT, rwOVERLAPS, rwPAD, rwPARTIAL, rwPOSITION,
  rwPRECISION, rwPREPARE, rwPRESERVE, rwPRIMARY, rwPRIOR, rwPRIVILEGES, rwPROCEDURE, rwPUBLIC,
  rwREAD, rwREAL, rwREFERENCES, rwRELATIVE, rwRESTRICT, rwREVOKE, rwRIGHT, rwROLLBACK, rwROWS,
  rwSCHEMA, rwSCROLL, rwSECOND, rwSECTION, rwSELECT, rwSESSION, rwSESSION_USER, rwSET, rwSIZE,
  rwSMALLINT, rwSOME, rwSPACE, rwSQL, rwSQLCODE, rwSQLERROR, rwSQLSTATE, rwSTART, rwSUBSTRING,
  rwSUM, rwSYSTEM_USER, rwTABLE, rwTEMPORARY, rwTHEN, rwTIME, rwTIMESTAMP, rwTIMEZONE_HOUR,
  rwTIMEZONE_MINUTE, rwTO, rwTOP, rwTRAILING, rwTRANSACTION, rwTRANSLATE, rwTRANSLATION, rwTRIM,
  rwTRUE, rwUNION, rwUNIQUE, rwUNKNOWN, rwUPDATE, rwUPPER, rwUSAGE, rwUSER, rwUSING, rwVALUE,
  rwVALUES, rwVARCHAR, rwVARYING, rwVIEW, rwWHEN, rwWHENEVER, rwWHERE, rwWITH, rwWORK, rwWRITE,
  rwYEAR, rwZONE, rwPASSWORD, rwBLOBBLOCKSIZE, rwBLOBCOMPRESSIONMODE, rwBLOBCOMPRESSIONALGORITHM,
  rwLAST_AUTOINC, rwMODIFY, rwNEW, rwINDEX, rwNOCASE, rwLTRIM, rwRTRIM, rwPOS, rwLENGTH, rwSYSDATE,
  rwNOW, rwTOBLOB, rwTODATE, rwTOSTRING, rwAUTOINDEXES, rwNOAUTOINDEXES, rwINCREMENT, rwLASTVALUE,
  rwMAXVALUE, rwMINVALUE, rwCYCLED, rwNOMAXVALUE, rwNOMINVALUE, rwNOCYCLED, rwINITIALVALUE,
  rwRENAME, rwQUARTER, rwWEEKDAY, rwDAYOFWEEK, rwDAYNAME, rwMONTHNAME, rwMSECOND, rwABS, rwCEILING,
  rwCEIL, rwFLOOR, rwMOD, rwPOWER, rwPOW, rwRANDOM, rwRAND, rwROUND, rwSIGN, rwTRUNCATE, rwTRUNC,
  rwSHL, rwSHR, rwXOR, rwDATABASE, rwFILE, rwPAGESIZE, rwMAXSESSIONSCOUNT, rwCUMSUM, rwCUMPROD,
  rwGROUP_CONCAT, rwCOMMENT, rwTABLES, rwFUNCTION, rwVAR, rwRESULT, rwFIXEDCHAR, rwVARCHAR2,
  rwSTRING, rwWIDECHAR, rwFIXEDWIDECHAR, rwWIDESTRING, rwWIDEVARCHAR, rwSIGNEDINT16, rwSIGNEDINT32,
  rwSIGNEDINT64, rwLARGEINT, rwINT64, rwUNSIGNEDINT16, rwWORD, rwSIGNEDINT8, rwSHORTINT,
  rwUNSIGNEDINT8, rwBYTE, rwUNSIGNEDINT32, rwCARDINAL, rwAUTOINC, rwAUTOINCSHORTINT,
  rwAUTOINCSMALLINT, rwAUTOINCINTEGER, rwAUTOINCLARGEINT, rwAUTOINCBYTE, rwAUTOINCWORD,
  rwAUTOINCCARDINAL, rwSINGLE, rwEXTENDED, rwLOGICAL, rwBOOLEAN, rwBOOL, rwCURRENCY, rwMONEY,
  rwDATETIME, rwBYTES, rwVARBYTES, rwGRAPHIC, rwMEMO, rwCLOB, rwFORMATTEDMEMO, rwWIDEMEMO,
  rwWIDECLOB, rwDATEADD, rwDATEDIFF, rwWEEK, rwMILLISECOND, rwFLUSH, rwEMPTY, rwIFNULL,
  rwDAYOFYEAR, rwISOWEEK, rwSTDDEV, rwSTDEV, rwCONCAT, rwASCII, rwCHR, rwREPEAT, rwREPLACE, rwEXP,
  rwLOG, rwLN, rwLOG10, rwCOS, rwSIN, rwACOS, rwASIN, rwATAN, rwATAN2, rwCOT, rwTAN, rwSQR, rwSQRT,
  rwSQUARE, rwDEGREES, rwRADIANS, rwPI, rwDIV,
  rwNone
};
inline constexpr int kReservedWordCount = 379;
// The length of the longest keyword ("BLOBCOMPRESSIONALGORITHM").
inline constexpr size_t kLongestReservedWordLength = 24;

// "Last Operation" of a table (stored, one byte).
enum TVLRLastTableOperation : uint8_t {
  ltoCreateTable = 0,
  ltoInsert = 1,
  ltoUpdate = 2,
  ltoDelete = 3,
  ltoCommit = 4,
  ltoEmpty = 5,
  ltoAddIndex = 6,
  ltoDeleteIndex = 7,
  ltoEmptyIndex = 8,
  ltoAddForeignKey = 9,
  ltoDeleteConstraint = 10,
  ltoRenameReferencedTableName = 11,
  ltoRename = 12,
  ltoRenameField = 13,
  ltoSetAutoInc = 14,
  ltoCreateView = 15,
};

// Builds the reserved-word CRC table, the longest operation name and the file
// signature. Safe to call more than once and from several threads.
void InitConstantsUnit();

// word must be 0..378.
WideStringView GetReservedWordText(TReservedWord word);
// CRC of each text without upper-casing, in TReservedWord order.
const std::array<uint32_t, kReservedWordCount>& ReservedWordCRCs();
// Finds an (already upper-cased) word: looks its CRC up among the keywords'
// CRCs, then confirms the text so that a CRC collision cannot name the wrong
// keyword.
TReservedWord FindReservedWord(WideStringView upper_word);
TReservedWord FindReservedWordByCRC(uint32_t crc, WideStringView upper_word);
// The keywords whose CRC this thread's look-ups compared: a test seam.
int64_t ReservedWordCompares();

// "UNKNOWN OPERATION" above 15.
WideStringView GetTableOperationName(uint8_t operation);
// Length of the longest operation name (23).
int32_t MaxTableOperationNameLength();

// Names of the page types 0..15 written in page headers; "" outside.
WideStringView GetPageTypeName(uint8_t page_type);

// The 4-byte magic that begins a database file. The program's data keeps the
// first byte 0 until start-up writes it, so that the complete magic never
// appears in the program file (the storage layer scans executables for it).
using TVLRSignature = std::array<uint8_t, 4>;
const TVLRSignature& VLRSignature();

// The storage layer chooses its byte-range locking call by it; always true here.
bool IsNTPlatform();

inline constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};
inline constexpr char kCrLfAnsi[] = "\r\n";
inline constexpr char16_t kCrLfWide[] = u"\r\n";
inline constexpr char16_t kGuidText[] = u"GUID";

}  // namespace vlr
