#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/sys/libutils/FileLocations.h"
#include "tests/support/HiveSandbox.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before any test: whatever reads settings (the logger at its first use)
    // must find them in the sandbox, never in the system's own places.
    qx::test::installHiveSandbox();
    // The logger's log directory likewise: the first candidate location becomes a
    // directory inside the sandbox, so no test writes into "/var/log/quoxel/" or next
    // to the executable.
    const std::string logDirectory = qx::test::hiveSandboxDirectory() + "log/";
    ::mkdir(logDirectory.c_str(), 0700);
    qx::sys::setDebugLocation(logDirectory);
    const int result = RUN_ALL_TESTS();
    qx::test::removeHiveSandbox();
    return result;
}
