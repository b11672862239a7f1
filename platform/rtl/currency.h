// The run-time library's currency value: an amount held as a 64-bit integer
// scaled by 10,000, so four decimals are exact. The OLE variant's VT_CY
// carries it; the engine stores currency columns as doubles and passes
// through this type where an amount must be rounded to four decimals.
#pragma once

#include <cstdint>

#include "types.h"

struct Currency {
  // The amount times 10,000.
  int64_t Scaled = 0;

  static constexpr Currency FromScaled(int64_t scaled) { return Currency{scaled}; }
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }

  friend bool operator==(Currency a, Currency b) { return a.Scaled == b.Scaled; }
};

// Rounds value to four decimals, half away from zero. False for NaN, an
// infinity or an amount outside +-922,337,203,685,477.5807.
bool TryFloatToCurr(long double value, Currency& result);
// EOverflow where TryFloatToCurr fails (EInvalidOp for NaN).
Currency FloatToCurr(long double value);

// Currency text: blanks around, an optional sign, decimal digits with at most
// one decimal separator (the locale's unless given) and at least one digit;
// no thousands separators, no exponent, no currency sign. Decimals past the
// fourth are rounded half away from zero. False when the text does not parse
// or the amount is out of range.
bool TryStrToCurr(WideStringView text, Currency& value, char16_t decimal_separator);
bool TryStrToCurr(WideStringView text, Currency& value);

// The amount with the locale's decimal separator and no more decimals than
// it needs: "12", "-0.5", "3.1416". No thousands separators, no sign of the
// currency.
WideString CurrToStr(Currency value);
