/*
 * Evaluates an operator by copying the first operand into FValue and changing that copy in place
 * with the remaining operands, which leaves the first child's own value as it was. GetDataValue
 * chooses the operation; operators without a case of their own are looked up in kMathFunctions.
 * CUMSUM and CUMPROD differ in that FValue carries their total from one evaluation to the next,
 * with FPriorValue showing whether a total has begun. For these two, reading the value moves the
 * state on, so it must happen once per row. GetDataType and GetDataSize describe the result
 * without evaluating anything.
 */
#include "dbengine/expressions/vlr_expr_node_arithmetic.h"

#include <utility>

#include "dbengine/expressions/vlr_expr_value_helpers.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

namespace {

// The one-operand mathematical functions with the code of a missing
// operand.
struct TMathFunction {
  TVLRDataOperator Op;
  int32_t MissingOperandCode;
  // The operation takes no argument and works in place on the node's FValue, which already holds
  // the operand.
  void (TVLRVariant::*Apply)();
};

// Only operators that have no case in GetDataValue get here, through its default branch; a row in
// this table is all such a function needs to be evaluated.
constexpr TMathFunction kMathFunctions[] = {
    {doEXP, 12485, &TVLRVariant::ExpData},         {doLOG10, 12487, &TVLRVariant::Log10Data},
    {doCOS, 12493, &TVLRVariant::CosData},         {doSIN, 12494, &TVLRVariant::SinData},
    {doACOS, 12497, &TVLRVariant::AcosData},       {doASIN, 12498, &TVLRVariant::AsinData},
    {doATAN, 12499, &TVLRVariant::AtanData},       {doCOT, 12504, &TVLRVariant::CotData},
    {doTAN, 12505, &TVLRVariant::TanData},         {doSQR, 12509, &TVLRVariant::SqrData},
    {doSQRT, 12510, &TVLRVariant::SqrtData},       {doDEGREES, 12515, &TVLRVariant::DegreesData},
    {doRADIANS, 12516, &TVLRVariant::RadiansData},
};

// Null means the operator is not in the table, which EvaluateMathFunction turns into error 30121.
const TMathFunction* FindMathFunction(TVLRDataOperator op) {
  for (const TMathFunction& function : kMathFunctions) {
    if (function.Op == op) return &function;
  }
  return nullptr;
}

// The types a running total keeps as they are; currency counts among them.
bool IsFloatAdvancedType(TVLRAdvancedFieldType type) {
  return type == aftSingle || type == aftDouble || type == aftExtended || type == aftCurrency;
}

}  // namespace

TVLRExprNodeArithmetic::TVLRExprNodeArithmetic(TVLRExpression* parent_expr, TVLRDataOperator op,
                                               TVLRExprNodePtr node)
    : TVLRExprNode(parent_expr, op, std::move(node), true, false) {}

// Only too few operands raise; surplus ones pass. The message names the operator, the number found
// and the number expected.
void TVLRExprNodeArithmetic::CheckOperandCount(int32_t expected, int32_t code) const {
  if (GetChildrenCount() >= expected) return;
  RaiseVLR(code, SInvalidNumberOfParameters, {GetOperatorName(FOperator), GetChildrenCount(), expected});
}

// Reads child 0 without checking that it exists, so where CheckOperandCount is used it has to come
// first.
void TVLRExprNodeArithmetic::TakeFirstOperand() { CopyValue(FValue, ValueOf(*GetChild(0))); }

void TVLRExprNodeArithmetic::CopyOperand(int32_t i, TVLRVariant& copy) { CopyValue(copy, ValueOf(*GetChild(i))); }

