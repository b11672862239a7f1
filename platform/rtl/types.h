// Basic types of the run-time library stand-in: the text types and the
// date-time every layer uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Wide text: UTF-16 code units, as the platform's wide strings.
using WideString = std::u16string;
using WideStringView = std::u16string_view;
// ANSI text: bytes in the ANSI code page, which for this system is Windows-1252.
using AnsiString = std::string;
using AnsiStringView = std::string_view;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Integer is 32 bits wide in every stored form and interface.
using Integer = int32_t;
using Cardinal = uint32_t;
