#pragma once

// A line of progress dots while a long step runs: the first at once, then one every interval,
// written by a worker thread of its own. While it runs nobody else writes to the stream.

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

namespace qx::app {

class DotWriter {
public:
    static constexpr std::chrono::milliseconds DOT_INTERVAL{2000};

    explicit DotWriter(std::ostream& out = std::cout, std::chrono::milliseconds interval = DOT_INTERVAL);
    // Stops a running worker.
    ~DotWriter();
    DotWriter(const DotWriter&) = delete;
    DotWriter& operator=(const DotWriter&) = delete;

    // Nothing while running. Returns once the first dot is written.
    void start();
    // Nothing while stopped. Wakes the worker from its wait and joins it, so no dot is
    // written after the call returns.
    void stop();

private:
    // Shared with the worker, which may still be starting when the writer asks it to stop.
    struct StopSignal {
        std::mutex mutex;
        std::condition_variable changed;
        bool stop = false;
        bool firstDotWritten = false;
    };

    static void writeDots(std::ostream& out, std::chrono::milliseconds interval, std::shared_ptr<StopSignal> signal);

    std::ostream& m_out;
    const std::chrono::milliseconds m_interval;
    std::thread m_worker;
    std::shared_ptr<StopSignal> m_signal = std::make_shared<StopSignal>();
    bool m_running = false;
};

} // namespace qx::app
