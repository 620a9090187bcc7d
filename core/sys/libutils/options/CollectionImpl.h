#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/sys/libutils/options/BaseOption.h"

namespace qx::sys::option {

// The base of a list of like options, stored in the sub-store of its name under
// the entries "0", "1", "2" and so on. The concrete list class decides the
// element type (createElement) and which entries of a sub-store are elements
// (getElementNames), and gives clone, setOption and toCommandLine.
class CollectionImpl : public MultiOption
{
public:
    // The names of the elements held in the store.
    virtual void getElementNames(const DataStore& store, NameList& names) const = 0;
    // A new element of the list's type with that name, owned by the caller.
    [[nodiscard]] virtual std::unique_ptr<Option> createElement(const std::string& name) const = 0;

    // Appends an element made by createElement with an empty name; the list keeps it.
    Option& add();
    // Appends a clone of the option.
    void add(const Option& option);
    // An index beyond the last element is an assertion failure and removes nothing.
    void erase(std::size_t index);
    // Removes the first element of that name; nothing happens when none has it.
    void erase(const std::string& name);

    // Replaces the elements by those found in the sub-store `name`; nothing
    // changes when the store has no such sub-store.
    void loadFrom(const DataStore& store, const std::string& name) override;
    // Empties the sub-store `name` and saves element i under the name i.
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;
    // Every element's text followed by a blank (empty texts add nothing).
    [[nodiscard]] std::string toString() const override;

protected:
    CollectionImpl(const std::string& name, const std::string& description);
};

} // namespace qx::sys::option
