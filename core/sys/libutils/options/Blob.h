#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/options/BaseOption.h"

namespace qx::sys::option {

// An option whose value is a list of bytes. Its text form, on the command line
// and in a store, is counted lower-case hexadecimal: the number of bytes, then
// each byte, separated by single blanks ("3 a ff 1"; no bytes give "0").
class Blob : public SingleOption
{
public:
    using Bytes = std::vector<std::uint8_t>;

    // The initial bytes are read from `value` as parseString reads them.
    Blob(const std::string& name, const std::string& value, const std::string& description,
         const std::string& arguments);

    // Made anew from the text form: the clone has the same bytes but the source
    // DEFAULT and is not hidden.
    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    // Takes the count token and one token per byte. Values missing at the end of
    // the tokens read as 0 bytes without taking tokens; a token holding several
    // values counts once. The source becomes COMMAND_LINE whenever there is a
    // value token, even if it gives no bytes.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(const Bytes& bytes);
    // Read as parseString reads it.
    void setValue(const std::string& text);
    [[nodiscard]] Bytes getValue() const { return value; }

    // Replaces the bytes by those of the text form, read leniently: an unreadable
    // count gives no bytes; an unreadable or missing value gives 0, and so does
    // every value after it. A count far beyond the values present is not honoured
    // past MAX_PADDING bytes.
    void parseString(const std::string& text);
    // `tokens` are the `count` tokens after the option's own. Replaces the bytes
    // by those the tokens spell and returns the tokens taken, the option's own
    // included; never more than count + 1. A count below 1 is an assertion
    // failure and changes nothing.
    [[nodiscard]] std::int32_t parseCmdLineArg(std::int32_t count, const char* const* tokens);

    // The most bytes that missing values are padded up to: a count read from a
    // command line or a store must not make the option claim memory that its
    // text does not back.
    static constexpr std::size_t MAX_PADDING = 0x10000;

private:
    Bytes value;
};

} // namespace qx::sys::option
