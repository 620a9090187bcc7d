#pragma once

#include <memory>
#include <pthread.h>

namespace qx::sys {

// Recursive mutex: the owning thread may enter again, and must leave once per enter.
class CriticalSection
{
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() const;
    [[nodiscard]] bool tryEnterNow() const;
    void leave() const;

private:
    std::unique_ptr<pthread_mutex_t> mutex_;
};

// Holds a CriticalSection for a scope, so that a throw under the lock releases it.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(const CriticalSection& section)
        : section_(section)
    {
        section_.enter();
    }
    ~CriticalSectionLock() { section_.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    const CriticalSection& section_;
};

} // namespace qx::sys
