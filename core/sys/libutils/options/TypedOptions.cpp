/*
 * Implements each single-value option kind on a shared pattern. setOption reads a value token and
 * reports through count how many tokens it used (0 when it could not take one). loadFrom
 * overwrites the value only when the store reports a source other than NONE. saveTo hands the
 * store the value's text with the current source, so the store decides what to keep. The helpers
 * at the top are shared: text options use takeQuotedValue and quotedWhenBlank, Int uses
 * parseIntAutoBase, and every toCommandLine but Flag's uses commandLineOf.
 */
#include "core/sys/libutils/options/TypedOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/MessageException.h"
#include "core/sys/libutils/StringUtils.h"
#include "core/sys/libutils/options/Quoting.h"

namespace qx::sys::option {

namespace {

// Message id that getFiles passes to FileException together with the path.
constexpr std::uint32_t MSG_NOT_A_DIRECTORY = 14;

// Every option but Flag needs its own token and a value token.
constexpr std::int32_t VALUE_TOKENS = 2;

// Builds a single command-line fragment, e.g. name "size" and text "12" give "-size 12". No
// quoting happens here, so callers pass toString, which already quotes text values containing
// blanks.
std::string commandLineOf(const std::string& name, const std::string& text)
{
    return "-" + name + " " + text;
}

// C's automatic base; a number outside the 32-bit range counts as none.
std::int32_t parseIntAutoBase(const char* text)
{
    // strtoll sets errno only on overflow, so it is cleared first; otherwise an earlier ERANGE
    // would turn every number into 0.
    errno = 0;
    // No end pointer is kept, so trailing text is ignored: "12abc" gives 12, "0x1F" gives 31,
    // "010" gives 8, and text with no digits gives 0.
    const long long number = std::strtoll(text, nullptr, 0);
    // long long holds at least 64 bits, so a value like 3000000000 parses without ERANGE and is
    // caught by the range test instead.
    if (errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(number);
}

// Text options: the value token, joined over a quotation and without its quotes.
// Throws (for an empty value) before anything changes.
bool takeQuotedValue(std::int32_t& count, const char* const* tokens, std::string& value)
{
    // Fewer than two tokens means no value followed the option name; count 0 tells the caller
    // nothing was taken, and the value stays as it was.
    if (count < VALUE_TOKENS) {
        count = 0;
        return false;
    }
    // On success count is not set here but passed on to parseOptionWithQuotationMarks; value is
    // assigned only after both calls return.
    value = trimQuotationMarks(parseOptionWithQuotationMarks(count, tokens));
    return true;
}

std::string quotedWhenBlank(const std::string& value)
{
    // Only a space triggers quoting, e.g. C:\My Dir becomes "C:\My Dir". A value with tabs, or one
    // already holding quotes, is returned as is.
    return value.find(' ') == std::string::npos ? value : "\"" + value + "\"";
}

} // namespace

// --- String ----------------------------------------------------------------

String::String(const std::string& name, const std::string& initial, const std::string& description,
               const std::string& arguments)
    : SingleOption(name, description, arguments), value(initial)
{
}

std::unique_ptr<Option> String::clone() const
{
    return std::make_unique<String>(*this);
}

void String::setOption(std::int32_t& count, const char* const* tokens)
{
    // The source becomes COMMAND_LINE only when a value was taken; when the value token is
    // missing, both value and source stay as they were.
    if (takeQuotedValue(count, tokens, value)) {
        setSource(Source::COMMAND_LINE);
    }
}

std::string String::toString() const
{
    return quotedWhenBlank(value);
}

std::string String::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void String::loadFrom(const DataStore& store, const std::string& name)
{
    // Not const, unlike the other kinds, so the text can be moved into value instead of copied.
    auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        value = std::move(text);
        setSource(source);
    }
}

void String::saveTo(DataStore& store, const std::string& name) const
{
    // The raw value is stored, without the quotes that toString may add.
    store.setSourcedValue(name, value, getSource());
}

void String::clear(DataStore& store) const
{
    // Removes by the option's own name, not by a name passed in the way loadFrom and saveTo take
    // one, so an option saved under another name is not removed here.
    store.remove(getName());
}

void String::setValue(const char* text)
{
    // A null pointer becomes the empty string; constructing std::string from null is undefined.
    setValue(std::string(text != nullptr ? text : ""));
}

void String::setValue(const std::string& text)
{
    value = text;
    setSource(Source::CODE);
}

void String::setValue(const wchar_t* text)
{
    // Null is treated as empty here too; the wide text is narrowed before it becomes the value.
    setValue(ToNarrowString(text != nullptr ? text : L""));
}

void String::setValue(const qx::sys::String& text)
{
    setValue(ToNarrowString(text));
}

// --- Double ----------------------------------------------------------------

Double::Double(const std::string& name, double initial, const std::string& description,
               const std::string& arguments)
    : SingleOption(name, description, arguments), value(initial)
{
}

std::unique_ptr<Option> Double::clone() const
{
    return std::make_unique<Double>(*this);
}

void Double::setOption(std::int32_t& count, const char* const* tokens)
{
    if (count < VALUE_TOKENS) {
        count = 0;
        return;
    }
    // Whatever StringToDouble makes of the token becomes the value, and the source becomes
    // COMMAND_LINE in every case.
    value = StringToDouble(tokens[1]);
    setSource(Source::COMMAND_LINE);
    // Exactly the name token and the value token are taken.
    count = VALUE_TOKENS;
}

std::string Double::toString() const
{
    return DoubleToString(value);
}

std::string Double::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void Double::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        value = StringToDouble(text);
        setSource(source);
    }
}

