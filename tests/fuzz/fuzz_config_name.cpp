// The configuration name a device reports from its flash, and the selection of the
// configuration to program from it. A selected configuration is one the tool carries and
// fits the reported name: the same prefix, the same first number, a second number at
// most 500 below the reported one.

#include "app/affected.h"
#include "app/affectedPrivate.h"
#include "app/list.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using qx::app::detail::ConfigKey;
using qx::app::detail::parseConfigKey;

constexpr std::uint32_t SECOND_WINDOW = 500;

qx::fuzz::MainRoad selectedRoad("a configuration selected for a reported name");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(data, data + size);
    const std::string unified = qx::app::unifyString(name);
    qx::fuzz::Check(unified.size() == name.size(), "normalising changed the name's length");
    const ConfigKey key = parseConfigKey(unified);
    const std::string best = qx::app::getBestConfig(unified);
    const std::string text = qx::app::getConfig(name);
    if (best.empty()) {
        qx::fuzz::Check(text.empty(), "a configuration text without a selected configuration");
        return 0;
    }
    qx::fuzz::Check(!key.prefix.empty(), "a configuration selected for a name without a key");
    qx::fuzz::Check(qx::app::configList.count(best) == 1, "selected a configuration the tool does not carry");
    qx::fuzz::Check(text == qx::app::configList.at(best), "configuration text of another configuration");
    const ConfigKey chosen = parseConfigKey(best);
    qx::fuzz::Check(best.starts_with(key.prefix) && chosen.first == key.first && chosen.second <= key.second &&
                        key.second - chosen.second <= SECOND_WINDOW,
                    "selected " + best + " for " + unified);
    selectedRoad.taken();
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    std::vector<Seed> seeds;
    const std::list<std::string> names = qx::app::getAvailableConfigsNames();
    std::size_t index = 0;
    for (std::string const& name : names) {
        if (index++ % 20 != 0) {
            continue; // a few of the table's names are enough to start from
        }
        seeds.push_back({"table-" + std::to_string(index), Bytes(name.begin(), name.end())});
        std::string spaced = name;
        for (char& c : spaced) {
            c = c == '@' ? (index % 2 ? ' ' : '-') : c;
        }
        spaced += "9";
        seeds.push_back({"variant-" + std::to_string(index), Bytes(spaced.begin(), spaced.end())});
    }
    const std::string noKey = "SIM_CFG";
    seeds.push_back({"no-key", Bytes(noKey.begin(), noKey.end())});
    return seeds;
}
