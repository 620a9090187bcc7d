/*
 * Checks how log messages become text and reach their destinations. formatLine renders a
 * LogMessage either as a full tab-separated line or as a short bracketed one. OutputImpl formats
 * each message with its line type and hands an encrypted line to a StreamOutputWriter, and
 * MultiOutput passes one message to several outputs in the order given. sample() supplies the
 * baseline message that each case edits, and the encrypted text is checked only through the
 * test-side decoder. A recording printer checks how HelperOStream hands buffered text to an
 * IPrinter on flush.
 */
#include "core/sys/libutils/logger/Output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/core/sys/libutils/logger/LoggerTestSupport.h"
#include "tests/support/LogDecoder.h"

namespace qx::sys::Logger {
namespace {

using test::splitLines;

// Baseline message whose fields each case overrides one at a time, so a failing case points at the
// single field it changed.
LogMessage sample()
{
    LogMessage m;
    // Milliseconds since start: 3'723'004 = 3'600'000 (1 h) + 120'000 (2 min) + 3'004 (3 s, 4 ms),
    // which the full form prints as 01:02:03.004.
    m.time = 3'723'004;
    m.level = LoggerVerbosity::INFO;
    m.file = "f.cpp";
    m.line = 12;
    m.module = "Bus";
    m.instance = "usb0";
    m.threadId = std::thread::id(static_cast<std::thread::native_handle_type>(77));
    m.threadName = "main";
    m.text = "hello";
    return m;
}

TEST(LogLineFormat, FullAndShortForms)
{
    struct Case
    {
        const char* name;
        LogMessage message;
        Output::LineType type;
        std::string expected;
    };
    LogMessage hundredHours = sample();
    // 360'000'000 ms is exactly 100 hours; the hour field widens to three digits instead of
    // wrapping.
    hundredHours.time = 360'000'000;
    LogMessage start = sample();
    start.time = 0;
    start.level = LoggerVerbosity::VERBOSE;
    LogMessage noThread = sample();
    // A default-constructed id names no thread; the full form then prints the standard library's
    // own text for it before the thread name.
    noThread.threadId = std::thread::id();
    noThread.instance = "";
    noThread.text = "";
    LogMessage noInstance = sample();
    noInstance.instance = "";
    LogMessage raw = sample();
    // A tab, a placeholder-like %1 and a backslash pair pass through unchanged, so the formatter
    // does no substitution or escaping.
    raw.text = "a\tb %1 \\n";
    const std::vector<Case> cases = {
        {"full", sample(), Output::FULL_LINE, "01:02:03.004\t77:main\tBus\tusb0\tINFO\tf.cpp:12\thello"},
        {"hours not wrapped", hundredHours, Output::FULL_LINE, "100:00:00.000\t77:main\tBus\tusb0\tINFO\tf.cpp:12\thello"},
        {"time zero", start, Output::FULL_LINE, "00:00:00.000\t77:main\tBus\tusb0\tVERBOSE\tf.cpp:12\thello"},
        {"empty thread id and instance", noThread, Output::FULL_LINE,
         "01:02:03.004\tthread::id of a non-executing thread:main\tBus\t\tINFO\tf.cpp:12\t"},
        {"any non-zero type is full", sample(), static_cast<Output::LineType>(7),
         "01:02:03.004\t77:main\tBus\tusb0\tINFO\tf.cpp:12\thello"},
        {"text unescaped", raw, Output::FULL_LINE, "01:02:03.004\t77:main\tBus\tusb0\tINFO\tf.cpp:12\ta\tb %1 \\n"},
        {"short", sample(), Output::SHORT_LINE, "[Bus usb0] hello"},
        {"short without instance", noInstance, Output::SHORT_LINE, "[Bus] hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatLine(c.message, c.type), c.expected);
    }
}

// Every output encrypts, also those on standard streams: the stream gets one encrypted
// line per message, which the independent decoder turns back into the formatted line.
TEST(LogLineFormat, OutputWritesEncryptedLinesThatDecode)
{
    std::ostringstream stream;
    OutputImpl output(std::make_unique<StreamOutputWriter>(stream), Output::FULL_LINE);
    output.logMessage(sample());
    LogMessage second = sample();
    second.text = "second";
    output.logMessage(second);

    // The plain text must not appear in the stream, which shows the line was encrypted rather than
    // written as formatted.
    EXPECT_EQ(stream.str().find("hello"), std::string::npos);
    const auto lines = splitLines(stream.str());
    ASSERT_EQ(lines.size(), 2u);
    const auto decoded = qx::test::DecodeLogLines(lines);
    EXPECT_EQ(decoded, (std::vector<std::string>{formatLine(sample(), Output::FULL_LINE),
                                                 formatLine(second, Output::FULL_LINE)}));
}

TEST(LogLineFormat, MultiOutputForwardsInOrder)
{
    std::ostringstream first;
    std::ostringstream second;
    OutputImpl a(std::make_unique<StreamOutputWriter>(first), Output::SHORT_LINE);
    OutputImpl b(std::make_unique<StreamOutputWriter>(second), Output::FULL_LINE);
    // The short-form output is listed first; each output still writes to its own stream, and each
    // stream is decoded separately below.
    MultiOutput both({&a, &b});
    both.logMessage(sample());
    EXPECT_EQ(qx::test::DecodeLogLines(splitLines(first.str())), std::vector<std::string>{"[Bus usb0] hello"});
    EXPECT_EQ(qx::test::DecodeLogLines(splitLines(second.str())),
              std::vector<std::string>{formatLine(sample(), Output::FULL_LINE)});
}

class RecordingPrinter : public IPrinter
{
public:
    explicit RecordingPrinter(std::vector<std::string>& texts) : texts_(texts) {}
    void print(const std::string& text) override { texts_.push_back(text); }

private:
    std::vector<std::string>& texts_;
};

TEST(LogLineFormat, PrinterStreamHandsOverOneLinePerFlushCutAtNul)
{
    std::vector<std::string> texts;
    RecordingPrinter printer(texts);
    HelperOStream stream(&printer);
    // A flush with no newline still hands over the buffered text as one line.
    stream << "abc" << std::flush;
    // The embedded NUL ends the handed-over text, so "f" and the newline are dropped and only "de"
    // arrives.
    stream << std::string("de\0f", 4) << '\n' << std::flush;
    EXPECT_EQ(texts, (std::vector<std::string>{"abc", "de"}));
}

} // namespace
} // namespace qx::sys::Logger
