#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/sys/libutils/options/BaseOption.h"
#include "core/sys/libutils/options/TypedOptions.h"

namespace qx::sys {

// The program's legal notice, printed last in its usage listing.
class Copyright
{
public:
    explicit Copyright(std::string notice) : text(std::move(notice)) {}
    [[nodiscard]] const std::string& getText() const { return text; }

private:
    std::string text;
};

// The options of a program's command line. The group does not own them: they
// register themselves (OptionInGroup, AliasOption) or are added by the program,
// and must outlive the group's use of them.
class GroupOption : public option::MultiOption
{
public:
    // name: the program name of the usage listing; description: its title;
    // usageArguments: what follows the name on the usage line.
    GroupOption(const std::string& name, const Copyright& closingLine, const std::string& description,
                const std::string& usageArguments);
    GroupOption(const GroupOption&) = delete;
    GroupOption& operator=(const GroupOption&) = delete;
    ~GroupOption() override;

    // A second option of the same name is an assertion failure (and is
    // registered all the same when the assertion returns).
    void add(option::Option& option);

    // Throws InternalError: a group is never copied.
    [[nodiscard]] std::unique_ptr<option::Option> clone() const override;
    // Does nothing and leaves the count unchanged.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    // Every registered option's command-line text followed by a blank (empty texts add nothing).
    [[nodiscard]] std::string toCommandLine() const override;
    // Every registered option loads (saves, clears) its own name directly in the
    // store; the group's name is not used.
    void loadFrom(const option::DataStore& store, const std::string& name) override;
    void saveTo(option::DataStore& store, const std::string& name) const override;
    void clear(option::DataStore& store) const override;
    // An empty line, the group's name, then one help line per visible option.
    void print(std::ostream& os, std::int32_t indent, std::int32_t width) const override;
    // The largest width of the registered options, hidden ones included.
    [[nodiscard]] std::int32_t findFormattingWidth() const override;

    // Title, usage line, "Options:", the help lines (descriptions aligned after the
    // widest visible option, at most at column 31) and the closing line.
    std::ostream& listArgs(std::ostream& os) const;

    // Token 0 is the program name and never examined. A token "-name" is offered
    // to the options of that exact name in registration order until one takes
    // tokens; one that none takes is reported on standard output as
    // "Unknown argument: -name" and removed. Tokens without a leading '-' and a
    // lone "-" stay. On return the array holds the program name and the tokens no
    // option took, and count is their number. After the last token, when any was
    // unknown, MessageException (message 12) is thrown. An option's own exception
    // (an empty text value) passes through. Whenever parsing ends, by return or by
    // exception, count and array agree: the first count entries are the program
    // name and the tokens still left.
    void parseArgs(std::int32_t& count, const char** tokens);
    void parseArgs(std::int32_t& count, char** tokens);
    // Wide tokens are matched in their narrowed form (ASCII kept, else '?').
    void parseArgs(std::int32_t& count, const wchar_t** tokens);
    void parseArgs(std::int32_t& count, wchar_t** tokens);
    // The arguments of one command line, split at blanks; the remaining tokens are dropped.
    void parseArgs(const std::string& commandLine);

private:
    // The tokens the first option that takes any took; 0 when none did.
    [[nodiscard]] std::int32_t offerToOptions(const std::string& name, std::int32_t remaining,
                                              const char* const* tokens);
    [[nodiscard]] std::int32_t visibleFormattingWidth() const;

    std::string usageArguments;
    std::vector<option::Option*> registered;
    std::string closingLine;
};

// A second name for an option: naming it on the command line sets the target.
// It registers itself with the group.
class AliasOption : public option::BaseOption
{
public:
    AliasOption(GroupOption& group, const std::string& aliasName, option::Option* target);

    // Throws InternalError: an alias is never copied.
    [[nodiscard]] std::unique_ptr<option::Option> clone() const override;
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    // "-" alias name " " and the target's text.
    [[nodiscard]] std::string toCommandLine() const override;
    // load and save (BaseOption's) pass the alias name: the target's value is read
    // and written under the alias name.
    void loadFrom(const option::DataStore& store, const std::string& name) override;
    void saveTo(option::DataStore& store, const std::string& name) const override;
    void clear(option::DataStore& store) const override;

private:
    option::Option* target;
};

template <class T>
class OptionInGroup;

// A flag that registers itself with its group when made (and stays registered).
template <>
class OptionInGroup<option::Flag> : public option::Flag
{
public:
    OptionInGroup(GroupOption& group, const char* name);
};

} // namespace qx::sys
