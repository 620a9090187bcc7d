#include "core/sys/libutils/options/Blob.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

#include "core/sys/libutils/Assert.h"

namespace qx::sys::option {

namespace {

// Every use but the program's own needs the option's token and the count token.
constexpr std::int32_t VALUE_TOKENS = 2;

// One white-space separated word of the text form and the token it came from.
struct Word
{
    std::string_view text;
    std::size_t token;
};

struct Reading
{
    Blob::Bytes bytes;
    // The words read, the count and an unreadable word included.
    std::size_t wordsUsed = 0;
};

void splitWords(std::string_view text, std::size_t token, std::vector<Word>& words)
{
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto at = text.begin();
    while (true) {
        const auto start = std::find_if_not(at, text.end(), isBlank);
        if (start == text.end()) {
            return;
        }
        at = std::find_if(start, text.end(), isBlank);
        words.push_back({std::string_view(&*start, static_cast<std::size_t>(at - start)), token});
    }
}

// The whole word as one hexadecimal number that fits T ("0x" allowed).
template <typename T>
bool readHex(std::string_view word, T& number)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, number, 16);
    return error == std::errc() && stop == end;
}

Reading readBytes(const std::vector<Word>& words)
{
    Reading reading;
    std::uint64_t count = 0;
    if (words.empty()) {
        return reading;
    }
    reading.wordsUsed = 1;
    if (!readHex(words[0].text, count)) {
        return reading;
    }
    // Once a value is unreadable, the rest are 0 and no further word is read.
    while (reading.bytes.size() < count && reading.wordsUsed < words.size()) {
        std::uint32_t number = 0;
        const bool readable = readHex(words[reading.wordsUsed].text, number);
        ++reading.wordsUsed;
        if (!readable) {
            break;
        }
        reading.bytes.push_back(static_cast<std::uint8_t>(number & 0xFFu));
    }
    // Values the text holds are all kept; only the zeros for missing ones are bounded.
    const std::uint64_t padded = std::max<std::uint64_t>(reading.bytes.size(), Blob::MAX_PADDING);
    reading.bytes.resize(static_cast<std::size_t>(std::min(count, padded)));
    return reading;
}

std::string hexText(std::uint64_t number)
{
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return std::string(digits.data(), result.ptr);
}

} // namespace

Blob::Blob(const std::string& name, const std::string& initial, const std::string& description,
           const std::string& arguments)
    : SingleOption(name, description, arguments)
{
    parseString(initial);
}

std::unique_ptr<Option> Blob::clone() const
{
    return std::make_unique<Blob>(getName(), toString(), getDesc(), getArgs());
}

void Blob::setOption(std::int32_t& count, const char* const* tokens)
{
    if (count < VALUE_TOKENS) {
        count = 0;
        return;
    }
    setSource(Source::COMMAND_LINE);
    count = parseCmdLineArg(count - 1, tokens + 1);
}

std::string Blob::toString() const
{
    std::string text = hexText(value.size());
    for (const std::uint8_t byte : value) {
        text += " " + hexText(byte);
    }
    return text;
}

std::string Blob::toCommandLine() const
{
    return "-" + getName() + " " + toString();
}

void Blob::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        parseString(text);
        setSource(source);
    }
}

void Blob::saveTo(DataStore& store, const std::string& name) const
{
    store.setSourcedValue(name, toString(), getSource());
}

void Blob::clear(DataStore& store) const
{
    store.remove(getName());
}

void Blob::setValue(const Bytes& bytes)
{
    value = bytes;
    setSource(Source::CODE);
}

void Blob::setValue(const std::string& text)
{
    parseString(text);
    setSource(Source::CODE);
}

void Blob::parseString(const std::string& text)
{
    std::vector<Word> words;
    splitWords(text, 0, words);
    value = readBytes(words).bytes;
}

std::int32_t Blob::parseCmdLineArg(std::int32_t count, const char* const* tokens)
{
    QX_ASSERT(count >= 1);
    if (count < 1) {
        return 0;
    }
    std::vector<Word> words;
    for (std::int32_t i = 0; i < count; ++i) {
        splitWords(tokens[i] != nullptr ? tokens[i] : "", static_cast<std::size_t>(i), words);
    }
    Reading reading = readBytes(words);
    value = std::move(reading.bytes);
    // The count token is taken even when it is blank; a value missing from the
    // tokens takes none, and a token holding several values is taken once.
    const std::size_t tokensUsed = reading.wordsUsed == 0 ? 1 : words[reading.wordsUsed - 1].token + 1;
    const std::int64_t taken = 1 + static_cast<std::int64_t>(tokensUsed);
    QX_ASSERT(taken <= std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min<std::int64_t>(taken, std::numeric_limits<std::int32_t>::max()));
}

} // namespace qx::sys::option
