/*
 * Checks thread naming against the name the kernel keeps under /proc. Setting a name keeps at most
 * fifteen characters. Reading it back gives that name, then a "*_" separator when the name has no
 * underscore, then the thread's pthread id in hex. Each naming test runs on a new thread, so the
 * main thread's name stays as it was.
 */
#include "core/sys/libutils/ThreadName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qx::sys {
namespace {

// The name the kernel keeps for the calling thread.
std::string kernelThreadName()
{
    std::ifstream comm("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string ownIdInHex()
{
    std::ostringstream text;
    // pthread_t is cast to unsigned long so it prints as a number, in the same hex form as the
    // name's suffix.
    text << std::hex << static_cast<unsigned long>(pthread_self());
    return text.str();
}

// Runs the body on a thread of its own, so the test process's main thread keeps its name.
template <typename Body>
void onFreshThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

TEST(ThreadNameTest, SetNameKeepsTheFirstFifteenCharacters)
{
    onFreshThread([] {
        SetCurrentThreadName("abcdefghijklmnopqrst");
        // Twenty characters go in and the kernel keeps the first fifteen. That name has no
        // underscore, so the read-back form gets the separator.
        EXPECT_EQ(kernelThreadName(), "abcdefghijklmno");
        EXPECT_EQ(GetCurrentThreadName(), "abcdefghijklmno*_" + ownIdInHex());
    });
}

TEST(ThreadNameTest, SeparatorIsAddedOnlyWhenTheNameHasNoUnderscore)
{
    struct Case
    {
        const char* name;
        const char* separator;
    };
    // An empty name also gets the separator, since it has no underscore either.
    const Case cases[] = {{"bus_1", ""}, {"bus", "*_"}, {"", "*_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onFreshThread([&c] {
            SetCurrentThreadName(c.name);
            EXPECT_EQ(kernelThreadName(), c.name);
            EXPECT_EQ(GetCurrentThreadName(), std::string(c.name) + c.separator + ownIdInHex());
        });
    }
}

TEST(ThreadNameTest, UnnamedThreadReportsTheNameTheSystemGaveIt)
{
    const std::string systemName = kernelThreadName();
    // The main thread is never renamed here, so the expected value applies the same underscore
    // rule to whatever the kernel reports.
    const std::string separator = systemName.find('_') == std::string::npos ? "*_" : "";
    EXPECT_EQ(GetCurrentThreadName(), systemName + separator + ownIdInHex());
}

} // namespace
} // namespace qx::sys
