#include "core/sys/libutils/CriticalSection.h"

#include <stdexcept>
#include <string>

namespace qx::sys {

namespace {

void checkMutexCall(int result, const char* call)
{
    if (result != 0) {
        throw std::runtime_error(std::string(call) + " failed with error " + std::to_string(result));
    }
}

} // namespace

CriticalSection::CriticalSection()
    : mutex_(std::make_unique<pthread_mutex_t>())
{
    pthread_mutexattr_t attributes;
    checkMutexCall(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
    const int typeResult = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int initResult = typeResult == 0 ? pthread_mutex_init(mutex_.get(), &attributes) : typeResult;
    pthread_mutexattr_destroy(&attributes);
    checkMutexCall(initResult, "pthread_mutex_init");
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(mutex_.get());
}

void CriticalSection::enter() const
{
    // A recursive mutex fails only for a count overflow or a destroyed mutex: a programming error.
    checkMutexCall(pthread_mutex_lock(mutex_.get()), "pthread_mutex_lock");
}

bool CriticalSection::tryEnterNow() const
{
    return pthread_mutex_trylock(mutex_.get()) == 0;
}

void CriticalSection::leave() const
{
    (void)pthread_mutex_unlock(mutex_.get()); // fails only when not held: nothing to undo
}

} // namespace qx::sys
