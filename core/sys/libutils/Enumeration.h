#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <type_traits>

namespace qx::sys::enumeration {

namespace detail {

// Writes "Unknown Enumerator Value (" value ")"; the one place that text lives.
std::ostream& WriteUnknown(std::ostream& os, long long value);
std::ostream& WriteUnknown(std::ostream& os, unsigned long long value);

// Reads one white-space separated word and returns the index of the name it equals
// exactly (case matters); sets failbit and returns nothing otherwise.
std::optional<std::size_t> ReadName(std::istream& is, std::size_t count, const char* const* names);

template <typename E>
using Underlying = typename std::conditional_t<std::is_enum_v<E>, std::underlying_type<E>, std::type_identity<E>>::type;

} // namespace detail

// Writes the name of `value` from a table of `count` names. The value is compared as
// unsigned with the count, so a negative value is reported as unknown instead of
// indexing before the table. A null entry in the table sets failbit.
template <typename E>
std::ostream& StreamOut(std::ostream& os, std::size_t count, const char* const* names, E value) {
    static_assert(std::is_enum_v<E> || std::is_integral_v<E>, "StreamOut needs an enumeration");
    using U = detail::Underlying<E>;
    const auto raw = static_cast<U>(value);
    const auto index = static_cast<std::make_unsigned_t<U>>(raw);
    if (names != nullptr && index < count) {
        const char* name = names[index];
        if (name == nullptr) {
            os.setstate(std::ios_base::failbit);
            return os;
        }
        return os << name;
    }
    if constexpr (std::is_signed_v<U>) {
        return detail::WriteUnknown(os, static_cast<long long>(raw));
    } else {
        return detail::WriteUnknown(os, static_cast<unsigned long long>(raw));
    }
}

template <typename E, std::size_t N>
std::ostream& StreamOut(std::ostream& os, const char* const (&names)[N], E value) {
    return StreamOut(os, N, names, value);
}

// Reads a name written by StreamOut; on a word that names no enumerator (or no word at
// all) the stream fails and `value` keeps what it held.
template <typename E>
std::istream& StreamIn(std::istream& is, std::size_t count, const char* const* names, E& value) {
    static_assert(std::is_enum_v<E>, "StreamIn needs an enumeration");
    if (const auto index = detail::ReadName(is, count, names)) {
        value = static_cast<E>(*index);
    }
    return is;
}

template <typename E, std::size_t N>
std::istream& StreamIn(std::istream& is, const char* const (&names)[N], E& value) {
    return StreamIn(is, N, names, value);
}

} // namespace qx::sys::enumeration
