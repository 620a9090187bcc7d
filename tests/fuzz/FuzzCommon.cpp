#include "tests/fuzz/FuzzTarget.h"

#include "core/sys/libutils/FileLocations.h"
#include "tests/support/HiveSandbox.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qx::fuzz {

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

std::vector<const MainRoad*>& Roads() {
    static std::vector<const MainRoad*> roads;
    return roads;
}

} // namespace

MainRoad::MainRoad(std::string what) : m_what(std::move(what)) {
    Roads().push_back(this);
}

const std::vector<const MainRoad*>& MainRoad::All() {
    return Roads();
}

} // namespace qx::fuzz

// Whatever reads settings or logs must stay inside a sandbox of its own, as in the tests.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qx::test::installHiveSandbox();
    const std::string logDirectory = qx::test::hiveSandboxDirectory() + "log/";
    ::mkdir(logDirectory.c_str(), 0700);
    qx::sys::setDebugLocation(logDirectory);
    std::atexit([] { qx::test::removeHiveSandbox(); });
    return 0;
}