TVLRVariant* TVLRExprNodeArithmetic::GetDataValue() {
  switch (FOperator) {
    case doADD:
      TakeFirstOperand();
      // A text limit would cut what "+" concatenates.
      for (int32_t i = 1; i < GetChildrenCount(); ++i) {
        // The limit is lifted before every Add and once more after the loop, so that neither the
        // first operand's limit nor one left by an Add stays on the result. With a single child
        // only the last call does this.
        FValue.SetMaxStrLen(0);
        FValue.Add(ValueOf(*GetChild(i)));
      }
      FValue.SetMaxStrLen(0);
      break;
    case doSUB:
      TakeFirstOperand();
      // The number of children separates negation from subtraction: [5] gives -5, while [5, 2]
      // gives 3.
      if (GetChildrenCount() == 1) {
        FValue.InvertValue();
      } else {
        FValue.Sub(ValueOf(*GetChild(1)));
      }
      break;
    case doMUL:
      TakeFirstOperand();
      // The product builds up in FValue: for 2, 3 and 4 it is 2, then 6, then 24. A single operand
      // passes through unchanged.
      for (int32_t i = 1; i < GetChildrenCount(); ++i) FValue.Mul(ValueOf(*GetChild(i)));
      break;
    case doDIV:
      TakeFirstOperand();
      FValue.Division(ValueOf(*GetChild(1)));
      break;
    case doABS: TakeFirstOperand(); FValue.AbsData(); break;
    case doCEILING:
    case doFLOOR:
      TakeFirstOperand();
      if (FOperator == doCEILING) {
        FValue.CeilingData();
      } else {
        FValue.FloorData();
      }
      // A null (or not numeric) operand gives a null of the result's type.
      if (FValue.IsNull()) FValue.Clear(bftSignedInt32);
      break;
    case doSIGN: TakeFirstOperand(); FValue.SignData(); break;
    case doBitwiseNOT: TakeFirstOperand(); FValue.NotData(); break;
    case doBitwiseAND: TakeFirstOperand(); FValue.AndData(ValueOf(*GetChild(1))); break;
    case doBitwiseOR: TakeFirstOperand(); FValue.OrData(ValueOf(*GetChild(1))); break;
    case doXOR: TakeFirstOperand(); FValue.XorData(ValueOf(*GetChild(1))); break;
    case doSHL: TakeFirstOperand(); FValue.ShlData(ValueOf(*GetChild(1))); break;
    case doSHR: TakeFirstOperand(); FValue.ShrData(ValueOf(*GetChild(1))); break;
    case doMOD:
    case doPOWER: {
      TakeFirstOperand();
      TVLRVariant argument;
      // The operation gets its own copy of the second operand, so a cast made on it does not reach
      // the child's value.
      CopyOperand(1, argument);
      if (FOperator == doMOD) {
        FValue.ModData(argument);
      } else {
        FValue.PowerData(argument);
      }
      if (FValue.IsNull()) FValue.Clear(bftSignedInt64);
      break;
    }
    case doRANDOM: {
      // A null pointer selects the form without a bound. GetDataType makes the same distinction:
      // extended without an operand, integer with one.
      if (FChildren.empty()) {
        FValue.RandomData(nullptr);
        break;
      }
      TVLRVariant bound;
      CopyOperand(0, bound);
      FValue.RandomData(&bound);
      break;
    }
    case doROUND:
    case doTRUNCATE: {
      TakeFirstOperand();
      TVLRVariant decimals;
      // A null pointer stands for an absent second operand. A second operand that is present but
      // NULL is still passed on, as a pointer to a null value, so the two cases stay apart.
      TVLRVariant* digits = nullptr;
      if (GetChildrenCount() > 1) {
        CopyOperand(1, decimals);
        digits = &decimals;
      }
      if (FOperator == doROUND) {
        FValue.RoundData(digits);
      } else {
        FValue.TruncateData(digits);
      }
      break;
    }
    case doHEX: {
      // The format is the low byte of the second operand.
      const int32_t format = GetChildrenCount() > 1 ? ValueOf(*GetChild(1)).GetAsInteger() & 0xFF : 0;
      TakeFirstOperand();
      FValue.HexData(static_cast<TVLRHexStringFormat>(format));
      break;
    }
    case doCUMSUM:
    case doCUMPROD:
      EvaluateRunning();
      break;
    case doLOG:
      CheckOperandCount(1, 12486);
      TakeFirstOperand();
      // The second operand is optional and goes in as a null pointer when absent, which is why
      // only one operand is demanded above.
      FValue.LogData(GetChildrenCount() > 1 ? &ValueOf(*GetChild(1)) : nullptr);
      break;
    case doATAN2:
      CheckOperandCount(2, 12500);
      TakeFirstOperand();
      FValue.Atan2Data(ValueOf(*GetChild(1)));
      break;
    case doPI:
      FValue.Clear(bftUnknown);
      FValue.PiData();
      break;
    default:
      EvaluateMathFunction();
      break;
  }
  return &FValue;
}

