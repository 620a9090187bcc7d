/*
 * Implements the narrow and wide text helpers: printf-style formatting, case-insensitive
 * comparison, case mapping, trimming, quoting, splitting and conversions between text and numbers.
 * The templates in the anonymous namespace do the work for both char and wchar_t, and the public
 * overloads only turn pointers into strings and forward to them, so the narrow and wide forms
 * behave the same. The formatters retry on a fresh copy of the va_list for each attempt. The
 * number conversions use streams imbued with the classic locale, so the process's locale affects
 * the case functions but not how digits are read or written.
 */
#include "core/sys/libutils/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <strings.h>

#include <boost/lexical_cast.hpp>
#include <boost/tokenizer.hpp>

namespace qx::sys {

namespace {

// A formatter that fails once (e.g. a wide argument that the locale cannot
// convert) fails on every retry; a bigger buffer never helps, so stop.
constexpr int MAX_FORMAT_ATTEMPTS = 8;
// Starting size: the format's length plus 129, one element of which is never offered to vsnprintf.
constexpr std::size_t FORMAT_HEADROOM = 129;
// Added on each formatter error, when no length is known to size the buffer from.
constexpr std::size_t FORMAT_GROWTH = 128;
// vswprintf is offered 1023 elements, room for 1022 characters and the NUL.
constexpr std::size_t WIDE_FORMAT_BUFFER = 1024;

// The C character functions take values of unsigned char (or EOF); a plain
// char of 0x80 and above is negative and must not reach them as such.
int upper(char c)
{
    return std::toupper(static_cast<unsigned char>(c));
}

// Upper case of the character as a signed 8-bit value, as the ordering of
// stricmp is defined on signed characters.
int upperSigned(char c)
{
    return static_cast<signed char>(upper(c));
}

std::string uptoFirstNul(const std::string& text)
{
    // c_str() stops the copy at the first embedded NUL, e.g. "ab\0c" becomes "ab".
    return std::string(text.c_str());
}

template <typename C>
bool isBlank(C c)
{
    // Vertical tab and form feed are not blank here.
    return c == C(' ') || c == C('\t') || c == C('\r') || c == C('\n');
}

template <typename C>
std::basic_string<C> trimEnd(std::basic_string<C> text)
{
    // last.base() is one past the last non-blank unit; with all blank text it equals begin(), so
    // everything is erased.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank<C>);
    text.erase(last.base(), text.end());
    return text;
}

template <typename C>
std::basic_string<C> trimStart(std::basic_string<C> text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank<C>);
    text.erase(text.begin(), first);
    return text;
}

template <typename C>
int tokenizeText(const std::basic_string<C>& text, std::vector<std::basic_string<C>>& tokens,
                 const std::basic_string<C>& delimiters)
{
    using String = std::basic_string<C>;
    tokens.clear();
    int count = 0;
    // Example: ",a,,b" with "," finds 'a' at 1 and a delimiter at 2; the scan resumes at 4 ('b'),
    // finds no delimiter and takes the rest of the text, giving 2 tokens. Empty or all-delimiter
    // text gives 0.
    typename String::size_type position = text.find_first_not_of(delimiters);
    while (position != String::npos) {
        const typename String::size_type next = text.find_first_of(delimiters, position);
        tokens.push_back(text.substr(position, next == String::npos ? String::npos : next - position));
        ++count;
        position = next == String::npos ? String::npos : text.find_first_not_of(delimiters, next);
    }
    return count;
}

template <typename T, typename C>
T extractNumber(const std::basic_string<C>& text)
{
    std::basic_istringstream<C> stream(text);
    stream.imbue(std::locale::classic());
    // Stays 0 when no number can be read; stream extraction then also stores 0, and a clamped
    // limit when the number is out of range.
    T value = 0;
    stream >> value;
    return value;
}

template <typename C, typename T>
std::basic_string<C> insertNumber(T value)
{
    std::basic_ostringstream<C> stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

template <typename C, typename Map>
std::basic_string<C> mapEachUnit(std::basic_string<C> text, Map map)
{
    // Works in place on the copy taken by value; the caller's text is not changed.
    std::transform(text.begin(), text.end(), text.begin(), map);
    return text;
}

std::invalid_argument vectorParseError(const std::string& token)
{
    return std::invalid_argument("Couldn't parse data into vector: \"" + token + "\"");
}

} // namespace

// --- Formatting -------------------------------------------------------------

std::string stringvprintf(const char* format, va_list args)
{
    std::vector<char> buffer(std::strlen(format) + FORMAT_HEADROOM, '\0');
    for (int attempt = 0; attempt < MAX_FORMAT_ATTEMPTS; ++attempt) {
        va_list copy;
        // vsnprintf consumes the list it is given, so every attempt formats from a copy and `args`
        // stays intact for the next retry and for the caller's va_end.
        va_copy(copy, args);
        const int count = std::vsnprintf(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        if (count < 0) {
            buffer.resize(buffer.size() + FORMAT_GROWTH, '\0');
            continue;
        }
        const auto length = static_cast<std::size_t>(count);
        // A count that fills the offered space means the output was cut. Example: format "%s"
        // (length 2) gives 131 elements, 130 offered; 200 characters of output do not fit, so the
        // buffer grows to 202, and the next pass with 201 offered returns all 200.
        if (length < buffer.size() - 1) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length + 2, '\0');
    }
    return {};
}

std::string stringprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = stringvprintf(format, args);
    va_end(args);
    return text;
}

