#include "core/sys/libutils/options/Quoting.h"

#include <stdexcept>

namespace qx::sys::option {

namespace {

constexpr char QUOTE = '"';

// A value still open: it begins with a quote that it does not close. A lone
// quote both opens and closes.
bool isOpenQuotation(const std::string& value)
{
    return !value.empty() && value.front() == QUOTE && value.back() != QUOTE;
}

} // namespace

std::string parseOptionWithQuotationMarks(std::int32_t& count, const char* const* tokens)
{
    std::string value = tokens[1];
    if (value.empty()) {
        throw std::invalid_argument("Invalid empty string passed");
    }
    std::int32_t index = 2;
    while (index < count && isOpenQuotation(value)) {
        value += ' ';
        value += tokens[index];
        ++index;
    }
    count = index;
    return value;
}

std::string trimQuotationMarks(std::string text)
{
    // Two characters at least: a lone quote is not enclosed by a pair, and
    // trimming it as if it were would remove a character that is not there.
    if (text.size() >= 2 && text.front() == QUOTE && text.back() == QUOTE) {
        text.pop_back();
        text.erase(0, 1);
    }
    return text;
}

} // namespace qx::sys::option
