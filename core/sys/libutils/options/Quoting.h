#pragma once

#include <cstdint>
#include <string>

namespace qx::sys::option {

// The value of a text option: tokens[1], joined (with single blanks) with the
// following tokens while it opens a double quote that it does not close. Sets
// `count` (at least 2 on entry) to the tokens taken: the option's own token, the
// value token and every joined token. An empty value token throws
// std::invalid_argument "Invalid empty string passed".
[[nodiscard]] std::string parseOptionWithQuotationMarks(std::int32_t& count, const char* const* tokens);

// The text without its enclosing pair of double quotes; a text that is not
// enclosed by two of them (a lone double quote included) comes back unchanged.
[[nodiscard]] std::string trimQuotationMarks(std::string text);

} // namespace qx::sys::option