void Double::saveTo(DataStore& store, const std::string& name) const
{
    // The stored text is the one toString shows; loadFrom reads it back through StringToDouble.
    store.setSourcedValue(name, DoubleToString(value), getSource());
}

void Double::clear(DataStore& store) const
{
    store.remove(getName());
}

void Double::setValue(double number)
{
    value = number;
    setSource(Source::CODE);
}

// --- Int -------------------------------------------------------------------

Int::Int(const std::string& name, std::int32_t initial, const std::string& description,
         const std::string& arguments)
    : SingleOption(name, description, arguments), value(initial)
{
}

std::unique_ptr<Option> Int::clone() const
{
    return std::make_unique<Int>(*this);
}

void Int::setOption(std::int32_t& count, const char* const* tokens)
{
    if (count < VALUE_TOKENS) {
        count = 0;
        return;
    }
    // Unlike loadFrom, which uses StringToInt, the command line accepts hexadecimal and octal:
    // "0x10" gives 16 and "010" gives 8.
    value = parseIntAutoBase(tokens[1]);
    setSource(Source::COMMAND_LINE);
    count = VALUE_TOKENS;
}

std::string Int::toString() const
{
    return IntToString(value);
}

std::string Int::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void Int::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        value = StringToInt(text);
        setSource(source);
    }
}

void Int::saveTo(DataStore& store, const std::string& name) const
{
    store.setSourcedValue(name, IntToString(value), getSource());
}

void Int::clear(DataStore& store) const
{
    store.remove(getName());
}

void Int::setValue(std::int32_t number)
{
    value = number;
    setSource(Source::CODE);
}

void Int::setValue(const std::string& text)
{
    // c_str gives parseIntAutoBase a terminated text; an empty string gives 0.
    setValue(parseIntAutoBase(text.c_str()));
}

// --- Bool ------------------------------------------------------------------

Bool::Bool(const std::string& name, bool initial, const std::string& description)
    : SingleOption(name, description, std::string()), value(initial)
{
}

std::unique_ptr<Option> Bool::clone() const
{
    return std::make_unique<Bool>(*this);
}

void Bool::setOption(std::int32_t& count, const char* const* tokens)
{
    if (count < VALUE_TOKENS) {
        count = 0;
        return;
    }
    // The token is read with Flag's rules, so "yes", "True" and "1" give true, while "no", "false"
    // and "0" give false.
    value = Flag::stringToFlag(tokens[1]);
    setSource(Source::COMMAND_LINE);
    count = VALUE_TOKENS;
}

std::string Bool::toString() const
{
    return value ? "true" : "false";
}

std::string Bool::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void Bool::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        // A stored text is read by StringToBool, whereas a command-line token goes through
        // Flag::stringToFlag.
        value = StringToBool(text);
        setSource(source);
    }
}

void Bool::saveTo(DataStore& store, const std::string& name) const
{
    store.setSourcedValue(name, BoolToString(value), getSource());
}

void Bool::clear(DataStore& store) const
{
    store.remove(getName());
}

void Bool::setValue(bool flag)
{
    value = flag;
    setSource(Source::CODE);
}

// --- Flag ------------------------------------------------------------------

Flag::Flag(const std::string& name, const std::string& description) : SingleOption(name, description, std::string())
{
}

std::unique_ptr<Option> Flag::clone() const
{
    return std::make_unique<Flag>(*this);
}

void Flag::setOption(std::int32_t& count, const char* const* /*tokens*/)
{
    // Naming the flag is enough: no value token is read, and only its own token is taken.
    value = true;
    setSource(Source::COMMAND_LINE);
    count = 1;
}

std::string Flag::toString() const
{
    return value ? "flag" : "";
}

std::string Flag::toCommandLine() const
{
    return value ? "-" + getName() : "";
}

void Flag::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        // A stored "0" or "no" clears a flag that is set.
        value = stringToFlag(text.c_str());
        setSource(source);
    }
}

