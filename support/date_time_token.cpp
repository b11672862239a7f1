/*
 * Turns a date-time into a salted, enciphered base-62 token and back. Encoding writes the fields
 * as nine digits, spreads the salt among them with MixTexts and shifts the result by the key's
 * digits in KeyCipher; decoding undoes these steps in reverse. The salt's positions depend only on
 * the two lengths, so the decoder needs the same salt length and key but not the salt itself.
 * Field order and widths must stay the same in both functions.
 */
#include "date_time_token.h"

#include <algorithm>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"
#include "support/number_helpers.h"

namespace {

// Copies the carrier and adds the next insert character after every n of
// its characters.
WideString Spread(WideStringView carrier, WideStringView insert) {
  WideString result;
  // A carrier of 9 and an insert of 2 give n = 3: inserts follow characters 3 and 6. The carrier
  // must be longer than the insert; otherwise n is 0 and the insert is dropped.
  const size_t n = carrier.size() / (insert.size() + 1);
  size_t next = 0;
  for (size_t i = 0; i < carrier.size(); ++i) {
    result += carrier[i];
    if (n > 0 && (i + 1) % n == 0 && next < insert.size()) result += insert[next++];
  }
  return result;
}

WideString Interleave(WideStringView x, WideStringView y) {
  if (x.size() == y.size()) {
    if (y.empty()) return u"";
    // With equal lengths Spread would get n = 0, so the last character of y is held back and
    // appended: "abc" and "123" give "a1b2c3".
    return Spread(x, y.substr(0, y.size() - 1)) + y.back();
  }
  return x.size() > y.size() ? Spread(x, y) : Spread(y, x);
}

// Enciphers (sign 1) or deciphers (sign -1) under the key's base-62 digits.
// REQUIRES: key is not empty.
WideString KeyCipher(WideStringView text, const WideString& key, int sign) {
  const size_t length = key.size();
  // Starts 5 places before the key's end, wrapped to stay within 1 to length: 3 for a key of 8
  // digits, 5 for a key of 5. The position then walks backwards through the key and wraps.
  size_t position = length - (5 % length);  // 1-based
  WideString result;
  for (char16_t c : text) {
    const int32_t v = Base62Value(WideStringView(&c, 1));
    const int32_t w = Base62Value(WideStringView(&key[position - 1], 1));
    int32_t digit = v + sign * w;
    // Keeps the digit within 0 to 61. Text digit 60 under key digit 5 gives 65 % 62 = 3;
    // deciphering gives 3 - 5 = -2, then 60 again.
    digit = sign > 0 ? digit % 62 : (digit < 0 ? digit + 62 : digit);
    result += Base62Digit(digit);
    position = position == 1 ? length : position - 1;
  }
  return result;
}

}  // namespace

WideString MixTexts(WideStringView a, WideStringView b) {
  if (b.empty()) return WideString(a);
  if (b.size() < a.size()) return Spread(a, b);
  const size_t m = a.size();
  // A salt at least as long as the payload goes in twice: first one character fewer than the
  // payload has, then the rest into that longer mixture. For two texts of 9 characters this makes
  // 17, then 18.
  const size_t head = m == 0 ? 0 : m - 1;
  const WideString x = Interleave(a, b.substr(0, head));
  return Interleave(x, b.substr(head));
}

WideString EncodeDateTimeText(WideStringView key, int32_t salt_length, TDateTime value) {
  const WideString digits = KeepBase62Digits(key);
  if (digits.empty()) throw EArgumentException(u"EncodeDateTimeText: the key holds no base-62 digit");
  WideString salt;
  for (int32_t i = 0; i < salt_length; ++i) salt += Base62Digit(Random(62));
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const WideString payload = IntToBase62(second, 1) + IntToBase62(day, 1) + IntToBase62(month, 1) +
                             IntToBase62(msec, 2) + IntToBase62(hour, 1) + IntToBase62(year, 2) +
                             IntToBase62(minute, 1);
  return KeyCipher(MixTexts(payload, salt), digits, 1);
}

TDateTime DecodeDateTimeText(WideStringView token, WideStringView key, int32_t salt_length) {
  const WideString digits = KeepBase62Digits(key);
  if (digits.empty()) return 0;
  const WideString mixed = KeyCipher(token, digits, -1);
  // Mixing marker letters of the same lengths shows where the payload digits went: each A marks
  // one, each B a salt character. A negative salt length counts as 0, matching the encoder's loop,
  // which then adds no salt.
  const WideString mask = MixTexts(u"AAAAAAAAA", WideString(static_cast<size_t>(std::max(salt_length, 0)), u'B'));
  // Equal lengths make mixed[i] valid below and guarantee exactly nine payload digits for the
  // field positions.
  if (mask.size() != mixed.size()) return 0;
  WideString payload;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == u'A') payload += mixed[i];
  }
  const WideStringView p(payload);
  const auto field = [&](size_t first, size_t count) { return static_cast<int>(Base62ToInt(p.substr(first - 1, count))); };
  const int year = field(7, 2), month = field(3, 1), day = field(2, 1);
  const int hour = field(6, 1), minute = field(9, 1), second = field(1, 1), msec = field(4, 2);
  TDateTime date, time;
  // A wrong key usually yields impossible fields, so they are tested here before EncodeDateTime
  // gets them; date and time serve only this test.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time)) return 0;
  // Before 30 December 1899 the time of day counts away from zero: the sum
  // of the two would name a later day.
  return EncodeDateTime(year, month, day, hour, minute, second, msec);
}
