/*
 * Implements a named group of different options that owns clones of what it is given. Children are
 * found by name, first match winning. Command-line text, help output and formatting width are
 * built from the children in order. Clearing removes each child's entries inside the group's
 * sub-store before removing the sub-store itself. A copy clones every child.
 */
#include "core/sys/libutils/options/Composite.h"

#include <algorithm>
#include <utility>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/options/ContainerSupport.h"

namespace qx::sys::option {

namespace {

std::string indentation(std::int32_t indent)
{
    // A negative level counts as 0; level 2 gives 4 blanks.
    return std::string(static_cast<std::size_t>(std::max(0, indent)) * 2, ' ');
}

} // namespace

Composite::Composite(const std::string& name, const std::string& description) : MultiOption(name, description)
{
}

Composite& Composite::add(const Option& option)
{
    getChildren().push_back(option.clone());
    return *this;
}

Option& Composite::addAndGet(const Option& option)
{
    // A duplicate name triggers the assertion, but the clone is still appended below; getOption
    // would then keep finding the earlier child.
    const Option* existing = getOption(option.getName());
    if (existing != nullptr) {
        QX_ASSERT_CALL("getOption(option.getName()) == 0", qxassert::operandText(existing) + " == 0",
                       std::string());
    }
    getChildren().push_back(option.clone());
    return *getChildren().back();
}

Option* Composite::getOption(const std::string& name)
{
    // Both overloads share one lookup; the const is dropped again because this object is non-const
    // here.
    return const_cast<Option*>(std::as_const(*this).getOption(name));
}

const Option* Composite::getOption(const std::string& name) const
{
    const auto found = detail::findByName(getChildren(), name);
    return found == getChildren().end() ? nullptr : found->get();
}

std::unique_ptr<Option> Composite::clone() const
{
    // The MultiOption copy constructor clones each child, so the copy shares no options with this
    // one.
    return std::make_unique<Composite>(*this);
}

void Composite::setOption(std::int32_t& /*count*/, const char* const* /*tokens*/)
{
}

std::string Composite::toString() const
{
    return toCommandLine();
}

std::string Composite::toCommandLine() const
{
    return detail::joinTexts(getChildren(), &Option::toCommandLine);
}

void Composite::clear(DataStore& store) const
{
    // The children go first so their own entries are cleared even if the removal below throws.
    if (DataStore* sub = store.getSub(getName(), false); sub != nullptr) {
        for (const auto& child : getChildren()) {
            child->clear(*sub);
        }
    }
    try {
        store.remove(getName());
    } catch (const PersistException&) {
        // The children's entries are gone already; a node the settings file cannot
        // drop leaves an empty sub-store, which loads as nothing.
    }
}

void Composite::print(std::ostream& os, std::int32_t indent, std::int32_t width) const
{
    const std::string blanks = indentation(indent);
    os << '\n' << std::flush;
    os << blanks << getName() << '\n' << std::flush;
    for (const auto& child : getChildren()) {
        // Indentation comes from these blanks, since a plain option's print ignores its indent
        // argument.
        os << blanks;
        child->print(os, indent + 1, width);
    }
}

std::int32_t Composite::findFormattingWidth() const
{
    std::int32_t width = 0;
    for (const auto& child : getChildren()) {
        // Each child's width is compared, so nested groups contribute their widest option.
        width = std::max(width, child->findFormattingWidth());
    }
    return width;
}

} // namespace qx::sys::option
