/*
 * Implements each DataStore call in memory over two ordered maps, one of values with their sources
 * and one of owned sub-stores, so name lists come back sorted. Writes go through setSourcedValue,
 * which also logs them. remove logs the name and drops both a value and a sub-store of that name.
 * put and sub let tests seed and inspect the store without adding to those logs.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/sys/libutils/options/DataStore.h"

namespace qx::test {

// A store that keeps every value it is given (whatever its source) and records
// the writes and removals, so that tests see exactly what an option hands over.
class MemoryDataStore : public qx::sys::option::DataStore
{
public:
    using Source = qx::sys::option::Source::Enum;

    // getSub is const yet can add an entry, which is why subs is mutable; with create false an
    // unknown name gives nullptr, with true a new empty store is made and kept.
    [[nodiscard]] DataStore* getSub(const std::string& name, bool create) const override
    {
        const auto found = subs.find(name);
        if (found != subs.end()) {
            return found->second.get();
        }
        if (!create) {
            return nullptr;
        }
        return subs.emplace(name, std::make_unique<MemoryDataStore>()).first->second.get();
    }
    void reload() const override {}
    void getValueNames(qx::sys::option::NameList& names) const override
    {
        for (const auto& entry : values) {
            names.push_back(entry.first);
        }
    }
    void getSubNames(qx::sys::option::NameList& names) const override
    {
        for (const auto& entry : subs) {
            names.push_back(entry.first);
        }
    }
    // An unknown name yields Source::NONE with empty text, which tests treat as "not stored".
    [[nodiscard]] qx::sys::option::SourcedValue getSourcedValue(const std::string& name) const override
    {
        const auto found = values.find(name);
        return found == values.end() ? qx::sys::option::SourcedValue{qx::sys::option::Source::NONE, ""}
                                     : found->second;
    }
    [[nodiscard]] qx::sys::option::RawSourcedValue getRawSourcedValue(const std::string& name) const override
    {
        // The raw form is the same text as bytes, so text and raw reads of one name agree.
        const auto [source, text] = getSourcedValue(name);
        return {source, std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    void setSourcedValue(const std::string& name, const std::string& value, Source source) override
    {
        // Each call is logged, including one that repeats an earlier name and value, so tests can
        // count writes.
        writes.emplace_back(name, value, source);
        values[name] = {source, value};
    }
    void remove(const std::string& name) override
    {
        removed.push_back(name);
        values.erase(name);
        subs.erase(name);
    }

    void put(const std::string& name, const std::string& value, Source source)
    {
        values[name] = {source, value};
    }
    // Unlike getSub this never creates, and it returns the concrete type so tests can read a
    // sub-store's values and logs.
    [[nodiscard]] MemoryDataStore* sub(const std::string& name) const
    {
        const auto found = subs.find(name);
        return found == subs.end() ? nullptr : found->second.get();
    }

    std::map<std::string, qx::sys::option::SourcedValue> values;
    mutable std::map<std::string, std::unique_ptr<MemoryDataStore>> subs;
    // One entry per setSourcedValue call, in call order: name, text, source.
    std::vector<std::tuple<std::string, std::string, Source>> writes;
    std::vector<std::string> removed;
};

} // namespace qx::test
