/*
 * Implements what every option shares: its name, description and argument text, loading and saving
 * under its own name, and one help line per option. Load and save pass the option's name to the
 * virtual loadFrom and saveTo that each concrete option gives. MultiOption adds an owned, ordered
 * list of children. It clones that list whenever the option is copied. It routes load and save
 * into a sub-store of its name, where each child then uses its own name.
 */
#include "core/sys/libutils/options/BaseOption.h"

#include <iomanip>
#include <utility>

#include "core/sys/libutils/Assert.h"

namespace qx::sys::option {

namespace {

std::string helpText(const std::string& name, const std::string& arguments)
{
    // For name "v" and arguments "<n>" this gives "-v <n> ", 7 characters; empty arguments leave
    // two blanks after the name.
    return "-" + name + " " + arguments + " ";
}

} // namespace

BaseOption::BaseOption(std::string optionName, std::string optionDescription, std::string argumentText)
    : name(std::move(optionName)), description(std::move(optionDescription)), arguments(std::move(argumentText))
{
}

void BaseOption::load(const DataStore& store)
{
    // Passing the name here is what lets a MultiOption hand a sub-store to each child, which then
    // finds its entry by its own name.
    loadFrom(store, getName());
}

void BaseOption::save(DataStore& store) const
{
    saveTo(store, getName());
}

void BaseOption::print(std::ostream& os, std::int32_t /*indent*/, std::int32_t width) const
{
    const std::string text = helpText(name, arguments);
    const auto textLength = static_cast<std::int32_t>(text.size());
    const auto descriptionLength = static_cast<std::int32_t>(description.size());
    // Example: width 10, a 7-character text and a 5-character description give setw(9), so 4 fill
    // characters join the description. A text longer than width + 1 gets no padding at all.
    os << text << std::setw(width + 1 - textLength + descriptionLength) << description << '\n' << std::flush;
}

std::int32_t BaseOption::findFormattingWidth() const
{
    // This length is the same text print writes, so a caller can take the largest of these as the
    // width.
    return static_cast<std::int32_t>(helpText(name, arguments).size());
}

MultiOption::MultiOption(std::string optionName, std::string optionDescription)
    : BaseOption(std::move(optionName), std::move(optionDescription), std::string())
{
}

MultiOption::MultiOption(const MultiOption& other) : BaseOption(other)
{
    // The base copy takes the plain fields; the children are unique pointers, so they are copied
    // by cloning each one.
    copyOptions(other.children, children);
}

MultiOption& MultiOption::operator=(const MultiOption& other)
{
    if (this != &other) {
        copyOptions(other.children, children);
    }
    return *this;
}

MultiOption::~MultiOption() = default;

void MultiOption::loadFrom(const DataStore& store, const std::string& name)
{
    const DataStore* sub = store.getSub(name, false);
    if (sub == nullptr) {
        return;
    }
    for (const auto& child : children) {
        child->load(*sub);
    }
}

void MultiOption::saveTo(DataStore& store, const std::string& name) const
{
    // Passing true makes the sub-store when it is missing; a null result still saves nothing.
    DataStore* sub = store.getSub(name, true);
    if (sub == nullptr) {
        return;
    }
    for (const auto& child : children) {
        child->save(*sub);
    }
}

void MultiOption::clearOptions(OptionList& options)
{
    options.clear();
}

void MultiOption::copyOptions(const OptionList& source, OptionList& target)
{
    OptionList copies;
    copies.reserve(source.size());
    for (const auto& option : source) {
        copies.push_back(option->clone());
    }
    // The old options go only after every clone exists: source and target may share options.
    target.swap(copies);
}

void MultiOption::eraseAndDelete(OptionList& options, std::size_t position)
{
    QX_ASSERT(position < options.size());
    if (position < options.size()) {
        // Erasing the unique pointer also destroys the option it held.
        options.erase(options.begin() + static_cast<std::ptrdiff_t>(position));
    }
}

} // namespace qx::sys::option