std::wstring wstringvprintf(const wchar_t* format, va_list args)
{
    std::vector<wchar_t> buffer(WIDE_FORMAT_BUFFER, L'\0');
    va_list copy;
    va_copy(copy, args);
    // vswprintf returns a negative value when the output does not fit, so output that is too long
    // gives the empty text rather than a cut one.
    const int count = std::vswprintf(buffer.data(), buffer.size() - 1, format, copy);
    va_end(copy);
    if (count < 0) {
        return {};
    }
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}

std::wstring wstringprintf(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = wstringvprintf(format, args);
    va_end(args);
    return text;
}

// --- Comparison and case ----------------------------------------------------

int stricmp(const char* first, const char* second)
{
    for (;; ++first, ++second) {
        if (*first == '\0') {
            // The text that ends first is smaller whatever the other text's next character is: ""
            // against "x" gives -1.
            return *second == '\0' ? 0 : -1;
        }
        if (*second == '\0') {
            return 1;
        }
        const int a = upperSigned(*first);
        const int b = upperSigned(*second);
        if (a != b) {
            // Example: "a" against "B" compares 'A' (65) with 'B' (66) and returns -1.
            return a - b;
        }
    }
}

bool CaseInsensitiveStringsMatch(const std::string& first, const std::string& second)
{
    const std::string a = uptoFirstNul(first);
    const std::string b = uptoFirstNul(second);
    // The length check comes first, as strncasecmp over the shorter length would also accept a
    // prefix.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool CaseInsensitiveSubstringExists(const std::string& text, const std::string& sought)
{
    const std::string haystack = uptoFirstNul(text);
    const std::string needle = uptoFirstNul(sought);
    if (needle.empty()) {
        return true;
    }
    if (haystack.size() < needle.size()) {
        return false;
    }
    const int first = upper(needle[0]);
    // The bound keeps every comparison inside the haystack; the first-character test skips
    // strncasecmp at most positions.
    for (std::size_t position = 0; position + needle.size() <= haystack.size(); ++position) {
        if (upper(haystack[position]) == first &&
            strncasecmp(haystack.c_str() + position, needle.c_str(), needle.size()) == 0) {
            return true;
        }
    }
    return false;
}

std::string MakeUpper(const std::string& text)
{
    return mapEachUnit(text, [](char c) { return static_cast<char>(upper(c)); });
}

std::string MakeLower(const std::string& text)
{
    return mapEachUnit(text, [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
}

std::wstring MakeUpper(const std::wstring& text)
{
    return mapEachUnit(text, [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); });
}

std::wstring MakeLower(const std::wstring& text)
{
    return mapEachUnit(text, [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
}

// --- Trimming and quoting ---------------------------------------------------

std::string TrimWhitespaceEnd(const char* text)
{
    return trimEnd(std::string(text));
}

std::wstring TrimWhitespaceEnd(const wchar_t* text)
{
    return trimEnd(std::wstring(text));
}

std::wstring TrimWhitespaceStart(const wchar_t* text)
{
    return trimStart(std::wstring(text));
}

std::wstring TrimWhitespace(const wchar_t* text)
{
    return trimEnd(trimStart(std::wstring(text)));
}

bool ExtractQuotedString(std::wstring::const_iterator& position, std::wstring::const_iterator end,
                         std::wstring& token)
{
    token.clear();
    // Only spaces are skipped; a tab is part of a token.
    position = std::find_if(position, end, [](wchar_t c) { return c != L' '; });
    if (position == end) {
        return false;
    }
    const auto begin = position;
    if (*position == L'"') {
        const auto closing = std::find(std::next(position), end, L'"');
        if (closing == end) {
            position = end;
            return false;
        }
        // Text right after the closing quote starts the next token: "ab"cd gives "ab" (quotes
        // kept) and leaves position on the c.
        position = std::next(closing);
    } else {
        // An unquoted token runs to the next space or the end, and a quote inside it is kept as
        // part of the token.
        position = std::find(position, end, L' ');
    }
    token.assign(begin, position);
    return true;
}

void StripQuotes(std::wstring& text)
{
    if (!text.empty() && text.front() == L'"') {
        // A lone double quote is erased here, and the now empty text skips the second test, so it
        // becomes empty.
        text.erase(0, 1);
    }
    if (!text.empty() && text.back() == L'"') {
        text.pop_back();
    }
}

std::wstring AddQuotes(const std::wstring& text)
{
    // Inner quotes are not escaped.
    return L'"' + text + L'"';
}

// --- Splitting --------------------------------------------------------------

int tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters)
{
    return tokenizeText(text, tokens, delimiters);
}

int tokenize(const char* text, std::vector<std::string>& tokens, const char* delimiters)
{
    return tokenizeText(std::string(text), tokens, std::string(delimiters));
}

int tokenize(const std::string& text, std::vector<std::string>& tokens, const char* delimiters)
{
    return tokenizeText(text, tokens, std::string(delimiters));
}

int tokenize(const std::wstring& text, std::vector<std::wstring>& tokens, const std::wstring& delimiters)
{
    return tokenizeText(text, tokens, delimiters);
}

int tokenize(const wchar_t* text, std::vector<std::wstring>& tokens, const wchar_t* delimiters)
{
    return tokenizeText(std::wstring(text), tokens, std::wstring(delimiters));
}

int tokenize(const std::wstring& text, std::vector<std::wstring>& tokens, const wchar_t* delimiters)
{
    return tokenizeText(text, tokens, std::wstring(delimiters));
}

std::list<std::string> split(std::string text, std::string delimiters)
{
    std::vector<std::string> tokens;
    tokenizeText(text, tokens, delimiters);
    // The tokens are moved into the list, not copied.
    return std::list<std::string>(std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()));
}

template <>
void VectorFromString<unsigned char>(const std::string& text, const std::string& separators,
                                     std::vector<unsigned char>& values)
{
    values.clear();
    // The separators are dropped, none are kept as tokens, and empty tokens are skipped, so runs
    // of separators and empty text produce no values.
    const boost::char_separator<char> separator(separators.c_str(), "", boost::drop_empty_tokens);
    const boost::tokenizer<boost::char_separator<char>> tokens(text, separator);
    for (const std::string& token : tokens) {
        std::uint16_t value = 0;
        // Parsing as 16-bit lets "300" convert and be rejected by the 0xFF check as out of range.
        if (!boost::conversion::try_lexical_convert(token, value) || value > 0xFF) {
            throw vectorParseError(token);
        }
        // The conversion negates a '-' token modulo 65536, so "-65535" would
        // pass as 1; only a negative zero is a byte.
        if (token.front() == '-' && value != 0) {
            throw vectorParseError(token);
        }
        values.push_back(static_cast<unsigned char>(value));
    }
}

// --- Text to number and boolean ---------------------------------------------

bool StringToBool(const char* text)
{
    // Empty text has NUL first and falls through to StringToInt, which gives 0 and so false; "2"
    // gives true and "no" gives false.
    switch (text[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    default:
        return StringToInt(text) != 0;
    }
}

bool StringToBool(const std::string& text)
{
    return StringToBool(text.c_str());
}

std::int32_t StringToInt(const char* text)
{
    return extractNumber<std::int32_t>(std::string(text));
}

std::int32_t StringToInt(const std::string& text)
{
    return StringToInt(text.c_str());
}

std::int64_t StringToInt64(const char* text)
{
    return extractNumber<std::int64_t>(std::string(text));
}

std::int64_t StringToInt64(const std::string& text)
{
    return StringToInt64(text.c_str());
}

std::uint32_t StringToUint(const char* text)
{
    return extractNumber<std::uint32_t>(std::string(text));
}

std::uint32_t StringToUint(const std::string& text)
{
    return StringToUint(text.c_str());
}

double StringToDouble(const char* text)
{
    return extractNumber<double>(std::string(text));
}

double StringToDouble(const std::string& text)
{
    return StringToDouble(text.c_str());
}

// --- Number and boolean to text ---------------------------------------------

std::string BoolToString(bool value)
{
    // Not the spellings StringToBool tests for: it reads "yes" as true but "no" only through
    // StringToInt, which gives 0 and so false.
    return value ? "yes" : "no";
}

std::string IntToString(std::int32_t value)
{
    return insertNumber<char>(value);
}

std::string Int64ToString(std::int64_t value)
{
    return insertNumber<char>(value);
}

std::string UintToString(std::uint32_t value)
{
    return insertNumber<char>(value);
}

std::string Uint64ToString(std::uint64_t value)
{
    return insertNumber<char>(value);
}

std::string DoubleToString(double value)
{
    return insertNumber<char>(value);
}

namespace i18n {

std::int32_t StringToInt(const wchar_t* text)
{
    // Same extraction as the narrow forms, in the classic locale, on a wide stream.
    return extractNumber<std::int32_t>(std::wstring(text));
}

double StringToDouble(const wchar_t* text)
{
    return extractNumber<double>(std::wstring(text));
}

std::wstring IntToString(std::int32_t value)
{
    return insertNumber<wchar_t>(value);
}

std::wstring DoubleToString(double value)
{
    return insertNumber<wchar_t>(value);
}

} // namespace i18n

} // namespace qx::sys
