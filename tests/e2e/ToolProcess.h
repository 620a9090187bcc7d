#pragma once

// The tool as a child process: its standard input fed from a text given at the start (the
// pipe stays open, so a prompt past the text waits as at a terminal), its standard output
// collected as it comes, its standard error kept apart.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qx::test::e2e {

// System calls (numbers of x86-64) that the kernel answers with `error` for the tool, as it
// answers a process that has run out of descriptors, while every other call (the loader's,
// a sanitizer runtime's) still gets its descriptors.
struct RefusedCalls {
    std::vector<int> calls;
    int error = 0;
};

class ToolProcess {
public:
    // `environment` ("NAME=value") is added to this process's own for the tool.
    ToolProcess(const std::string& path, const std::vector<std::string>& arguments, const std::string& input,
                const std::vector<std::string>& environment = {},
                const std::optional<RefusedCalls>& refused = std::nullopt);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // True once standard output holds `text` `count` times; false when the time ran out first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit, std::size_t count = 1);
    [[nodiscard]] std::string output() const;
    [[nodiscard]] std::string errors() const;
    // Standard output as it arrived: each piece with its time since the start, for reports of
    // where a run spent its time.
    [[nodiscard]] std::string timeline() const;

    void signal(int number);
    // The wait status once the process ended; nothing when it still runs after `limit` (it is
    // then killed, so that no test leaves it behind).
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    void collect(int fd, std::string& into, bool timed);

    pid_t m_pid = -1;
    int m_input = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_grown;
    std::string m_output;
    std::string m_errors;
    std::string m_timeline;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::thread m_outputReader;
    std::thread m_errorReader;
    std::optional<int> m_status;
};

} // namespace qx::test::e2e
