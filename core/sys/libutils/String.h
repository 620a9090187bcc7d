#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qx::sys {

// One character of a String: a single code unit (second == 0) or a UTF-16
// surrogate pair kept in two units (first = high, second = low).
struct Char {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    bool operator==(Char const& other) const = default;
};

// Wide text of 32-bit code units. Characters outside the 16-bit range may be
// stored as one unit or as a surrogate pair; the character-level operations
// treat a stored pair as one character.
class String : public std::wstring {
public:
    using std::wstring::wstring;
    String() = default;
    String(std::wstring const& text) : std::wstring(text) {}
    String(std::wstring&& text) noexcept : std::wstring(std::move(text)) {}

    using std::wstring::operator+=;
    // Appends the unit unchanged.
    String& operator+=(wchar_t unit);
    // Appends a single unit or a well-formed pair; anything else is dropped.
    String& operator+=(Char character);
    String& operator+=(const wchar_t* text);
    String& operator+=(String const& text);

    // Walks a String by characters, never past its end.
    class const_iterator {
    public:
        explicit const_iterator(String const& text, size_type unit = 0);

        void next();
        void prev();
        [[nodiscard]] Char getChar() const;
        [[nodiscard]] size_type position() const;

        bool operator==(const_iterator const& other) const = default;

    private:
        String const* text;
        const wchar_t* pos;
    };

    [[nodiscard]] const_iterator charBegin() const { return const_iterator(*this); }
    [[nodiscard]] const_iterator charEnd() const { return const_iterator(*this, size()); }
};

// Surrogate tests look at the low 16 bits of a unit only.
[[nodiscard]] bool IsHighSurrogate(std::uint32_t unit);
[[nodiscard]] bool IsLowSurrogate(std::uint32_t unit);

// Multibyte-to-wide conversion in the process's locale; empty when the input is
// rejected. Conversion stops at the first NUL byte.
[[nodiscard]] String ToWideString(std::string const& text);
[[nodiscard]] String ToWideString(const char* text);
[[nodiscard]] String ToWideString(const char* text, std::size_t count);

// Keeps units below 128; every other unit, and every whole surrogate pair,
// becomes one '?'. Stops at the first NUL unit.
[[nodiscard]] std::string ToNarrowString(String const& text);
[[nodiscard]] std::string ToNarrowString(std::wstring const& text);
[[nodiscard]] std::string ToNarrowString(const wchar_t* text);
[[nodiscard]] std::string ToNarrowString(const wchar_t* text, std::size_t count);

// Character at `position` of a NUL-terminated wide string; moves past it.
// A NUL unit is returned as character 0 and the position moves one unit on.
Char getNextChar(const wchar_t*& position);

// First unit of every character, followed by a terminating 0 element.
[[nodiscard]] std::vector<wchar_t> toWVector(String const& text);

// ASCII as itself; anything else as lower-case hex of its unit(s). This leaves
// the stream's integer base set to hexadecimal.
std::ostream& operator<<(std::ostream& os, Char character);
std::ostream& operator<<(std::ostream& os, String const& text);
void PrintTo(String const& text, std::ostream* os);
// Writes the units up to the first NUL unit.
std::wostream& operator<<(std::wostream& os, String const& text);

} // namespace qx::sys
