// The run-time library's date-time routines over TDateTime (days since
// 1899-12-30, the fraction the time of day) in the proleptic Gregorian
// calendar, years 1 to 9999.
#pragma once

#include <cstdint>

#include "types.h"

inline constexpr int32_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
inline constexpr int32_t kMSecsPerDay = 86400000;

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);                 // EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec);   // EConvertError
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

// Splits a date-time; the time part is rounded to the millisecond first.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
// ISO 8601 week (1..53) and the year it belongs to.
int WeekOfTheYear(TDateTime value, int& iso_year);
TDateTime IncMonth(TDateTime value, int months);

// The platform's time stamp: days since 0001-01-01 (day 1) and milliseconds.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Tokens (either case): c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes
// after h) yy yyyy h hh n nn s ss z zzz t tt am/pm a/p ampm / : and quoted
// literals; other characters are copied.
WideString FormatDateTime(WideStringView format, TDateTime value);
WideString DateToStr(TDateTime value);
WideString TimeToStr(TDateTime value);
WideString DateTimeToStr(TDateTime value);

// Parse by the current settings' short date order and separators.
bool TryStrToDate(WideStringView text, TDateTime& value);
bool TryStrToTime(WideStringView text, TDateTime& value);
bool TryStrToDateTime(WideStringView text, TDateTime& value);
TDateTime StrToDate(WideStringView text);       // EConvertError
TDateTime StrToDateTime(WideStringView text);   // EConvertError
