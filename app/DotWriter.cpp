/*
 * Runs a worker thread that writes a dot, flushes, then waits one interval on the shared signal
 * until told to stop. start resets the signal and blocks until the worker reports its first dot.
 * stop sets the flag under the mutex, wakes the worker and joins it. The worker holds the mutex
 * except while it waits, so stop cannot set the flag in the middle of a write.
 */
#include "app/DotWriter.h"

#include <utility>

namespace qx::app {

DotWriter::DotWriter(std::ostream& out, std::chrono::milliseconds interval) : m_out(out), m_interval(interval) {}

DotWriter::~DotWriter()
{
    stop();
}

void DotWriter::start()
{
    if (m_running) {
        return;
    }
    m_running = true;
    {
        const std::lock_guard lock(m_signal->mutex);
        m_signal->stop = false;
        m_signal->firstDotWritten = false;
    }
    // The thread stores its own copy of the shared_ptr, so the signal lives as long as the worker
    // needs it.
    m_worker = std::thread(writeDots, std::ref(m_out), m_interval, m_signal);
    // The first dot stands before anything the caller does next.
    std::unique_lock lock(m_signal->mutex);
    m_signal->changed.wait(lock, [&] { return m_signal->firstDotWritten; });
}

void DotWriter::stop()
{
    if (!m_running) {
        return;
    }
    m_running = false;
    {
        const std::lock_guard lock(m_signal->mutex);
        m_signal->stop = true;
    }
    m_signal->changed.notify_all();
    m_worker.join();
}

void DotWriter::writeDots(std::ostream& out, std::chrono::milliseconds interval, std::shared_ptr<StopSignal> signal)
{
    std::unique_lock lock(signal->mutex);
    while (!signal->stop) {
        out << '.' << std::flush;
        if (!signal->firstDotWritten) {
            signal->firstDotWritten = true;
            signal->changed.notify_all();
        }
        // The wait resumes after spurious wake-ups and interruptions until the interval is over.
        (void)signal->changed.wait_for(lock, interval, [&] { return signal->stop; });
    }
}

} // namespace qx::app
