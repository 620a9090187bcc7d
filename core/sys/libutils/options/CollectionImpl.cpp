/*
 * Implements a list of like options held as owned children. Elements come from createElement or
 * from cloning a given option. They leave by index or by first matching name. Loading replaces the
 * whole list with what the sub-store holds. Saving empties the sub-store and rewrites it with each
 * element keyed by its position, not by its own name.
 */
#include "core/sys/libutils/options/CollectionImpl.h"

#include "core/sys/libutils/options/ContainerSupport.h"

namespace qx::sys::option {

CollectionImpl::CollectionImpl(const std::string& name, const std::string& description)
    : MultiOption(name, description)
{
}

Option& CollectionImpl::add()
{
    // The element's own name does not matter for storage, since saveTo names it by its index.
    getChildren().push_back(createElement(std::string()));
    return *getChildren().back();
}

void CollectionImpl::add(const Option& option)
{
    getChildren().push_back(option.clone());
}

void CollectionImpl::erase(std::size_t index)
{
    eraseAndDelete(getChildren(), index);
}

void CollectionImpl::erase(const std::string& name)
{
    auto& elements = getChildren();
    const auto found = detail::findByName(elements, name);
    if (found != elements.end()) {
        elements.erase(found);
    }
}

void CollectionImpl::loadFrom(const DataStore& store, const std::string& name)
{
    const DataStore* sub = store.getSub(name, false);
    if (sub == nullptr) {
        return;
    }
    // The new list is built first; the old elements are destroyed when `loaded` leaves scope after
    // the swap.
    OptionList loaded = detail::loadElements(*this, *sub);
    getChildren().swap(loaded);
}

void CollectionImpl::saveTo(DataStore& store, const std::string& name) const
{
    // Starting empty means a list that shrank from 5 to 3 elements leaves no stale entries "3" and
    // "4".
    DataStore* sub = detail::freshSubStore(store, name);
    if (sub == nullptr) {
        return;
    }
    const auto& elements = getChildren();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // saveTo is called directly rather than save so that the entry name is the index.
        elements[i]->saveTo(*sub, std::to_string(i));
    }
}

void CollectionImpl::clear(DataStore& store) const
{
    store.remove(getName());
}

std::string CollectionImpl::toString() const
{
    return detail::joinTexts(getChildren(), &Option::toString);
}

} // namespace qx::sys::option
