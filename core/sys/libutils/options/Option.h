#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/sys/libutils/options/DataStore.h"

namespace qx::sys::option {

// Every configurable value of a program: name, description, the argument text of
// its help line, a hidden flag, a value and the source of that value. The order
// of the operations is the slot order every option class keeps.
class Option
{
public:
    virtual ~Option();
    [[nodiscard]] virtual std::unique_ptr<Option> clone() const = 0;
    // On entry `count` is the number of tokens from the option's own token (tokens[0])
    // onward; on return it is the number of tokens taken, its own included, or 0 when
    // the option was not set.
    virtual void setOption(std::int32_t& count, const char* const* tokens) = 0;
    [[nodiscard]] virtual std::string getName() const = 0;
    [[nodiscard]] virtual std::string getDesc() const = 0;
    [[nodiscard]] virtual std::string getArgs() const = 0;
    [[nodiscard]] virtual bool isHidden() const = 0;
    [[nodiscard]] virtual Source::Enum getSource() const = 0;
    virtual void setName(const std::string& name) = 0;
    // There is no way back: a hidden option stays hidden.
    virtual void hide() = 0;
    [[nodiscard]] virtual std::string toString() const = 0;
    [[nodiscard]] virtual std::string toCommandLine() const = 0;
    virtual void load(const DataStore& store) = 0;
    virtual void loadFrom(const DataStore& store, const std::string& name) = 0;
    virtual void save(DataStore& store) const = 0;
    virtual void saveTo(DataStore& store, const std::string& name) const = 0;
    virtual void clear(DataStore& store) const = 0;
    // The help line(s); the caller writes any indentation first.
    virtual void print(std::ostream& os, std::int32_t indent, std::int32_t width) const = 0;
    // The width the help line needs before its description.
    [[nodiscard]] virtual std::int32_t findFormattingWidth() const = 0;

protected:
    Option() = default;
    Option(const Option&) = default;
    Option& operator=(const Option&) = default;
};

} // namespace qx::sys::option
