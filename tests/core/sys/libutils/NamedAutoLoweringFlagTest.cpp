/*
 * Tests NamedAutoLoweringFlag, a flag shared through a FIFO at a path. raise signals the flag, and
 * a successful wait takes the signal, so the flag lowers itself. The object that creates the FIFO
 * honours the initial raised state and removes the FIFO on destruction; an object that joins an
 * existing FIFO does neither. Anything but a FIFO at the path, and system failures, throw
 * SystemError with ErrorCode::GENERAL.
 */
#include "core/sys/libutils/NamedAutoLoweringFlag.h"

#include "core/sys/libutils/ErrorCodeException.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::sys {
namespace {

using test::ScratchDirectory;

bool isFifo(const std::string& path)
{
    struct stat status{};
    // lstat does not follow symlinks, so a link to a FIFO does not count as one.
    return lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NamedAutoLoweringFlagTest, CreatorStartsRaisedAndRemovesItsFifo)
{
    const ScratchDirectory dir;
    const std::string path = dir.file("flag");
    {
        NamedAutoLoweringFlag flag(path, true);
        EXPECT_TRUE(flag.state().created());
        EXPECT_TRUE(isFifo(path));
        // The first wait takes the initial raise; the second finds nothing left.
        EXPECT_TRUE(flag.wait(0));
        EXPECT_FALSE(flag.wait(0));
        flag.raise();
        // lower clears a pending raise, so the following wait fails.
        flag.lower();
        EXPECT_FALSE(flag.wait(0));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NamedAutoLoweringFlagTest, JoinerSharesTheSignalButNeitherRaisesNorRemovesTheFifo)
{
    const ScratchDirectory dir;
    const std::string path = dir.file("flag");
    ASSERT_TRUE(TryCreateFifo(path));
    // A second creation at the same path reports false instead of replacing the FIFO.
    EXPECT_FALSE(TryCreateFifo(path));
    {
        NamedAutoLoweringFlag joiner(path, true);
        EXPECT_FALSE(joiner.state().created());
        EXPECT_FALSE(joiner.wait(0)); // the initial state counts only for the creator

        NamedAutoLoweringFlag other(path, false);
        other.raise();
        // A raise through one object is seen through another on the same FIFO. The raiser does not
        // get it back, because the joiner already took it.
        EXPECT_TRUE(joiner.wait(100000));
        EXPECT_FALSE(other.wait(0));
    }
    EXPECT_TRUE(isFifo(path));
}

TEST(NamedAutoLoweringFlagTest, RefusesAnythingButAFifoAtItsPath)
{
    const ScratchDirectory dir;
    const std::string regular = dir.file("regular");
    std::ofstream(regular) << "keep";
    const std::string link = dir.file("link");
    const std::string target = dir.file("target");
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string fifoLink = dir.file("fifo-link");
    ASSERT_TRUE(TryCreateFifo(dir.file("fifo")));
    ASSERT_EQ(symlink(dir.file("fifo").c_str(), fifoLink.c_str()), 0);

    // Each of these is refused: a regular file, a symlink to a file, a symlink to a FIFO and a
    // directory. The checks after the loop confirm the refusal leaves them unchanged.
    for (const std::string& path : {regular, link, fifoLink, dir.path().string()}) {
        SCOPED_TRACE(path);
        try {
            NamedAutoLoweringFlag flag(path, true);
            FAIL() << "joined a path that is not a FIFO";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.getCode(), ErrorCode::GENERAL);
        }
    }
    EXPECT_EQ(contents(regular), "keep");
    EXPECT_EQ(contents(target), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(NamedAutoLoweringFlagTest, FailuresThrowSystemErrorWithCodeOne)
{
    const ScratchDirectory dir;
    const std::string missingDir = dir.file("missing/flag");
    for (const auto& attempt : {std::function<void()>([&] { (void)TryCreateFifo(missingDir); }),
                                std::function<void()>([&] { NamedAutoLoweringFlag flag(missingDir, false); })}) {
        try {
            attempt();
            FAIL() << "no error for a FIFO in a missing directory";
        } catch (const SystemError& error) {
            EXPECT_EQ(error.getCode(), ErrorCode::GENERAL);
            // The underlying errno is kept, ENOENT for the missing directory.
            EXPECT_EQ(error.getSystemCode().getNumber(), static_cast<std::uint64_t>(ENOENT));
        }
    }

    NamedAutoLoweringFlag flag(dir.file("flag"), false);
    bool full = false;
    // Raising without waiting fills the FIFO. The loop stops at the first failure, with 2^20
    // raises as an upper bound.
    for (int i = 0; i < 1 << 20 && !full; ++i) {
        try {
            flag.raise();
        } catch (const SystemError& error) {
            EXPECT_EQ(error.getCode(), ErrorCode::GENERAL);
            full = true;
        }
    }
    EXPECT_TRUE(full) << "a full FIFO must make raise fail";
}

} // namespace
} // namespace qx::sys
