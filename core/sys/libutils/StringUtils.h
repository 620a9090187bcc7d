#pragma once

#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// The hexadecimal family is part of the string utilities for every user.
#include "core/sys/libutils/HexConversions.h"

// Text helpers of the system library. Narrow text is std::string, wide text is
// std::wstring (32-bit units, not qx::sys::String). None of them logs or keeps
// state. Character classification and case mapping use the C library in the
// process's locale; number conversions use string streams in the classic locale.
namespace qx::sys {

// --- Formatting -------------------------------------------------------------

// printf into a string; the result holds exactly the formatter's output,
// including NUL bytes that a %c argument puts there. A formatter that keeps
// failing (e.g. an unconvertible %ls argument) gives the empty text.
[[nodiscard]] std::string stringvprintf(const char* format, va_list args);
[[nodiscard]] std::string stringprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Wide printf into at most 1022 characters; output that would be longer, or a
// formatter error, gives the empty text (never a truncated one).
[[nodiscard]] std::wstring wstringvprintf(const wchar_t* format, va_list args);
[[nodiscard]] std::wstring wstringprintf(const wchar_t* format, ...);

// --- Comparison and case ----------------------------------------------------

// Case-insensitive ordering: 0 equal; a text that ends first is smaller (-1 /
// 1); otherwise the difference of the first differing upper-cased characters,
// taken as signed 8-bit values.
[[nodiscard]] int stricmp(const char* first, const char* second);

// Both compare only up to the first NUL of each argument.
[[nodiscard]] bool CaseInsensitiveStringsMatch(const std::string& first, const std::string& second);
[[nodiscard]] bool CaseInsensitiveSubstringExists(const std::string& text, const std::string& sought);

[[nodiscard]] std::string MakeUpper(const std::string& text);
[[nodiscard]] std::string MakeLower(const std::string& text);
[[nodiscard]] std::wstring MakeUpper(const std::wstring& text);
[[nodiscard]] std::wstring MakeLower(const std::wstring& text);

// --- Trimming and quoting (white space: space, tab, CR, LF only) -----------

[[nodiscard]] std::string TrimWhitespaceEnd(const char* text);
[[nodiscard]] std::wstring TrimWhitespaceEnd(const wchar_t* text);
[[nodiscard]] std::wstring TrimWhitespaceStart(const wchar_t* text);
[[nodiscard]] std::wstring TrimWhitespace(const wchar_t* text);

// Reads the next blank-separated token at `position`, or a whole "quoted
// token" (quotes kept). Blanks are only the space character. False with an
// empty token when nothing is left or a quote is never closed (position then
// at `end`).
[[nodiscard]] bool ExtractQuotedString(std::wstring::const_iterator& position,
                                       std::wstring::const_iterator end,
                                       std::wstring& token);

// Removes a leading double quote, then a trailing one, each if present.
void StripQuotes(std::wstring& text);
[[nodiscard]] std::wstring AddQuotes(const std::wstring& text);

// --- Splitting --------------------------------------------------------------

// Replaces `tokens` by the maximal runs of characters not in `delimiters`
// (never an empty token) and returns their number.
int tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters);
int tokenize(const char* text, std::vector<std::string>& tokens, const char* delimiters);
int tokenize(const std::string& text, std::vector<std::string>& tokens, const char* delimiters);
int tokenize(const std::wstring& text, std::vector<std::wstring>& tokens, const std::wstring& delimiters);
int tokenize(const wchar_t* text, std::vector<std::wstring>& tokens, const wchar_t* delimiters);
int tokenize(const std::wstring& text, std::vector<std::wstring>& tokens, const wchar_t* delimiters);

// The same tokens as tokenize, as a list.
[[nodiscard]] std::list<std::string> split(std::string text, std::string delimiters);

// Parses separator-delimited decimal numbers into `values`. Only the byte form
// exists: each token is a number 0-255 with an optional '+' ("-0" is 0); a bad
// token throws std::invalid_argument "Couldn't parse data into vector: \"<token>\""
// and leaves the values of the earlier tokens in `values`.
template <typename T>
void VectorFromString(const std::string& text, const std::string& separators, std::vector<T>& values);
template <>
void VectorFromString<unsigned char>(const std::string& text, const std::string& separators,
                                     std::vector<unsigned char>& values);

// --- Text to number and boolean ---------------------------------------------
// One formatted stream extraction: leading white space skipped, optional sign,
// decimal only, trailing characters ignored, no number gives 0, out of range
// gives the type's limit. The std::string forms stop at the first NUL.

// True when the text begins with 'T', 't', 'Y' or 'y', else StringToInt != 0.
[[nodiscard]] bool StringToBool(const char* text);
[[nodiscard]] bool StringToBool(const std::string& text);
[[nodiscard]] std::int32_t StringToInt(const char* text);
[[nodiscard]] std::int32_t StringToInt(const std::string& text);
[[nodiscard]] std::int64_t StringToInt64(const char* text);
[[nodiscard]] std::int64_t StringToInt64(const std::string& text);
// A leading '-' negates modulo 2^32 ("-1" gives 4294967295).
[[nodiscard]] std::uint32_t StringToUint(const char* text);
[[nodiscard]] std::uint32_t StringToUint(const std::string& text);
[[nodiscard]] double StringToDouble(const char* text);
[[nodiscard]] double StringToDouble(const std::string& text);

// --- Number and boolean to text ---------------------------------------------

// "yes" or "no".
[[nodiscard]] std::string BoolToString(bool value);
[[nodiscard]] std::string IntToString(std::int32_t value);
[[nodiscard]] std::string Int64ToString(std::int64_t value);
[[nodiscard]] std::string UintToString(std::uint32_t value);
[[nodiscard]] std::string Uint64ToString(std::uint64_t value);
// Default stream format: 6 significant digits (0.1, 1.23457e+08).
[[nodiscard]] std::string DoubleToString(double value);

namespace i18n {

[[nodiscard]] std::int32_t StringToInt(const wchar_t* text);
[[nodiscard]] double StringToDouble(const wchar_t* text);
[[nodiscard]] std::wstring IntToString(std::int32_t value);
[[nodiscard]] std::wstring DoubleToString(double value);

} // namespace i18n

} // namespace qx::sys
