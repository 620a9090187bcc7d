/*
 * Implements the character-level side of String: surrogate tests, appending units and characters,
 * the character iterator, the narrow and multibyte conversions and the stream output. The two
 * helpers charLength and charAt decide whether a high unit and the low unit after it form one
 * character. The iterator, ToNarrowString and getNextChar all advance by their result, so they
 * agree on character boundaries and an unpaired surrogate counts as a character of its own. The
 * iterator keeps a raw pointer into its String's buffer, so it is only valid while that String is
 * unchanged and alive.
 */
#include "core/sys/libutils/String.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace qx::sys {

namespace {

// Units below this limit are ASCII and are appended, narrowed and printed as they are.
constexpr std::uint32_t ASCII_LIMIT = 128;

std::uint32_t unitValue(wchar_t unit) { return static_cast<std::uint32_t>(unit); }

// Units occupied by the character at `pos`; `end` == nullptr means the text is
// NUL-terminated, where a NUL never starts a pair so nothing past it is read.
std::size_t charLength(const wchar_t* pos, const wchar_t* end) {
    const bool roomForPair = end == nullptr || pos + 1 < end;
    return roomForPair && IsHighSurrogate(unitValue(pos[0])) && IsLowSurrogate(unitValue(pos[1])) ? 2 : 1;
}

// A lone or ordinary unit comes back with second == 0; getNextChar relies on this to step one unit
// instead of two.
Char charAt(const wchar_t* pos, const wchar_t* end) {
    if (charLength(pos, end) == 2) {
        return Char{unitValue(pos[0]), unitValue(pos[1])};
    }
    return Char{unitValue(pos[0]), 0};
}

} // namespace

bool IsHighSurrogate(std::uint32_t unit) { return (unit & 0xFC00U) == 0xD800U; }

bool IsLowSurrogate(std::uint32_t unit) { return (unit & 0xFC00U) == 0xDC00U; }

String& String::operator+=(wchar_t unit) {
    push_back(unit);
    return *this;
}

// Example: {0x41,0} appends 'A'; {0xD83D,0xDE00} appends both units; {0xD83D,0} (lone high) and
// {0x41,0xDC00} (second set without a high first) append nothing; {0x1F600,0} is not a surrogate
// and is stored as one unit by the last branch.
String& String::operator+=(Char character) {
    if (character.first < ASCII_LIMIT && character.second == 0) {
        push_back(static_cast<wchar_t>(character.first));
    } else if (IsHighSurrogate(character.first) || IsLowSurrogate(character.first) || character.second != 0) {
        if (IsHighSurrogate(character.first) && IsLowSurrogate(character.second)) {
            push_back(static_cast<wchar_t>(character.first));
            push_back(static_cast<wchar_t>(character.second));
        }
    } else {
        push_back(static_cast<wchar_t>(character.first));
    }
    return *this;
}

String& String::operator+=(const wchar_t* text) {
    append(text);
    return *this;
}

String& String::operator+=(String const& text) {
    append(text);
    return *this;
}

// An index past the end is clamped to size(), so it gives the charEnd position; the defaulted ==
// also compares the String pointer, so iterators over different Strings never match.
String::const_iterator::const_iterator(String const& str, size_type unit)
    : text(&str), pos(str.data() + std::min(unit, str.size())) {}

// At the end it stays put, and stepping by charLength never stops between the two units of a pair.
void String::const_iterator::next() {
    const wchar_t* end = text->data() + text->size();
    if (pos < end) {
        pos += charLength(pos, end);
    }
}

void String::const_iterator::prev() {
    const wchar_t* begin = text->data();
    if (pos == begin) {
        return;
    }
    --pos;
    // Mirrors charLength so that prev stops on the same boundaries as next. Example: units 'A',
    // 0xD83D, 0xDE00 with pos at 3: one step back gives 2 (the low unit), pos[-1] is high, so pos
    // ends at 1.
    if (pos != begin && IsHighSurrogate(unitValue(pos[-1])) && IsLowSurrogate(unitValue(pos[0]))) {
        --pos;
    }
}

Char String::const_iterator::getChar() const {
    const wchar_t* end = text->data() + text->size();
    // At the end it returns Char{} ({0,0}) instead of reading the unit past the text.
    return pos < end ? charAt(pos, end) : Char{};
}

String::size_type String::const_iterator::position() const { return static_cast<size_type>(pos - text->data()); }

String ToWideString(std::string const& text) { return ToWideString(text.data(), text.size()); }

String ToWideString(const char* text) { return text == nullptr ? String() : ToWideString(text, std::strlen(text)); }

String ToWideString(const char* text, std::size_t count) {
    // The conversion reads up to a NUL, so give it a terminated copy of exactly
    // the bytes the caller owns rather than trusting the count to bound it.
    const std::string input(text == nullptr ? "" : std::string(text, count));
    // Each wide character needs at least one byte, so count wide units plus one spare element
    // always hold the result; passing count as the limit keeps mbsrtowcs inside the buffer.
    std::wstring buffer(count + 1, L'\0');
    const char* source = input.c_str();
    std::mbstate_t state{};
    const std::size_t converted = std::mbsrtowcs(buffer.data(), &source, count, &state);
    // -1 means an invalid multibyte sequence in the current locale; nothing partial is returned.
    if (converted == static_cast<std::size_t>(-1)) {
        return String();
    }
    buffer.resize(converted);
    return String(buffer.c_str());
}

std::string ToNarrowString(String const& text) { return ToNarrowString(text.data(), text.size()); }

std::string ToNarrowString(std::wstring const& text) { return ToNarrowString(text.data(), text.size()); }

std::string ToNarrowString(const wchar_t* text) {
    return text == nullptr ? std::string() : ToNarrowString(text, std::wcslen(text));
}

std::string ToNarrowString(const wchar_t* text, std::size_t count) {
    std::string result;
    if (text == nullptr) {
        return result;
    }
    result.reserve(count);
    const wchar_t* end = text + count;
    // The end bound stops a pair from being read across `end`. Example: L"a", 0xD83D, 0xDE00, L"b"
    // gives "a?b".
    for (const wchar_t* pos = text; pos < end && *pos != L'\0'; pos += charLength(pos, end)) {
        result += unitValue(*pos) < ASCII_LIMIT ? static_cast<char>(*pos) : '?';
    }
    return result;
}

Char getNextChar(const wchar_t*& position) {
    // Passing nullptr as the end reads pos[1] only after a high surrogate, so the NUL terminator
    // bounds it.
    const Char character = charAt(position, nullptr);
    position += character.second != 0 ? 2 : 1;
    return character;
}

std::vector<wchar_t> toWVector(String const& text) {
    std::vector<wchar_t> units;
    for (auto it = text.charBegin(); it != text.charEnd(); it.next()) {
        // A pair contributes only its high unit; its low unit is dropped.
        units.push_back(static_cast<wchar_t>(it.getChar().first));
    }
    units.push_back(L'\0');
    return units;
}

std::ostream& operator<<(std::ostream& os, Char character) {
    if (character.first < ASCII_LIMIT) {
        return os << static_cast<char>(character.first);
    }
    // Example: {0xD83D,0xDE00} prints "d83dde00", the two units run together with no separator.
    os << std::hex << character.first;
    if (character.second != 0) {
        os << character.second;
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, String const& text) {
    for (auto it = text.charBegin(); it != text.charEnd(); it.next()) {
        os << it.getChar();
    }
    return os;
}

void PrintTo(String const& text, std::ostream* os) { *os << text; }

std::wostream& operator<<(std::wostream& os, String const& text) { return os << text.c_str(); }

} // namespace qx::sys
