#include "app/DotWriter.h"

#include "tests/support/PipeStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace qx::app {
namespace {

using namespace std::chrono_literals;

TEST(DotWriterTest, EachStartWritesADotAtOnceAndStopEndsTheLine)
{
    std::ostringstream out;
    DotWriter dots(out, 1h);
    dots.stop(); // stopped: nothing happens
    dots.start();
    dots.start(); // running: nothing happens
    EXPECT_EQ(out.str(), ".");
    // Stop wakes the worker from its wait instead of letting the operator wait for it.
    const auto before = std::chrono::steady_clock::now();
    dots.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    dots.stop();
    dots.start();
    dots.stop();
    EXPECT_EQ(out.str(), "..");
}

TEST(DotWriterTest, DotsFollowEveryIntervalAndNoneAfterStop)
{
    std::ostringstream out;
    {
        DotWriter dots(out, 1ms);
        dots.start();
        // The stream is read only once the worker has been joined.
        std::this_thread::sleep_for(200ms);
        dots.stop();
        const std::string stopped = out.str();
        EXPECT_GE(stopped.size(), 2u);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(out.str(), stopped);
        EXPECT_EQ(stopped, std::string(stopped.size(), '.'));
        dots.start();
    } // the destructor stops the running worker
    EXPECT_EQ(out.str(), std::string(out.str().size(), '.'));
}

// On a terminal each dot must show as it is written, not in one burst at the stage's end.
TEST(DotWriterTest, EachDotReachesATerminalWhileTheDotsRun)
{
    qx::test::PipeStream terminal;
    DotWriter dots(terminal.stream(), 5ms);
    dots.start();
    // The first dot is there when start returns; more may have followed.
    EXPECT_FALSE(terminal.arrived().empty());
    EXPECT_TRUE(terminal.arrivesWithin(10s, [](const std::string& text) { return text.size() >= 3; }))
        << terminal.arrived();
    dots.stop();
    const std::string shown = terminal.arrived();
    EXPECT_EQ(shown, std::string(shown.size(), '.'));
}

} // namespace
} // namespace qx::app
