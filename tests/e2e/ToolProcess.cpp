/*
 * Runs the tool as a child process whose standard input, output and error are pipes. The
 * constructor builds the argument and environment arrays and any seccomp filter before the fork,
 * so the child only redirects its descriptors, installs the filter and execs, exiting with 127 if
 * either step fails. The parent writes the input once and keeps that pipe end open, and two reader
 * threads append output and errors under `m_mutex` and wake `waitForOutput` through `m_grown`.
 * `wait` polls for the exit status and keeps it in `m_status`; the destructor kills and reaps a
 * child it has no status for, so the readers reach end of file and can be joined.
 */
#include "tests/e2e/ToolProcess.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qx::test::e2e {

namespace {

// Poll interval of `wait`, so a limit is overshot by about one step at most.
constexpr std::chrono::milliseconds WAIT_STEP{20};

// Matches do not overlap, because each search resumes past the last match: "aa" counts once in
// "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

void MakePipe(int ends[2])
{
    // With O_CLOEXEC, the tool keeps only the copies that `dup2` puts on its standard descriptors,
    // so a reader sees end of file once the child's copies close.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
}

// A seccomp filter that fails the given system calls with the given errno and allows every
// other call. Made before the fork: the child only installs it.
class CallRefusal {
public:
    explicit CallRefusal(const RefusedCalls& refused)
    {
        // BPF jump offsets are eight bits wide.
        const auto count = static_cast<std::uint8_t>(refused.calls.size());
        // Calls from any other architecture are allowed, because the call numbers are x86-64 ones.
        m_filter = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        // Each match jumps over the calls after it and the allowing return to the refusal.
        for (std::uint8_t i = 0; i < count; ++i) {
            // With two calls, a match on the first jumps 2 and a match on the second jumps 1; both
            // land on the errno return after the allowing one.
            m_filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refused.calls[i]),
                                        static_cast<std::uint8_t>(count - i), 0));
        }
        m_filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // The kernel returns the low 16 bits (SECCOMP_RET_DATA) as the call's errno, for example
        // EMFILE.
        m_filter.push_back(BPF_STMT(BPF_RET | BPF_K,
                                    SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refused.error) & SECCOMP_RET_DATA)));
        // `m_program` points into `m_filter`'s buffer, which is why copying is deleted.
        m_program = {static_cast<unsigned short>(m_filter.size()), m_filter.data()};
    }
    CallRefusal(const CallRefusal&) = delete;
    CallRefusal& operator=(const CallRefusal&) = delete;

    [[nodiscard]] bool install() const
    {
        // The kernel needs no_new_privs before it installs a filter for a process without
        // CAP_SYS_ADMIN.
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &m_program, 0, 0) == 0;
    }

private:
    std::vector<sock_filter> m_filter;
    sock_fprog m_program{};
};

} // namespace

ToolProcess::ToolProcess(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input, const std::vector<std::string>& environment,
                         const std::optional<RefusedCalls>& refused)
{
    int in[2];
    int out[2];
    int err[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    // `execve` takes `char*`; the strings stay alive until the exec, because the child runs it at
    // once.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Built before the fork: the child of a threaded process may only call what is safe there.
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    // The extra variables come after this process's own.
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    const std::optional<CallRefusal> refusal =
        refused ? std::optional<CallRefusal>(std::in_place, *refused) : std::nullopt;
    m_pid = ::fork();
    if (m_pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (m_pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // A failed install exits with 127, the same status as a failed exec.
        if (refusal && !refusal->install()) {
            ::_exit(127);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_input = in[1];
    if (!input.empty() && ::write(m_input, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("cannot feed the tool's standard input");
    }
    // `m_start` is set during member initialisation, so timeline times count from before the fork.
    m_outputReader = std::thread([this, fd = out[0]] { collect(fd, m_output, true); });
    m_errorReader = std::thread([this, fd = err[0]] { collect(fd, m_errors, false); });
}

ToolProcess::~ToolProcess()
{
    // Without a stored status, the child still runs or is unreaped; killing and reaping it closes
    // its pipe ends, so the joins below can finish.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        (void)wait(std::chrono::seconds(5));
    }
    ::close(m_input);
    m_outputReader.join();
    m_errorReader.join();
}

void ToolProcess::collect(int fd, std::string& into, bool timed)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // EINTR retries the read; end of file or any other error ends the loop.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        {
            const std::lock_guard lock(m_mutex);
            into.append(buffer, static_cast<std::size_t>(got));
            if (timed) {
                // Seconds are printed with six decimals, as in "0.512000 s: ...".
                const std::chrono::duration<double> at = std::chrono::steady_clock::now() - m_start;
                m_timeline += std::to_string(at.count()) + " s: " + std::string(buffer, static_cast<std::size_t>(got)) +
                              "\n";
            }
        }
        m_grown.notify_all();
    }
    ::close(fd);
}

bool ToolProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    // Each wakeup rescans the whole output; the predicate's final value is returned, so a match
    // that lands at the deadline still counts.
    return m_grown.wait_for(lock, limit, [&] { return Occurrences(m_output, text) >= count; });
}

std::string ToolProcess::output() const
{
    const std::lock_guard lock(m_mutex);
    return m_output;
}

std::string ToolProcess::timeline() const
{
    const std::lock_guard lock(m_mutex);
    return m_timeline;
}

std::string ToolProcess::errors() const
{
    const std::lock_guard lock(m_mutex);
    return m_errors;
}

void ToolProcess::signal(int number)
{
    ::kill(m_pid, number);
}

std::optional<int> ToolProcess::wait(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Once a status is stored, later calls return it without calling waitpid.
    while (!m_status) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = status;
        } else if (std::chrono::steady_clock::now() >= end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_status = status;
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(WAIT_STEP);
        }
    }
    return m_status;
}

} // namespace qx::test::e2e
