/*
 * Keeps a container of owned options that is found by name: the elements sit in MultiOption's
 * child list, and a std::map indexes them by name. Because the map's emplace does not replace, the
 * first element of a name stays indexed. Changes to the list go through append, eraseAt, loadFrom
 * or the copy operations, and each keeps the index pointing into this map's own list. Loading
 * builds the new list and index apart and swaps them in. Saving rewrites the sub-store from
 * scratch in index order.
 */
#include "core/sys/libutils/options/MapImpl.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/options/ContainerSupport.h"

namespace qx::sys::option {

MapImpl::MapImpl(const std::string& name, const std::string& description) : MultiOption(name, description) {}

MapImpl::MapImpl(const MapImpl& other) : MultiOption(other)
{
    // The base copy gives this map its own element list; the index is then rebuilt by position so
    // it points into that list, not at other's elements.
    indexLike(other);
}

MapImpl& MapImpl::operator=(const MapImpl& other)
{
    if (this != &other) {
        MultiOption::operator=(other);
        indexLike(other);
    }
    return *this;
}

MapImpl::~MapImpl() = default;

Option& MapImpl::add(const std::string& name)
{
    // Returns the element just appended. When an earlier element of its name is indexed, this is
    // not the one find returns.
    append(createElement(name));
    return *getChildren().back();
}

void MapImpl::add(const Option& option)
{
    append(option.clone());
}

void MapImpl::erase(std::size_t position)
{
    const std::size_t size = getChildren().size();
    // Example: erase(0) on an empty map, or erase(size()), is a no-op and raises no assertion.
    if (position == size) {
        return;
    }
    QX_ASSERT(position < size);
    if (position < size) {
        eraseAt(position);
    }
}

void MapImpl::erase(const std::string& name)
{
    const auto& elements = getChildren();
    const auto found = detail::findByName(elements, name);
    if (found != elements.end()) {
        eraseAt(static_cast<std::size_t>(found - elements.begin()));
    }
}

Option* MapImpl::find(const std::string& name)
{
    // The const lookup does the work; the const_cast only gives back the constness this object
    // already has.
    return const_cast<Option*>(std::as_const(*this).find(name));
}

const Option* MapImpl::find(const std::string& name) const
{
    // Only indexed elements are found; a later element of an indexed name is reachable only
    // through the list.
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

Option& MapImpl::operator[](const std::string& name)
{
    return const_cast<Option&>(std::as_const(*this)[name]);
}

const Option& MapImpl::operator[](const std::string& name) const
{
    const Option* element = find(name);
    if (element == nullptr) {
        QX_ASSERT_CALL("find(name)", qxassert::operandText(element), std::string());
        throw std::out_of_range("No element \"" + name + "\" in the option map \"" + getName() + "\"");
    }
    return *element;
}

void MapImpl::loadFrom(const DataStore& store, const std::string& name)
{
    // create is false, so a missing sub-store leaves the elements and index as they are.
    const DataStore* sub = store.getSub(name, false);
    if (sub == nullptr) {
        return;
    }
    // If creating or loading an element throws, nothing of this map has changed yet.
    OptionList loaded = detail::loadElements(*this, *sub);
    Index loadedIndex = indexOf(loaded);
    // After the swaps the old elements sit in `loaded` and are destroyed on return, once the index
    // no longer points at them.
    getChildren().swap(loaded);
    index.swap(loadedIndex);
}

void MapImpl::saveTo(DataStore& store, const std::string& name) const
{
    // Removing the old sub-store first means an element erased from the map leaves nothing behind
    // in the store.
    DataStore* sub = detail::freshSubStore(store, name);
    if (sub == nullptr) {
        return;
    }
    for (const auto& entry : index) {
        entry.second->save(*sub);
    }
}

void MapImpl::clear(DataStore& store) const
{
    // Uses the map's own name, whatever name saveTo was given.
    store.remove(getName());
}

MapImpl::Index MapImpl::indexOf(const OptionList& elements)
{
    Index built;
    for (const auto& element : elements) {
        // emplace keeps the first entry: list {a, b, a'} indexes a to the first a and b to b.
        built.emplace(element->getName(), element.get());
    }
    return built;
}

void MapImpl::indexLike(const MapImpl& other)
{
    // By position: the clones stand where their originals stand, and an element
    // that the index leaves out (a later one of a name) stays left out.
    const OptionList& theirs = other.getChildren();
    Index copied;
    // Each indexed element is looked up by address in other's list, and the element at the same
    // position here is indexed. Example: x at other's position 2 indexes this map's element 2.
    for (const auto& [name, element] : other.index) {
        const auto found = std::find_if(theirs.begin(), theirs.end(),
                                        [wanted = element](const auto& candidate) { return candidate.get() == wanted; });
        if (found != theirs.end()) {
            copied.emplace(name, getChildren()[static_cast<std::size_t>(found - theirs.begin())].get());
        }
    }
    index.swap(copied);
}

void MapImpl::append(std::unique_ptr<Option> element)
{
    Option& added = *element;
    getChildren().push_back(std::move(element));
    // When the name is already indexed, emplace keeps the old entry, and the new element stays
    // reachable only through the list.
    index.emplace(added.getName(), &added);
}

void MapImpl::eraseAt(std::size_t position)
{
    const Option* doomed = getChildren()[position].get();
    // The name is copied before the element is deleted below.
    const std::string name = doomed->getName();
    // By address: an element renamed since it was indexed still sits under its old name.
    std::erase_if(index, [doomed](const auto& entry) { return entry.second == doomed; });
    eraseAndDelete(getChildren(), position);
    // A later element of that name was kept out of the index by this one; left
    // out it could be neither found nor saved.
    const auto next = detail::findByName(getChildren(), name);
    // Example: list {a1, b, a2}; erasing a1 leaves a indexed to a2.
    if (next != getChildren().end()) {
        index.emplace(name, next->get());
    }
}

} // namespace qx::sys::option
