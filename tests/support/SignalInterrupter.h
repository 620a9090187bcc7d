#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace qx::test {

// Sends SIGUSR1 to one thread (by default the constructing one) every `interval` while it
// lives, with a handler installed without SA_RESTART, so that every blocking call of that
// thread fails with EINTR. Shows that sleeps and waits resume after signals.
class SignalInterrupter
{
public:
    explicit SignalInterrupter(std::chrono::milliseconds interval, pthread_t target = pthread_self())
        : target_(target)
    {
        struct sigaction action{};
        action.sa_handler = &SignalInterrupter::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        sender_ = std::thread([this, interval] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(interval);
                if (!stop_.load()) {
                    pthread_kill(target_, SIGUSR1);
                }
            }
        });
    }
    ~SignalInterrupter()
    {
        stop_.store(true);
        sender_.join();
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    SignalInterrupter(const SignalInterrupter&) = delete;
    SignalInterrupter& operator=(const SignalInterrupter&) = delete;

    // Signals delivered so far in the process.
    [[nodiscard]] static int delivered() { return count().load(); }

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> delivered{0};
        return delivered;
    }
    static void onSignal(int) { count().fetch_add(1); }

    pthread_t target_;
    struct sigaction previous_{};
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

} // namespace qx::test
