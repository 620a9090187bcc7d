#include "core/sys/libutils/ThreadName.h"

#include <array>
#include <pthread.h>
#include <sstream>
#include <sys/prctl.h>

namespace qx::sys {

namespace {
// The kernel keeps 15 characters and a NUL.
constexpr std::size_t THREAD_NAME_BUFFER_SIZE = 16;
} // namespace

void SetCurrentThreadName(const std::string& name)
{
    std::array<char, THREAD_NAME_BUFFER_SIZE> buffer{};
    name.copy(buffer.data(), buffer.size() - 1);
    (void)prctl(PR_SET_NAME, buffer.data(), 0, 0, 0); // a thread without a name still works
}

std::string GetCurrentThreadName()
{
    const pthread_t id = pthread_self();
    std::array<char, THREAD_NAME_BUFFER_SIZE> buffer{};
    (void)prctl(PR_GET_NAME, buffer.data(), 0, 0, 0); // on failure the name stays empty
    const std::string name(buffer.data());

    std::ostringstream text;
    text << name;
    if (name.find('_') == std::string::npos) {
        text << "*_";
    }
    text << std::hex << static_cast<unsigned long>(id);
    return text.str();
}

} // namespace qx::sys
