#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/sys/libutils/options/BaseOption.h"

namespace qx::sys::option {

// A named group of different options, kept under one sub-store of its name. It
// owns clones of the options it is given.
class Composite : public MultiOption
{
public:
    Composite(const std::string& name, const std::string& description);

    // Adds a clone of the option as the last child.
    Composite& add(const Option& option);
    // Adds a clone and returns it. A child of the same name must not exist yet:
    // one that does is an assertion failure, and the clone is added all the same
    // when the assertion returns.
    Option& addAndGet(const Option& option);

    // The first child of that name, or null.
    [[nodiscard]] Option* getOption(const std::string& name);
    [[nodiscard]] const Option* getOption(const std::string& name) const;
    // The first child of that name as a T; null also when that child is no T.
    template <class T>
    [[nodiscard]] T* getOption(const std::string& name)
    {
        return dynamic_cast<T*>(getOption(name));
    }
    template <class T>
    [[nodiscard]] const T* getOption(const std::string& name) const
    {
        return dynamic_cast<const T*>(getOption(name));
    }

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    // Does nothing and leaves the count unchanged.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    // Every child's command-line text followed by a blank (empty texts add nothing).
    [[nodiscard]] std::string toCommandLine() const override;
    // Clears every child in the sub-store, then removes the sub-store itself; a
    // PersistException from that removal is ignored.
    void clear(DataStore& store) const override;
    // An empty line, the name indented by two blanks per level, then every child
    // (hidden ones included) one level deeper.
    void print(std::ostream& os, std::int32_t indent, std::int32_t width) const override;
    // The largest width of the children, hidden ones included; 0 without children.
    [[nodiscard]] std::int32_t findFormattingWidth() const override;
};

} // namespace qx::sys::option