void TVLRExprNodeArithmetic::EvaluateMathFunction() {
  // The lookup comes before the count check because the error code for a missing operand is stored
  // in the row found.
  const TMathFunction* function = FindMathFunction(FOperator);
  if (function == nullptr) RaiseVLR(30121, SUnknownOperator, {GetOperatorName(FOperator)});
  CheckOperandCount(1, function->MissingOperandCode);
  TakeFirstOperand();
  (FValue.*function->Apply)();
}

// Moves the running total on by one row and leaves it in FValue. CUMSUM over 3, NULL, 4 gives 3,
// 3, 7; CUMPROD over NULL, 2, 5 gives 1, 2, 10.
void TVLRExprNodeArithmetic::EvaluateRunning() {
  const bool sum = FOperator == doCUMSUM;
  CheckOperandCount(1, sum ? 11766 : 11767);
  const TVLRVariant& x = ValueOf(*GetChild(0));
  if (!x.IsNull() && !x.IsNumericDataType()) {
    RaiseVLR(sum ? 11765 : 11768, SNotNumericArgumentInOperator, {GetOperatorName(FOperator)});
  }
  // FPriorValue is created on the first row even if that row is NULL, so the start below happens
  // once and later rows add to the total.
  if (FPriorValue == nullptr) {
    FPriorValue = std::make_unique<TVLRVariant>();
    CopyValue(*FPriorValue, x);
    if (!x.IsNull()) {
      CopyValue(FValue, x);
    } else if (x.IsIntegerDataType()) {
      FValue.Clear(bftSignedInt64);
      FValue.SetAsInt64(sum ? 0 : 1);
    } else {
      FValue.Clear(bftExtended);
      FValue.SetAsExtended(sum ? 0 : 1);
    }
    return;
  }
  // FValue still holds the total of the row before, and that is the answer for a NULL row.
  if (x.IsNull()) return;
  CopyValue(*FPriorValue, x);
  if (sum) {
    FValue.Add(*FPriorValue);
  } else {
    FValue.Mul(*FPriorValue);
  }
}

TVLRAdvancedFieldType TVLRExprNodeArithmetic::GetDataType() {
  switch (FOperator) {
    case doMOD:
      return aftLargeint;
    case doHEX:
      return aftString;
    case doROUND:
    case doTRUNCATE:
      return GetChildrenCount() > 1 ? aftString : aftLargeint;
    case doRANDOM:
      return FChildren.empty() ? aftExtended : aftInteger;
    case doCEILING:
    case doFLOOR:
      return aftInteger;
    case doPOWER:
      if (FChildren.empty()) return aftExtended;
      // The first operand alone decides the type; the exponent's type plays no part.
      return IsIntegerBaseFieldType(AdvancedFieldTypeToBaseFieldType(GetChild(0)->GetDataType())) ? aftLargeint
                                                                                                   : aftExtended;
    case doCUMSUM:
    case doCUMPROD: {
      if (FChildren.empty()) return aftUnknown;
      const TVLRAdvancedFieldType type = GetChild(0)->GetDataType();
      // Everything that is not a float type is declared as a 64-bit integer.
      return IsFloatAdvancedType(type) ? type : aftLargeint;
    }
    case doPI:
      return aftExtended;
    default:
      return TVLRExprNode::GetDataType();
  }
}

int32_t TVLRExprNodeArithmetic::GetDataSize() {
  // The column size the dialect gives a number rounded to decimals, which
  // is text.
  constexpr int32_t kRoundedTextSize = 324;
  // With one operand ROUND and TRUNCATE give a 64-bit integer, so the inherited size applies.
  if ((FOperator == doROUND || FOperator == doTRUNCATE) && GetChildrenCount() >= 2) return kRoundedTextSize;
  return TVLRExprNode::GetDataSize();
}

TVLRExprNodePtr TVLRExprNodeArithmetic::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  // Uses the inherited constructor with the same two flags that the one-operand constructor
  // passes; the copy has no operands yet.
  return std::make_unique<TVLRExprNodeArithmetic>(parent_expr, FOperator, true, false);
}

void TVLRExprNodeArithmetic::Assign(const TVLRExprNode* source) {
  TVLRExprNode::Assign(source);
  FPriorValue.reset();
}

void TVLRExprNodeArithmetic::ResetRunningState() {
  // Dropping FPriorValue is enough to restart the total, as the next evaluation overwrites FValue
  // in its first-row branch.
  FPriorValue.reset();
  TVLRExprNode::ResetRunningState();
}

}  // namespace vlr
