/*
 * Parses a program's command line and prints its usage listing for a set of registered options
 * that the group does not own. The const char** parseArgs walks the tokens, offers each "-name"
 * token to the options of that name, and shifts the tokens taken out of the array. The other
 * overloads run that parser on a working copy, narrowed for wide tokens. They then compact the
 * caller's own array to the tokens left, pairing them with their original positions. Load, save,
 * clear, print and width calls go to every registered option in registration order. AliasOption
 * forwards value operations to its target, and OptionInGroup<Flag> registers a flag when it is
 * made.
 */
#include "core/sys/libutils/options/GroupOption.h"

#include <algorithm>
#include <cstdio>
#include <list>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/MessageException.h"
#include "core/sys/libutils/StringUtils.h"
#include "core/sys/libutils/Version.h"

namespace qx::sys {

namespace {

// The message number of the exception thrown once parsing has met any unknown argument.
constexpr std::uint32_t MSG_UNKNOWN_ARGUMENT = 12;
// Descriptions of the usage listing start at most at this column.
constexpr std::int32_t MAX_HELP_WIDTH = 30;

// Reading token[1] stays within the string because token[0] is '-' and so not the terminator; a
// null token or a lone "-" names no option.
bool namesOption(const char* token)
{
    return token != nullptr && token[0] == '-' && token[1] != '\0';
}

// For each token that the parser left, the position it had before: the parser
// only removes tokens and keeps the order, so one walk over the originals pairs
// them up by identity.
template <typename Char>
std::vector<std::size_t> originalPositions(const std::vector<const Char*>& before, const Char* const* after,
                                           std::int32_t count)
{
    std::vector<std::size_t> positions;
    std::size_t k = 0;
    for (std::int32_t p = 0; p < count; ++p) {
        // Example: before {a, b, c, d}, after {a, c}, count 2: p 0 matches a at k 0 and pushes 0;
        // p 1 skips b and matches c at k 2, giving {0, 2}. Because k always moves past a match, a
        // pointer that occurs twice is paired in order.
        while (k < before.size() && before[k] != after[p]) {
            ++k;
        }
        positions.push_back(k);
        ++k;
    }
    return positions;
}

// Moves the remaining tokens to the front of the caller's array. Positions only
// grow, so reading position[p] >= p never meets an entry already overwritten.
template <typename Token>
void compactTokens(Token* tokens, const std::vector<std::size_t>& positions)
{
    // Example: positions {0, 2} copy tokens[0] onto itself and tokens[2] into tokens[1]; entries
    // past positions.size() are left as they were.
    for (std::size_t p = 0; p < positions.size(); ++p) {
        tokens[p] = tokens[positions[p]];
    }
}

// Runs `parse` on a working copy of the tokens, then hands the original positions
// of the tokens left to `settle`, also when the parser throws, so that the
// caller's count and array agree in every case.
template <typename Char, typename Parse, typename Settle>
void parseWorkingCopy(std::int32_t& count, const std::vector<const Char*>& original, Parse parse, Settle settle)
{
    // The parser shifts entries of the array it gets, so it works on this copy while `original`
    // keeps the positions that originalPositions needs.
    std::vector<const Char*> working = original;
    // Captures by reference, so it reads the count and the working array as the parser left them,
    // even part-way through.
    const auto finish = [&] { settle(originalPositions(original, working.data(), count)); };
    try {
        parse(count, working.data());
    } catch (...) {
        // Settling before the rethrow compacts the caller's array to the tokens still left when
        // the option threw.
        finish();
        throw;
    }
    finish();
}

} // namespace

GroupOption::GroupOption(const std::string& name, const Copyright& closing, const std::string& description,
                         const std::string& usageArgumentText)
    : MultiOption(name, description), usageArguments(usageArgumentText), closingLine(closing.getText())
{
}

GroupOption::~GroupOption() = default;

void GroupOption::add(option::Option& option)
{
    // Linear check against every option registered so far; registration order is kept and is the
    // order of parsing, saving and printing.
    for (const option::Option* existing : registered) {
        QX_ASSERT_NE(option.getName(), existing->getName());
    }
    registered.push_back(&option);
}

std::unique_ptr<option::Option> GroupOption::clone() const
{
    throw InternalError("option::GroupOption should never be cloned", 0);
}

void GroupOption::setOption(std::int32_t& /*count*/, const char* const* /*tokens*/)
{
}

std::string GroupOption::toString() const
{
    return toCommandLine();
}

std::string GroupOption::toCommandLine() const
{
    std::string text;
    // Example: parts "-a 1", "" and "-b" give "-a 1 -b ".
    for (const option::Option* option : registered) {
        const std::string part = option->toCommandLine();
        if (!part.empty()) {
            text += part + " ";
        }
    }
    return text;
}

void GroupOption::loadFrom(const option::DataStore& store, const std::string& /*name*/)
{
    // Each option loads under its own name from the same store the group was given.
    for (option::Option* option : registered) {
        option->load(store);
    }
}

void GroupOption::saveTo(option::DataStore& store, const std::string& /*name*/) const
{
    for (const option::Option* option : registered) {
        option->save(store);
    }
}

void GroupOption::clear(option::DataStore& store) const
{
    for (const option::Option* option : registered) {
        option->clear(store);
    }
}

void GroupOption::print(std::ostream& os, std::int32_t indent, std::int32_t width) const
{
    // Two blanks per indent level; a negative indent gives none. Each visible option gets the same
    // indentation, and the same indent and width are passed on.
    const std::string indentation(static_cast<std::size_t>(std::max(0, 2 * indent)), ' ');
    os << '\n' << std::flush;
    os << indentation << getName() << '\n' << std::flush;
    for (const option::Option* option : registered) {
        if (!option->isHidden()) {
            os << indentation;
            option->print(os, indent, width);
        }
    }
}

std::int32_t GroupOption::findFormattingWidth() const
{
    std::int32_t width = 0;
    for (const option::Option* option : registered) {
        // Hidden options count here, unlike in visibleFormattingWidth.
        width = std::max(width, option->findFormattingWidth());
    }
    return width;
}

std::int32_t GroupOption::visibleFormattingWidth() const
{
    std::int32_t width = 0;
    for (const option::Option* option : registered) {
        if (!option->isHidden()) {
            width = std::max(width, option->findFormattingWidth());
        }
    }
    // Example: a widest visible option of 12 gives 12, 29 gives 29, and 30 or more gives the cap
    // of 30.
    return width > MAX_HELP_WIDTH - 1 ? MAX_HELP_WIDTH : width;
}

std::ostream& GroupOption::listArgs(std::ostream& os) const
{
    // The title is the group's description, then " v" and the version number.
    os << getDesc() << " v" << DotDecimalVersionNumber << std::endl << std::endl;
    os << "Usage: " << std::endl;
    os << getName() << " " << usageArguments << std::endl << std::endl;
    os << "Options:" << std::endl << std::endl;
    print(os, 0, visibleFormattingWidth());
    os << closingLine << std::endl;
    return os;
}

std::int32_t GroupOption::offerToOptions(const std::string& name, std::int32_t remaining,
                                         const char* const* tokens)
{
    // Stops at the first option that leaves a positive count. Because `remaining` is passed by
    // reference, an option that sets it to 0 hands 0 to any later option of that name.
    for (option::Option* option : registered) {
        if (option->getName() != name) {
            continue;
        }
        // A later option of the same name gets the count the previous one left.
        option->setOption(remaining, tokens);
        if (remaining > 0) {
            return remaining;
        }
    }
    return 0;
}

void GroupOption::parseArgs(std::int32_t& count, const char** tokens)
{
    // With fewer than two tokens there is only the program name, or nothing, to look at.
    if (count < 2) {
        return;
    }
    bool unknown = false;
    // Token 0 is the program name.
    std::int32_t i = 1;
    while (i < count) {
        // Tokens that name no option stay, and i moves past them. After a removal i stays, because
        // the next token has been shifted into position i.
        if (!namesOption(tokens[i])) {
            ++i;
            continue;
        }
        const std::string name(tokens[i] + 1);
        const std::int32_t remaining = count - i;
        // tokens + i makes the option's own token its tokens[0], as setOption expects.
        std::int32_t taken = offerToOptions(name, remaining, tokens + i);
        // For an unknown name only the "-name" token is removed, so the tokens after it are
        // examined on their own.
        if (taken <= 0) {
            std::printf("Unknown argument: -%s\n", name.c_str());
            unknown = true;
            taken = 1;
        }
        // An option cannot take tokens that are not there.
        taken = std::min(taken, remaining);
        // Example: count 5, i 1, taken 2: tokens[3] and tokens[4] move to positions 1 and 2, and
        // count becomes 3.
        std::copy(tokens + i + taken, tokens + count, tokens + i);
        count -= taken;
    }
    // The throw comes only after the walk, so every unknown name is reported and every known
    // option has been set.
    if (unknown) {
        throw MessageException(MSG_UNKNOWN_ARGUMENT);
    }
}

void GroupOption::parseArgs(std::int32_t& count, char** tokens)
{
    // The pointers are copied as const char* for the main parser, and compaction then writes the
    // caller's own char* entries back in order.
    if (count < 1) {
        return;
    }
    parseWorkingCopy<char>(
        count, {tokens, tokens + count}, [this](std::int32_t& n, const char** t) { parseArgs(n, t); },
        [tokens](const std::vector<std::size_t>& positions) { compactTokens(tokens, positions); });
}

void GroupOption::parseArgs(std::int32_t& count, const wchar_t** tokens)
{
    if (count < 1) {
        return;
    }
    std::vector<std::string> texts;
    std::vector<const char*> narrow;
    // Reserving count strings keeps push_back from reallocating, which would move the strings and
    // leave the c_str pointers in `narrow` dangling.
    texts.reserve(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) {
        texts.push_back(ToNarrowString(tokens[k]));
        narrow.push_back(texts.back().c_str());
    }
    parseWorkingCopy<char>(
        count, narrow, [this](std::int32_t& n, const char** t) { parseArgs(n, t); },
        [&](const std::vector<std::size_t>& positions) {
            // Each position left must name a caller token whose narrowed form is the text that was
            // parsed.
            for (const std::size_t k : positions) {
                QX_ASSERT(k < texts.size() && ToNarrowString(tokens[k]) == texts[k]);
            }
            // Positions found on the narrowed copy are used directly on the caller's wide array,
            // since narrowing keeps one entry per token.
            compactTokens(tokens, positions);
        });
}

void GroupOption::parseArgs(std::int32_t& count, wchar_t** tokens)
{
    if (count < 1) {
        return;
    }
    // The parse step here calls the const wchar_t** overload, which narrows; settling then
    // compacts the caller's wchar_t* entries.
    parseWorkingCopy<wchar_t>(
        count, {tokens, tokens + count}, [this](std::int32_t& n, const wchar_t** t) { parseArgs(n, t); },
        [tokens](const std::vector<std::size_t>& positions) { compactTokens(tokens, positions); });
}

void GroupOption::parseArgs(const std::string& commandLine)
{
    // The leading word fills token 0, which parseArgs never examines. The std::list keeps each
    // piece in place, so the c_str pointers stay valid while parsing.
    const std::list<std::string> pieces = split("programName " + commandLine, " ");
    std::vector<const char*> tokens;
    for (const std::string& piece : pieces) {
        tokens.push_back(piece.c_str());
    }
    // The count and tokens left after parsing are local and dropped on return.
    auto count = static_cast<std::int32_t>(tokens.size());
    parseArgs(count, tokens.data());
}

// --- AliasOption -----------------------------------------------------------

AliasOption::AliasOption(GroupOption& group, const std::string& aliasName, option::Option* aliasTarget)
    : BaseOption(aliasName, "(alias for -" + aliasTarget->getName() + ")", std::string()), target(aliasTarget)
{
    // aliasTarget is dereferenced above for the help text, so it must not be null. The alias
    // registers under its own name, and the group rejects duplicates.
    group.add(*this);
}

std::unique_ptr<option::Option> AliasOption::clone() const
{
    throw InternalError("option::AliasOption should never be cloned", 0);
}

void AliasOption::setOption(std::int32_t& count, const char* const* tokens)
{
    // The tokens are passed unchanged, so the target sees the alias's token as its tokens[0] and
    // takes the same count it would under its own name.
    target->setOption(count, tokens);
}

std::string AliasOption::toString() const
{
    return target->toString();
}

std::string AliasOption::toCommandLine() const
{
    // Built from the target's toString rather than its command line, so the text names the alias:
    // alias "v" with target text "3" gives "-v 3".
    return "-" + getName() + " " + target->toString();
}

void AliasOption::loadFrom(const option::DataStore& store, const std::string& name)
{
    target->loadFrom(store, name);
}

void AliasOption::saveTo(option::DataStore& store, const std::string& name) const
{
    target->saveTo(store, name);
}

void AliasOption::clear(option::DataStore& store) const
{
    target->clear(store);
}

// --- OptionInGroup ---------------------------------------------------------

OptionInGroup<option::Flag>::OptionInGroup(GroupOption& group, const char* name) : Flag(name, std::string())
{
    // A flag with an empty description, registered under `name` at construction.
    group.add(*this);
}

} // namespace qx::sys
