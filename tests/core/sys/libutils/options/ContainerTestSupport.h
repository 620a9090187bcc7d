/*
 * Shared helpers for the option container tests. IntContainer completes CollectionImpl or MapImpl
 * with Int elements, and NoSubStore is a store that never gives a sub-store. codeInt builds an Int
 * whose value was set by the program. failedAssertion runs an action with assertions turned into
 * exceptions and returns the failure text.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/options/CollectionImpl.h"
#include "core/sys/libutils/options/MapImpl.h"
#include "core/sys/libutils/options/TypedOptions.h"
#include "tests/core/sys/libutils/options/MemoryDataStore.h"

// The smallest concrete list and map: elements are Int options, found among a
// sub-store's values.
namespace qx::test {

template <class Container>
class IntContainer : public Container
{
public:
    using Int = qx::sys::option::Int;
    using Option = qx::sys::option::Option;

    explicit IntContainer(const std::string& name) : Container(name, "ints") {}

    // Every value name in the store becomes one element name.
    void getElementNames(const qx::sys::option::DataStore& store, qx::sys::option::NameList& names) const override
    {
        store.getValueNames(names);
    }
    [[nodiscard]] std::unique_ptr<Option> createElement(const std::string& name) const override
    {
        // New elements start at -1, with an empty description and argument text.
        return std::make_unique<Int>(name, -1, "", "");
    }
    [[nodiscard]] std::unique_ptr<Option> clone() const override { return std::make_unique<IntContainer>(*this); }
    // Takes no tokens and leaves the count untouched.
    void setOption(std::int32_t&, const char* const*) override {}
    // A map's text is the concrete class's; the list's base gives one.
    [[nodiscard]] std::string toString() const override
    {
        if constexpr (std::is_same_v<Container, qx::sys::option::CollectionImpl>) {
            return Container::toString();
        } else {
            return {};
        }
    }
    [[nodiscard]] std::string toCommandLine() const override { return {}; }

    [[nodiscard]] std::size_t size() const { return this->getChildren().size(); }
    // The reference dynamic_cast throws std::bad_cast if the child is not an Int.
    [[nodiscard]] Int& at(std::size_t i) const { return dynamic_cast<Int&>(*this->getChildren().at(i)); }
};

using IntList = IntContainer<qx::sys::option::CollectionImpl>;
using IntMap = IntContainer<qx::sys::option::MapImpl>;

// A store that gives no sub-store.
class NoSubStore : public MemoryDataStore
{
public:
    [[nodiscard]] DataStore* getSub(const std::string&, bool) const override { return nullptr; }
};

inline qx::sys::option::Int codeInt(const std::string& name, std::int32_t value)
{
    qx::sys::option::Int option(name, 0, "", "");
    // The value is set after construction rather than passed to the constructor, which gives the
    // CODE source that the save and load tests expect.
    option.setValue(value);
    return option;
}

// The text of the assertion that the action fails, or "no assertion".
inline std::string failedAssertion(const std::function<void()>& action)
{
    // The guard makes failed assertions throw std::logic_error only while it lives; outside it,
    // the default handlers let the call return.
    const qx::sys::test::QxAssertsAsExceptions guard;
    try {
        action();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no assertion";
}

} // namespace qx::test
