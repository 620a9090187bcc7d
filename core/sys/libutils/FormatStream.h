#pragma once

#include <cstddef>
#include <locale>
#include <sstream>
#include <vector>

#include "core/sys/libutils/String.h"

namespace qx::sys {

// Fills the numbered placeholders "%1" to "%9" of a template with the values
// streamed in, one parameter per value whose text is not empty. "%%" gives '%',
// "%0" and placeholders without a parameter give nothing, any other escape is
// copied. Formatting state (base, fill) carries over from one value to the
// next, so manipulators streamed alone add no parameter.
template <class StringT, class CharT>
class TFormatStream {
public:
    explicit TFormatStream(StringT const& templateText) : pattern(templateText) {
        std::size_t placeholders = 0;
        for (CharT c : pattern) {
            placeholders += c == CharT('%') ? 1 : 0;
        }
        parameters.reserve(placeholders);
    }

    template <class T>
    TFormatStream& operator<<(T const& value) {
        stream << value;
        afterInsertion();
        return *this;
    }

    TFormatStream& operator<<(std::basic_ostream<CharT>& (*manipulator)(std::basic_ostream<CharT>&)) {
        stream << manipulator;
        afterInsertion();
        return *this;
    }

    void afterInsertion() {
        StringT text = stream.str();
        if (!text.empty()) {
            parameters.push_back(std::move(text));
            stream.str(StringT());
        }
    }

    // Renders the text and consumes the parameters: a second conversion gives
    // the template with its placeholders dropped.
    operator StringT() {
        StringT result;
        result.reserve(renderedCapacity());
        const std::size_t size = pattern.size();
        for (std::size_t i = 0; i < size; ++i) {
            const CharT c = pattern[i];
            if (c != CharT('%') || i + 1 == size) {
                result += c;
                continue;
            }
            appendEscape(result, pattern[++i]);
        }
        parameters.clear();
        return result;
    }

private:
    std::size_t renderedCapacity() const {
        std::size_t capacity = pattern.size();
        for (StringT const& parameter : parameters) {
            capacity += parameter.size();
        }
        return capacity;
    }

    void appendEscape(StringT& result, CharT next) const {
        if (next == CharT('%')) {
            result += next;
        } else if (std::isdigit(next, std::locale::classic())) {
            const auto number = static_cast<std::size_t>(next - CharT('0'));
            if (number != 0 && number <= parameters.size()) {
                result += parameters[number - 1];
            }
        } else {
            result += CharT('%');
            result += next;
        }
    }

    std::basic_stringstream<CharT> stream;
    StringT pattern;
    std::vector<StringT> parameters;
};

using FormatStream = TFormatStream<String, wchar_t>;

} // namespace qx::sys
