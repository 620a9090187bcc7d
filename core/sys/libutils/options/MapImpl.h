#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "core/sys/libutils/options/BaseOption.h"

namespace qx::sys::option {

// The base of a set of like options found by name, stored in the sub-store of
// its name, each element under its own name. Besides the owned elements it keeps
// an index by name (byte-wise ascending) in which the first element of a name
// wins. The concrete map class decides the element type (createElement) and which
// entries of a sub-store are elements (getElementNames), and gives clone,
// setOption, toString and toCommandLine.
class MapImpl : public MultiOption
{
public:
    // The copy's index points at the copy's own elements.
    MapImpl(const MapImpl& other);
    MapImpl& operator=(const MapImpl& other);
    ~MapImpl() override;

    // The names of the elements held in the store.
    virtual void getElementNames(const DataStore& store, NameList& names) const = 0;
    // A new element of the map's type with that name, owned by the caller.
    [[nodiscard]] virtual std::unique_ptr<Option> createElement(const std::string& name) const = 0;

    // Appends an element made by createElement and indexes it unless an element
    // of its name is indexed already; the map keeps it.
    Option& add(const std::string& name);
    // Appends and indexes a clone of the option by the same rule.
    void add(const Option& option);
    // An index equal to the number of elements does nothing; one beyond it is an
    // assertion failure and removes nothing.
    void erase(std::size_t index);
    // Removes the first element of that name in list order; nothing happens when
    // none has it.
    void erase(const std::string& name);

    // The indexed element of that name, or null.
    [[nodiscard]] Option* find(const std::string& name);
    [[nodiscard]] const Option* find(const std::string& name) const;
    // The indexed element of that name. A name that is not indexed is an
    // assertion failure, and std::out_of_range when the assertion returns.
    [[nodiscard]] Option& operator[](const std::string& name);
    [[nodiscard]] const Option& operator[](const std::string& name) const;

    // Replaces the elements and the index by those found in the sub-store
    // `name`; nothing changes when the store has no such sub-store.
    void loadFrom(const DataStore& store, const std::string& name) override;
    // Empties the sub-store `name` and saves every indexed element there under
    // its own name, in name order. An element kept out of the index by an earlier
    // one of its name is not saved.
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

protected:
    MapImpl(const std::string& name, const std::string& description);

private:
    using Index = std::map<std::string, Option*>;

    [[nodiscard]] static Index indexOf(const OptionList& elements);
    void indexLike(const MapImpl& other);
    void append(std::unique_ptr<Option> element);
    void eraseAt(std::size_t position);

    Index index;
};

} // namespace qx::sys::option