void Flag::saveTo(DataStore& store, const std::string& name) const
{
    store.setSourcedValue(name, flagToString(value), getSource());
}

void Flag::clear(DataStore& store) const
{
    store.remove(getName());
}

void Flag::setValue(bool flag)
{
    value = flag;
    setSource(Source::CODE);
}

bool Flag::stringToFlag(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    // Only the first character is checked, so "Yesterday" and "typo" both count as true.
    switch (text[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    default:
        // The cast keeps the low 32 bits of the number, so "2" and "-1" give true, and "no", "0"
        // and "" give false. With a 64-bit long, "4294967296" has zero low bits and also gives
        // false.
        return static_cast<std::uint32_t>(std::strtol(text, nullptr, 10)) != 0;
    }
}

const std::string& Flag::flagToString(bool flag)
{
    // Function-local statics let the function return a reference that stays valid after the call.
    static const std::string yes = "yes";
    static const std::string no = "no";
    return flag ? yes : no;
}

// --- Directory -------------------------------------------------------------

Directory::Directory(const std::string& name, const std::string& initial, const std::string& description,
                     const std::string& arguments)
    : SingleOption(name, description, arguments), value(initial)
{
}

std::unique_ptr<Option> Directory::clone() const
{
    return std::make_unique<Directory>(*this);
}

void Directory::setOption(std::int32_t& count, const char* const* tokens)
{
    // The same token rules as String: the source changes only when a value was taken.
    if (takeQuotedValue(count, tokens, value)) {
        setSource(Source::COMMAND_LINE);
    }
}

std::string Directory::toString() const
{
    return quotedWhenBlank(value);
}

std::string Directory::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void Directory::loadFrom(const DataStore& store, const std::string& name)
{
    auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        value = std::move(text);
        setSource(source);
    }
}

void Directory::saveTo(DataStore& store, const std::string& name) const
{
    store.setSourcedValue(name, value, getSource());
}

void Directory::clear(DataStore& store) const
{
    store.remove(getName());
}

void Directory::setValue(const std::string& path)
{
    value = path;
    setSource(Source::CODE);
}

std::vector<std::string> Directory::getFiles(const std::string& pattern) const
{
    // The path is checked before listing; the exception carries it as wide text.
    if (!file::isDirectory(value)) {
        throw FileException(MSG_NOT_A_DIRECTORY, ToWideString(value));
    }
    return file::readDirectory(value, pattern);
}

// --- Point -----------------------------------------------------------------

Point::Point(const std::string& name, const Value& initial, const std::string& description)
    : SingleOption(name, description, "X,Y"), value(initial)
{
}

std::unique_ptr<Option> Point::clone() const
{
    return std::make_unique<Point>(*this);
}

void Point::setOption(std::int32_t& count, const char* const* tokens)
{
    // A token that does not read as a point is refused like a missing one: count becomes 0, and
    // the value, the set flag and the source stay unchanged.
    if (count < VALUE_TOKENS || !parsePoint(tokens[1], value)) {
        count = 0;
        return;
    }
    // The set flag separates a point given on the command line or by the program from the initial
    // one, which toString shows as empty.
    set = true;
    setSource(Source::COMMAND_LINE);
    count = VALUE_TOKENS;
}

std::string Point::toString() const
{
    return set ? formatPoint(value) : std::string();
}

std::string Point::toCommandLine() const
{
    return commandLineOf(getName(), toString());
}

void Point::loadFrom(const DataStore& store, const std::string& name)
{
    const auto [source, text] = store.getSourcedValue(name);
    if (source != Source::NONE) {
        // The set flag follows each load: a stored "5,6" sets it, and a stored "abc" clears it,
        // while the source still becomes the store's.
        set = parsePoint(text.c_str(), value);
        setSource(source);
    }
}

void Point::saveTo(DataStore& store, const std::string& name) const
{
    // Saves toString, so a point that was never set is stored as an empty text.
    store.setSourcedValue(name, toString(), getSource());
}

void Point::clear(DataStore& store) const
{
    store.remove(getName());
}

void Point::setValue(const Value& point)
{
    value = point;
    set = true;
    setSource(Source::CODE);
}

bool parsePoint(const char* text, Point::Value& point)
{
    if (text == nullptr) {
        return false;
    }
    // The numbers go into locals, so point changes only after a complete match.
    int x = 0;
    int y = 0;
    char trailing = 0;
    // The third conversion must find nothing: "10,20x" is no point.
    if (std::sscanf(text, " %d , %d %c", &x, &y, &trailing) != 2) {
        return false;
    }
    point = Point::Value{x, y};
    return true;
}

std::string formatPoint(const Point::Value& point)
{
    // No blanks are written, so "3,-4" reads back through parsePoint as the same point.
    return IntToString(point.x) + "," + IntToString(point.y);
}

} // namespace qx::sys::option
