#include "core/sys/libutils/PersistWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/sys/libutils/PersistHive.h"
#include "tests/support/HiveSandbox.h"

namespace qx::sys {
namespace {

// Events reach inotify synchronously with the write, so one check after the
// change sees them; nothing here waits.
TEST(PersistWatchTest, NoticesChangesOfTheHiveOnly)
{
    const std::string hive = hiveLocation(std::string(), std::string());
    PersistTree tree("Watched", false, false);
    (void)tree.load(PERSIST_CURRENT_USER, false); // creates the hive

    PersistWatch watcher(PERSIST_CURRENT_USER, PersistPath{"Software"});
    EXPECT_FALSE(watcher.watching());
    watcher.watch(IPersistWatch::Change::VALUES, false);
    EXPECT_TRUE(watcher.watching());
    EXPECT_FALSE(watcher.changeDetected());

    // A neighbour in the same directory (a log file) is no change.
    qx::test::writeFile(qx::test::hiveSandboxDirectory() + "other.log", "line\n");
    EXPECT_TRUE(watcher.watching());
    EXPECT_FALSE(watcher.changeDetected());

    // Our own update replaces the file by renaming a new one over it.
    PersistMap map;
    map.addInt("n", 1);
    tree.update(map, PERSIST_CURRENT_USER);
    EXPECT_TRUE(watcher.watching());
    EXPECT_TRUE(watcher.changeDetected());
    EXPECT_FALSE(watcher.changeDetected());

    // Another program writing in place.
    const int fd = ::open(hive.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
    EXPECT_TRUE(watcher.watching());
    EXPECT_TRUE(watcher.changeDetected());

    watcher.endWatch();
    EXPECT_FALSE(watcher.watching());
    tree.update(map, PERSIST_CURRENT_USER);
    EXPECT_FALSE(watcher.watching());
    EXPECT_FALSE(watcher.changeDetected());
}

} // namespace
} // namespace qx::sys
