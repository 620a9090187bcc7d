#pragma once

#include <string>
#include <utility>

#include "core/sys/libutils/options/BaseOption.h"

// What the option containers share: finding a child by name, joining their
// texts, and how list and map elements are rebuilt from a store and where they
// are saved.
namespace qx::sys::option::detail {

// The text of every option in order, each followed by one blank; an empty text
// adds nothing, so a non-empty result ends with a blank.
[[nodiscard]] std::string joinTexts(const OptionList& options, std::string (Option::*text)() const);

// The first option of that name in list order, or the end of the list.
[[nodiscard]] OptionList::const_iterator findByName(const OptionList& options, const std::string& name);

// Deletes what the store held under `name` and returns the sub-store made anew.
// A store that gives none is an assertion failure; the result is then null and
// nothing must be saved.
[[nodiscard]] DataStore* freshSubStore(DataStore& store, const std::string& name);

// One element per name that the container finds in the sub-store, each made by
// the container and loaded from that sub-store, in the order the names came.
// Built apart from the container's own elements, so a failure part-way leaves
// those untouched.
template <class Container>
[[nodiscard]] OptionList loadElements(const Container& container, const DataStore& sub)
{
    NameList names;
    container.getElementNames(sub, names);
    OptionList elements;
    elements.reserve(names.size());
    for (const std::string& name : names) {
        std::unique_ptr<Option> element = container.createElement(name);
        element->load(sub);
        elements.push_back(std::move(element));
    }
    return elements;
}

} // namespace qx::sys::option::detail
