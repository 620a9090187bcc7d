#pragma once

// An output stream whose text goes through a pipe with a buffer in front of it, as standard
// output reaches a terminal or a pipe: the reading end sees only what was flushed. Tests read
// that end while the code under test runs.

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace qx::test {

class PipeStream {
public:
    PipeStream()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        m_readEnd = ends[0];
        (void)::fcntl(m_readEnd, F_SETFL, O_NONBLOCK);
        // The buffer owns the writing end and closes it.
        m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(ends[1], std::ios::out, BUFFER_SIZE);
        m_stream = std::make_unique<std::ostream>(m_buffer.get());
    }
    ~PipeStream()
    {
        m_stream.reset();
        m_buffer.reset();
        ::close(m_readEnd);
    }
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    [[nodiscard]] std::ostream& stream() { return *m_stream; }

    // Everything that has come out of the pipe so far.
    [[nodiscard]] std::string arrived()
    {
        char chunk[512];
        ssize_t got = 0;
        while ((got = ::read(m_readEnd, chunk, sizeof chunk)) > 0) {
            m_arrived.append(chunk, static_cast<std::size_t>(got));
        }
        return m_arrived;
    }

    // Reads until `done` holds for what arrived, or `limit` of real time has passed.
    [[nodiscard]] bool arrivesWithin(std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done(arrived())) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    static constexpr std::size_t BUFFER_SIZE = 4096;

    int m_readEnd = -1;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
    std::string m_arrived;
};

} // namespace qx::test
