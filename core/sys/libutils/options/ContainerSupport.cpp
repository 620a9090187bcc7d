/*
 * Helpers shared by the list and group options: joining one text from each member, finding a
 * member by name, and giving a sub-store emptied of earlier entries.
 */
#include "core/sys/libutils/options/ContainerSupport.h"

#include <algorithm>

#include "core/sys/libutils/Assert.h"

namespace qx::sys::option::detail {

std::string joinTexts(const OptionList& options, std::string (Option::*text)() const)
{
    std::string joined;
    for (const auto& option : options) {
        // The member pointer is called on each option, so virtual overrides of that text method
        // apply.
        const std::string part = ((*option).*text)();
        if (!part.empty()) {
            joined += part + " ";
        }
    }
    return joined;
}

OptionList::const_iterator findByName(const OptionList& options, const std::string& name)
{
    // The first option with that name wins; end() when none has it.
    return std::find_if(options.begin(), options.end(),
                        [&name](const auto& option) { return option->getName() == name; });
}

DataStore* freshSubStore(DataStore& store, const std::string& name)
{
    // Removing first makes the returned sub-store empty; a null result reaches the caller once the
    // assertion returns.
    store.remove(name);
    DataStore* sub = store.getSub(name, true);
    if (sub == nullptr) {
        QX_ASSERT_CALL("sub != 0", qxassert::operandText(sub) + " != 0", std::string());
    }
    return sub;
}

} // namespace qx::sys::option::detail
