// The settings hive as the XML file holds it (anyone who can write the file chooses its
// text): finding a node, loading its entries, the logger's reading of them, and writing
// entries back. What a node's values load as must load the same after being written back.

#include "core/sys/libutils/PersistException.h"
#include "core/sys/libutils/PersistHive.h"
#include "core/sys/libutils/PersistMap.h"
#include "core/sys/libutils/PersistTree.h"
#include "core/sys/libutils/PersistXml.h"
#include "core/sys/libutils/logger/LoggerSettings.h"
#include "tests/fuzz/FuzzTarget.h"

#include <tinyxml2.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>

namespace {

using qx::sys::PersistMap;
using qx::sys::PersistPath;
namespace xml = qx::sys::xml;

const std::vector<PersistPath> PATHS = {
    {},
    {"Software"},
    {"Software", "Quoxel"},
    {"Software", "Quoxel", "Logger"},
    {"Software", "Quoxel", "Logger", "Tunekit"},
};

qx::fuzz::MainRoad writtenBackRoad("a node's values written back and loaded alike");

std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::map<std::string, std::string> Values(PersistMap const& map) {
    std::map<std::string, std::string> values;
    for (auto const& [name, object] : map) {
        if (object.isLeaf()) {
            values[name] = object.getValue();
        }
    }
    return values;
}

// Loads the node, or nothing when the document is no hive.
std::optional<PersistMap> Load(tinyxml2::XMLDocument& doc, std::string const& branch, PersistPath const& path) {
    PersistMap map;
    try {
        xml::loadXml(doc, branch, path, map);
    } catch (xml::NotRecognised const&) {
        return std::nullopt;
    } catch (qx::sys::Failure const&) {
        return std::nullopt;
    }
    return map;
}

// Loading keeps names as they are written, writing back matches them ignoring ASCII case:
// two values whose names differ only in case are written into one element.
bool NamesDifferOnlyInCase(PersistMap const& map) {
    std::set<std::string> folded;
    for (auto const& [name, value] : Values(map)) {
        if (!folded.insert(Folded(name)).second) {
            return true;
        }
    }
    return false;
}

// Every value loaded keeps its text. A value element without text is not loaded, but a
// value written back under a name that differs from it only in case lands in it, which
// then loads as well.
bool KeptAfterWritingBack(PersistMap const& before, PersistMap const& after) {
    const auto old = Values(before);
    const auto now = Values(after);
    std::set<std::string> folded;
    for (auto const& [name, value] : old) {
        folded.insert(Folded(name));
        const auto found = now.find(name);
        if (found == now.end() || found->second != value) {
            return false;
        }
    }
    return std::all_of(now.begin(), now.end(), [&](auto const& entry) {
        return old.count(entry.first) != 0 || folded.count(Folded(entry.first)) != 0;
    });
}

void ReadAsTheLoggerDoes(PersistMap const& map) {
    (void)qx::sys::Logger::loadVerbosity(map, qx::sys::LoggerVerbosity::WARN);
    for (auto const& [name, object] : map) {
        if (object.isLeaf()) {
            (void)map.getInt(name);
            (void)map.getBool(name);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::Input input(data, size);
    const std::uint8_t choice = input.u8();
    const std::string branch = (choice & 0x80) ? xml::CURRENT_USER_BRANCH : xml::LOCAL_MACHINE_BRANCH;
    const PersistPath& path = PATHS[choice % PATHS.size()];
    const std::string text = input.restAsText();

    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return 0;
    }
    const std::optional<PersistMap> loaded = Load(doc, branch, path);
    if (!loaded) {
        return 0;
    }
    ReadAsTheLoggerDoes(*loaded);
    try {
        xml::updateXml(doc, branch, path, *loaded);
    } catch (qx::sys::PersistException const&) {
        return 0;
    }
    const std::optional<PersistMap> again = Load(doc, branch, path);
    if (NamesDifferOnlyInCase(*loaded)) {
        return 0;
    }
    if (!again || !KeptAfterWritingBack(*loaded, *again)) {
        std::string text = "values differ after being written back into the hive:";
        for (auto const& [name, value] : Values(*loaded)) {
            text += " [" + name + "=" + value + "]";
        }
        text += " became";
        for (auto const& [name, value] : again ? Values(*again) : std::map<std::string, std::string>{}) {
            text += " [" + name + "=" + value + "]";
        }
        qx::fuzz::Fail(text);
    }
    if (!Values(*loaded).empty()) {
        writtenBackRoad.taken();
    }
    if (!loaded->empty()) {
        xml::removeXml(doc, branch, path, loaded->begin()->first, (choice & 0x40) != 0);
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto seed = [](std::uint8_t choice, std::string_view text) {
        return SeedWriter().u8(choice).text(std::string(text)).done();
    };
    const std::string logger =
        "<?xml version=\"1.0\"?>\n<QX_HIVE>\n <node name=\"HKEY_CURRENT_USER\">\n  <node name=\"Software\">\n"
        "   <node name=\"Quoxel\">\n    <node name=\"Logger\">\n     <value name=\"verbosity\">5</value>\n"
        "     <value name=\"Enabled\">yes</value>\n     <node name=\"Tunekit\"><value name=\"size\">-12x</value></node>\n"
        "    </node>\n   </node>\n  </node>\n </node>\n</QX_HIVE>\n";
    return {
        {"default", seed(2, qx::sys::hiveDefaultDocument())},
        {"logger", seed(0x83, logger)},
        {"logger-root", seed(0x80, logger)},
        {"not-a-hive", seed(1, "<?xml version=\"1.0\"?>\n<OTHER><node name=\"x\"/></OTHER>\n")},
    };
}
