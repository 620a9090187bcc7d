#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx::sys::option {

// Where an option's current value came from.
namespace Source {
enum Enum : std::int32_t
{
    NONE = 0,          // a store does not hold the name
    DEFAULT = 1,       // the value the option was made with
    LOCAL_MACHINE = 2, // the machine-wide layer of a store
    CURRENT_USER = 3,  // the user layer of a store
    COMMAND_LINE = 4,  // setOption
    CODE = 5,          // a setValue of the program
};
} // namespace Source

using NameList = std::vector<std::string>;
using SourcedValue = std::pair<Source::Enum, std::string>;
using RawSourcedValue = std::pair<Source::Enum, std::vector<std::uint8_t>>;

// A hierarchical store of named text values and named sub-stores that options
// load from and save to. The store decides by a value's source whether it writes.
class DataStore
{
public:
    // The sub-store stays owned by this store. Null when it is missing and
    // create is false; made when it is missing and create is true.
    [[nodiscard]] virtual DataStore* getSub(const std::string& name, bool create) const = 0;
    virtual ~DataStore();
    // Reads the underlying data again.
    virtual void reload() const = 0;
    // Both append; the list is not emptied first.
    virtual void getValueNames(NameList& names) const = 0;
    virtual void getSubNames(NameList& names) const = 0;
    // Source::NONE with an empty value for a name the store does not hold.
    [[nodiscard]] virtual SourcedValue getSourcedValue(const std::string& name) const = 0;
    [[nodiscard]] virtual RawSourcedValue getRawSourcedValue(const std::string& name) const = 0;
    virtual void setSourcedValue(const std::string& name, const std::string& value, Source::Enum source) = 0;
    // Deletes the value and the sub-store of that name.
    virtual void remove(const std::string& name) = 0;

protected:
    DataStore() = default;
    DataStore(const DataStore&) = default;
    DataStore& operator=(const DataStore&) = default;
};

} // namespace qx::sys::option
