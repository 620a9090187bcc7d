#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/sys/libutils/options/Option.h"

namespace qx::sys::option {

// The fields every option has. The children implement clone, setOption,
// toString, toCommandLine, loadFrom, saveTo and clear.
class BaseOption : public Option
{
public:
    [[nodiscard]] std::string getName() const override { return name; }
    [[nodiscard]] std::string getDesc() const override { return description; }
    [[nodiscard]] std::string getArgs() const override { return arguments; }
    [[nodiscard]] bool isHidden() const override { return hidden; }
    [[nodiscard]] Source::Enum getSource() const override { return source; }
    void setName(const std::string& newName) override { name = newName; }
    void hide() override { hidden = true; }
    void load(const DataStore& store) override;
    void save(DataStore& store) const override;
    // "-" name " " arguments " ", then the description starting at column width + 1
    // (padded with the stream's fill and adjustment), a newline and a flush.
    void print(std::ostream& os, std::int32_t indent, std::int32_t width) const override;
    // The length of "-" name " " arguments " ".
    [[nodiscard]] std::int32_t findFormattingWidth() const override;

protected:
    BaseOption(std::string optionName, std::string optionDescription, std::string argumentText);
    BaseOption(const BaseOption&) = default;
    BaseOption& operator=(const BaseOption&) = default;

    void setSource(Source::Enum newSource) { source = newSource; }

private:
    std::string name;
    std::string description;
    std::string arguments;
    bool hidden = false;
    Source::Enum source = Source::DEFAULT;
};

// Base of the options that hold one value.
class SingleOption : public BaseOption
{
protected:
    using BaseOption::BaseOption;
};

using OptionList = std::vector<std::unique_ptr<Option>>;

// An option that owns an ordered list of child options and loads and saves them
// in a sub-store of its own name.
class MultiOption : public BaseOption
{
public:
    MultiOption(const MultiOption& other);
    // Replaces the children by clones of the other's; name, description, argument
    // text, hidden flag and source stay this option's own.
    MultiOption& operator=(const MultiOption& other);
    ~MultiOption() override;

    // Every child loads its own name from the sub-store `name`; nothing changes
    // when the store has no such sub-store.
    void loadFrom(const DataStore& store, const std::string& name) override;
    // Every child saves into the sub-store `name`, made when missing.
    void saveTo(DataStore& store, const std::string& name) const override;

protected:
    MultiOption(std::string optionName, std::string optionDescription);

    [[nodiscard]] OptionList& getChildren() { return children; }
    [[nodiscard]] const OptionList& getChildren() const { return children; }

    static void clearOptions(OptionList& options);
    // The target ends with clones of the source's options, in order.
    static void copyOptions(const OptionList& source, OptionList& target);
    // A position outside the list is an assertion failure and changes nothing.
    static void eraseAndDelete(OptionList& options, std::size_t position);

private:
    OptionList children;
};

} // namespace qx::sys::option
