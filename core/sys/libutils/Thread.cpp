#include "core/sys/libutils/Thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>

#include "core/sys/libutils/SystemErrorCode.h"
#include "core/sys/libutils/ThreadName.h"
#include "core/sys/libutils/ThreadPrivate.h"
#include "core/sys/libutils/logger/Logger.h"

namespace qx::sys {

class Thread::State
{
public:
    explicit State(Thread* thread)
        : owner(thread)
    {
    }

    std::atomic<bool> started{false};
    std::atomic<bool> inMain{false};
    // Set as the body's last step; a timed join waits for it, never for a lock that the
    // new thread may not have taken yet.
    std::atomic<bool> finished{false};
    pthread_t id{};
    // Cleared when the object gives up on a thread that still runs, so that a body that
    // has not reached main yet does not call into a destroyed object.
    std::atomic<Thread*> owner;
};

namespace {

constexpr std::uint32_t JOIN_POLL_STEPS = 20;

// Joins a thread that has ended or will end; a thread that cannot be joined is detached
// so that its resources go when it ends.
void joinSystemThread(pthread_t id)
{
    if (pthread_join(id, nullptr) != 0) {
        (void)pthread_detach(id);
    }
}

// One poll step; an interrupted sleep counts as the whole step.
void sleepMicroseconds(std::uint32_t microseconds)
{
    const timespec duration{static_cast<time_t>(microseconds / 1'000'000),
                            static_cast<long>(microseconds % 1'000'000) * 1000};
    if (nanosleep(&duration, nullptr) != 0 && errno != EINTR) {
        throw SystemErrorCodeException(SystemErrorCode(static_cast<std::uint64_t>(errno)));
    }
}

} // namespace

Thread::Thread(std::uint32_t destructorJoinMicroseconds)
    : state_(std::make_shared<State>(this)), destructorJoinMicroseconds_(destructorJoinMicroseconds)
{
}

Thread::~Thread()
{
    try {
        if (!join(destructorJoinMicroseconds_)) {
            QX_LOG(LoggerVerbosity::ERROR) << QX_LOG_TEXT("Thread still runs after its join limit, left running: ")
                                           << Identity::GetFullName(this);
            state_->owner.store(nullptr);
            (void)pthread_detach(state_->id);
        }
    } catch (...) {
        // A destructor must not throw; the thread keeps its state and runs on.
    }
}

bool Thread::start()
{
    if (state_->started.exchange(true)) {
        return true;
    }
    state_->finished.store(false);
    state_->owner.store(this);

    auto* bodyState = new std::shared_ptr<State>(state_);
    // The new thread cannot write to standard output before its creation has returned.
    flockfile(stdout);
    const int result = pthread_create(&state_->id, nullptr, &Thread::run, bodyState);
    funlockfile(stdout);
    if (result != 0) {
        delete bodyState;
        state_->started.store(false);
        return false;
    }
    return true;
}

bool Thread::isRunning() const
{
    return state_->started.load() || state_->inMain.load();
}

bool Thread::join(std::uint32_t microseconds)
{
    State& state = *state_;
    if (!state.started.load()) {
        return true;
    }
    if (microseconds == JOIN_INFINITE) {
        joinSystemThread(state.id);
        state.started.store(false);
        return true;
    }

    const std::uint32_t step = microseconds / JOIN_POLL_STEPS;
    std::int64_t remaining = microseconds;
    for (;;) {
        if (state.finished.load()) {
            joinSystemThread(state.id);
            state.started.store(false);
            return true;
        }
        // A limit below 20 µs gives no step to wait: look once and give up.
        if (step == 0) {
            return false;
        }
        sleepMicroseconds(step);
        remaining -= step;
        if (remaining < step) {
            return false;
        }
    }
}

void* Thread::run(void* argument)
{
    std::shared_ptr<State> state;
    {
        std::unique_ptr<std::shared_ptr<State>> handedOver(static_cast<std::shared_ptr<State>*>(argument));
        state = std::move(*handedOver);
    }
    state->inMain.store(true);
    Thread* owner = state->owner.load();
    if (owner != nullptr && state->started.load()) {
        setName(Identity::GetModuleName(owner) + "_" + Identity::GetInstanceName(owner));
        owner->main();
    }
    state->inMain.store(false);
    state->finished.store(true);
    return nullptr;
}

void Thread::setName(const std::string& name)
{
    SetCurrentThreadName(name);
}

std::string Thread::getName()
{
    return GetCurrentThreadName();
}

namespace impl {

int ComputeThreadPriority(Thread::Priority::Enum level, int current, int lowest, int highest)
{
    const double p = current;
    double wanted = 0.0;
    switch (level) {
    case Thread::Priority::LOWEST: wanted = lowest; break;
    case Thread::Priority::LOWER: wanted = p + 0.7 * (lowest - p); break;
    case Thread::Priority::LOW: wanted = p + 0.3 * (lowest - p); break;
    case Thread::Priority::NORMAL: wanted = p; break;
    case Thread::Priority::HIGH: wanted = p + 0.3 * (highest - p); break;
    case Thread::Priority::HIGHER: wanted = p + 0.7 * (highest - p); break;
    case Thread::Priority::HIGHEST: wanted = highest; break;
    default: wanted = 0.0; break;
    }
    return static_cast<int>(wanted);
}

} // namespace impl

void Thread::setPriority(Priority::Enum level)
{
    try {
        const Logger::Logged log("ThreadSched", std::string());
        int policy = 0;
        sched_param current{};
        const int readResult = pthread_getschedparam(pthread_self(), &policy, &current);
        if (readResult != 0) {
            QX_LOG_TO(log, LoggerVerbosity::ERROR)
                << QX_LOG_TEXT("Cannot read the thread's scheduling: ") << SystemErrorText(readResult);
            current.sched_priority = 0;
        }

        sched_param wanted{};
        wanted.sched_priority = impl::ComputeThreadPriority(level, current.sched_priority,
                                                            sched_get_priority_min(SCHED_FIFO),
                                                            sched_get_priority_max(SCHED_FIFO));
        switch (pthread_setschedparam(pthread_self(), SCHED_FIFO, &wanted)) {
        case ESRCH:
            QX_LOG_TO(log, LoggerVerbosity::ERROR) << QX_LOG_TEXT("No thread to set the scheduling of");
            break;
        case EOPNOTSUPP:
            QX_LOG_TO(log, LoggerVerbosity::ERROR) << QX_LOG_TEXT("Scheduling policy not supported");
            break;
        case EINVAL:
            QX_LOG_TO(log, LoggerVerbosity::ERROR)
                << QX_LOG_TEXT("Invalid scheduling priority ") << wanted.sched_priority;
            break;
        default:
            // Success, and a missing right to real-time scheduling, are silent.
            break;
        }
    } catch (...) {
        // Scheduling is a wish: nothing here may fail the caller.
    }
}

} // namespace qx::sys
