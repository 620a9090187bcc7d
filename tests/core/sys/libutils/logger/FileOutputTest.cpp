/*
 * Tests how FileOutput names, rotates, prunes and restarts log files. It works on real files in a
 * scratch directory and decodes what was written with the test decoder. The name helpers are
 * checked first, with the time zone pinned. Then each mode is checked: NEW moves an existing file
 * to its .old name, APPEND continues a file up to a size limit, and DECORATE prunes older stamped
 * files and then writes to a name stamped with the time and process id. A file that grows past its
 * limit, or that could not be opened at first, restarts with a line that begins with the version
 * and a restart notice.
 */
#include "core/sys/libutils/logger/FileOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/sys/libutils/FileLocations.h"
#include "core/sys/libutils/Version.h"
#include "tests/support/HiveSandbox.h"
#include "tests/support/LogDecoder.h"
#include "tests/support/ScratchDirectory.h"

namespace qx::sys::Logger {
namespace {

namespace fs = std::filesystem;
using qx::test::DecodeLogFile;
using qx::test::readFile;
using qx::test::writeFile;

// Pins the local time zone for the test's duration.
class PinnedTimeZone
{
public:
    explicit PinnedTimeZone(const char* zone)
    {
        // The old value is copied before setenv, which may change the memory that getenv's pointer
        // refers to.
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
            hadZone_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~PinnedTimeZone()
    {
        // A TZ that was unset before is unset again rather than set to an empty value.
        if (hadZone_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

LogMessage message(const std::string_view text)
{
    LogMessage m;
    // 1500 shows up as 00:00:01.500 in the restart line checked below.
    m.time = 1500;
    m.level = LoggerVerbosity::INFO;
    m.file = "f.cpp";
    m.line = 7;
    m.module = "Mod";
    m.threadName = "t";
    m.text = text;
    return m;
}

std::string restartPrefix()
{
    return "Version " + DotDecimalVersionNumber + ".Log file restarted at ";
}

// The text field of a decoded full line.
std::string textOf(const std::string& line)
{
    // With no tab, rfind gives npos and npos plus one wraps to zero, so the whole line comes back.
    return line.substr(line.rfind('\t') + 1);
}

std::vector<std::string> textsOf(const std::string& path)
{
    std::vector<std::string> texts;
    for (const auto& line : DecodeLogFile(path)) {
        texts.push_back(textOf(line));
    }
    return texts;
}

std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(LogFileNames, OldAndDecoratedNames)
{
    const std::int64_t at = 1'741'064'767; // 2025-03-04 05:06:07 UTC
    struct Case
    {
        const char* zone;
        std::string path;
        std::string decorated;
        std::string old;
    };
    // The stamp is year, month and day, a dash, hour, minute and second, then an underscore and
    // the given 432. It goes before the last dot, or at the end when there is no dot. oldFileName
    // puts .old at the same place.
    const std::vector<Case> cases = {
        {"UTC0", "/var/log/quoxel/X.log", "/var/log/quoxel/X20250304-050607_432.log", "/var/log/quoxel/X.old.log"},
        {"UTC0", "X", "X20250304-050607_432", "X.old"},
        // The last '.' of the whole path counts, directories included.
        {"UTC0", "/a.b/X", "/a20250304-050607_432.b/X", "/a.old.b/X"},
        // Local time, not UTC.
        {"ABC-2", "d/X.tar.log", "d/X.tar20250304-070607_432.log", "d/X.tar.old.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " in " + c.zone);
        PinnedTimeZone zone(c.zone);
        // In ABC-2, a POSIX zone two hours ahead of UTC, 05:06:07 UTC becomes 070607.
        EXPECT_EQ(decorateFilename(c.path, at, 432), c.decorated);
        EXPECT_EQ(oldFileName(c.path), c.old);
    }
}

TEST(LogFileNames, ModeNames)
{
    const std::vector<std::pair<FileOutput::Mode, std::string>> cases = {
        {FileOutput::NEW, "New"},
        {FileOutput::DECORATE, "Decorate"},
        {FileOutput::APPEND, "Append"},
        {static_cast<FileOutput::Mode>(3), "Unknown Enumerator Value (3)"},
    };
    for (const auto& [mode, name] : cases) {
        // A value outside the three modes gives its number instead of failing.
        EXPECT_EQ(FileOutput::modeToString(mode), name);
    }
}

TEST(LogFilePruning, KeepsTheNewestDecoratedFiles)
{
    // The third file carries process number 9 rather than 1, yet it still counts as a stamped file
    // of X.
    const std::vector<std::string> decorated = {"X20250101-000001_1.log", "X20250102-000001_1.log",
                                                "X20250103-000001_9.log", "X20250104-000001_1.log",
                                                "X20250105-000001_1.log"};
    // Each unrelated name differs in prefix, lacks the stamp or the extension, or is the plain or
    // old name. Pruning must leave each of them.
    const std::set<std::string> unrelated = {"X.log", "X.old.log", "Y20250101-000001_1.log", "X20250101.txt"};
    for (const int count : {0, 2, 5, 7}) {
        SCOPED_TRACE(count);
        qx::test::ScratchDirectory dir;
        for (const auto& name : decorated) {
            writeFile(dir.file(name), "x");
        }
        for (const auto& name : unrelated) {
            writeFile(dir.file(name), "x");
        }
        removeOlderLogs(dir.file("X.log"), static_cast<std::uint8_t>(count));

        std::set<std::string> expected = unrelated;
        // 0 keeps all, 7 is above the five stamped files and keeps all five, and 2 keeps the last
        // two in the list, which are the newest by stamp.
        const std::size_t kept = count == 0 ? decorated.size() : std::min<std::size_t>(count, decorated.size());
        expected.insert(decorated.end() - static_cast<std::ptrdiff_t>(kept), decorated.end());
        EXPECT_EQ(namesIn(dir.path()), expected);
    }
}

TEST(LogFileOutput, NewModeMovesTheFileAsideReplacingTheOlderGeneration)
{
    qx::test::ScratchDirectory dir;
    writeFile(dir.file("X.log"), "previous run\n");
    writeFile(dir.file("X.old.log"), "run before that\n");
    writeFile(dir.file("Y"), "previous run\n");
    {
        FileOutput output(Output::FULL_LINE, dir.file("X.log"), FileOutput::NEW, 0, 0);
        output.logMessage(message("first"));
        FileOutput bare(Output::SHORT_LINE, dir.file("Y"), FileOutput::NEW, 0, 0);
        bare.logMessage(message("bare"));
    }
    // X.old.log now holds the previous run; the run before that was replaced by the rename.
    EXPECT_EQ(readFile(dir.file("X.old.log")), "previous run\n");
    EXPECT_EQ(textsOf(dir.file("X.log")), std::vector<std::string>{"first"});
    // A name without a dot gets .old appended.
    EXPECT_EQ(readFile(dir.file("Y.old")), "previous run\n");
    // SHORT_LINE keeps only the module in brackets and the text.
    EXPECT_EQ(DecodeLogFile(dir.file("Y")), std::vector<std::string>{"[Mod] bare"});
}

// The older generation goes only by being replaced in the rename: when the rename fails,
// it is still there.
TEST(LogFileOutput, FailedRenameLosesNoGeneration)
{
    qx::test::ScratchDirectory dir;
    fs::create_directory(dir.file("X.log")); // readable, but cannot replace a file
    writeFile(dir.file("X.old.log"), "precious\n");
    FileOutput output(Output::FULL_LINE, dir.file("X.log"), FileOutput::NEW, 0, 0);
    output.logMessage(message("dropped"));
    EXPECT_EQ(readFile(dir.file("X.old.log")), "precious\n");
    EXPECT_TRUE(fs::is_directory(dir.file("X.log")));
}

TEST(LogFileOutput, AppendContinuesAndRestartsPastItsLimitBeforeTheFirstLine)
{
    qx::test::ScratchDirectory dir;
    {
        // 65'536 bytes is far more than one line, so neither writer restarts and the second
        // appends after the first.
        FileOutput first(Output::FULL_LINE, dir.file("A.log"), FileOutput::APPEND, 65'536, 0);
        first.logMessage(message("one"));
    }
    {
        FileOutput again(Output::FULL_LINE, dir.file("A.log"), FileOutput::APPEND, 65'536, 0);
        again.logMessage(message("two"));
    }
    // Two writers, two chains: each starts from zero, which the decoder accepts.
    EXPECT_EQ(textsOf(dir.file("A.log")), (std::vector<std::string>{"one", "two"}));

    const std::string full(70'000, 'z');
    writeFile(dir.file("B.log"), full);
    // B.log already holds 70'000 bytes, past the 65'536 limit. The first message therefore moves
    // it to B.old.log and starts a new file before writing.
    FileOutput output(Output::FULL_LINE, dir.file("B.log"), FileOutput::APPEND, 65'536, 0);
    output.logMessage(message("after restart"));
    EXPECT_EQ(readFile(dir.file("B.old.log")), full);
    const auto lines = DecodeLogFile(dir.file("B.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(textOf(lines[0]).rfind(restartPrefix(), 0), 0u) << lines[0];
    // The restart line carries the time, place and names of the message that caused it.
    EXPECT_EQ(lines[0].substr(0, lines[0].rfind('\t')), "00:00:01.500\tthread::id of a non-executing thread:t\tMod\t\tALWAYS\tf.cpp:7");
    EXPECT_EQ(textOf(lines[1]), "after restart");
}

TEST(LogFileOutput, RestartsEachTimeTheSizePassesTheLimit)
{
    qx::test::ScratchDirectory dir;
    const std::string path = dir.file("R.log");
    const std::uint64_t limit = 100; // every encrypted line is longer
    FileOutput output(Output::FULL_LINE, path, FileOutput::NEW, limit, 0);
    output.logMessage(message("line 1"));
    // A new file gets no restart line, so the first line stands alone.
    EXPECT_EQ(textsOf(path), std::vector<std::string>{"line 1"});
    output.logMessage(message("line 2"));
    output.logMessage(message("line 3"));

    const auto current = textsOf(path);
    const auto older = textsOf(dir.file("R.old.log"));
    ASSERT_EQ(current.size(), 2u);
    ASSERT_EQ(older.size(), 2u);
    EXPECT_EQ(older[0].rfind(restartPrefix(), 0), 0u);
    EXPECT_EQ(older[1], "line 2");
    EXPECT_EQ(current[0].rfind(restartPrefix(), 0), 0u);
    EXPECT_EQ(current[1], "line 3");
    // A file passes its limit by the last line before the check only.
    EXPECT_LT(fs::file_size(path), 2 * limit + 400);
}

TEST(LogFileOutput, FileThatCannotBeOpenedIsRetriedOnlyWithASizeLimit)
{
    qx::test::ScratchDirectory dir;
    const std::string later = dir.file("later");
    // The later directory does not exist yet, so neither file can be opened at first.
    FileOutput limited(Output::FULL_LINE, later + "/L.log", FileOutput::NEW, 65'536, 0);
    FileOutput unlimited(Output::FULL_LINE, later + "/U.log", FileOutput::NEW, 0, 0);
    limited.logMessage(message("lost"));
    unlimited.logMessage(message("lost"));
    fs::create_directory(later);
    // With a limit, the output tries to open the file again and succeeds, starting with a restart
    // line. Without a limit it never retries, so both messages meant for U.log are lost.
    limited.logMessage(message("arrives"));
    unlimited.logMessage(message("still lost"));

    const auto texts = textsOf(later + "/L.log");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind(restartPrefix(), 0), 0u);
    EXPECT_EQ(texts[1], "arrives");
    EXPECT_FALSE(fs::exists(later + "/U.log"));
}

TEST(LogFileOutput, DecorateStartsADecoratedFileAfterPruning)
{
    qx::test::ScratchDirectory dir;
    for (const char* name : {"D20200101-000000_1.log", "D20200102-000000_1.log", "D20200103-000000_1.log"}) {
        writeFile(dir.file(name), "x");
    }
    const std::time_t before = std::time(nullptr);
    {
        // Keep count 2 with three stamped files: the oldest goes before the new stamped file
        // appears, so three stamped files remain.
        FileOutput output(Output::SHORT_LINE, dir.file("D.log"), FileOutput::DECORATE, 0, 2);
        output.logMessage(message("decorated"));
    }
    const std::time_t after = std::time(nullptr);
    const auto pid = static_cast<std::uint32_t>(GetCurrentProcessId());

    auto names = namesIn(dir.path());
    EXPECT_EQ(names.count("D20200101-000000_1.log"), 0u);
    EXPECT_EQ(names.count("D20200102-000000_1.log"), 1u);
    EXPECT_EQ(names.count("D20200103-000000_1.log"), 1u);
    std::string made;
    // The stamp's second is not known, so every second from before to after is tried with this
    // process's id.
    for (std::time_t t = before; t <= after; ++t) {
        const std::string candidate = decorateFilename(dir.file("D.log"), t, pid);
        if (fs::exists(candidate)) {
            made = candidate;
        }
    }
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(DecodeLogFile(made), std::vector<std::string>{"[Mod] decorated"});
    // DECORATE never writes to the plain name.
    EXPECT_FALSE(fs::exists(dir.file("D.log")));
}

} // namespace
} // namespace qx::sys::Logger
