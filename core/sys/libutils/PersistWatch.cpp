/*
 * Reports changes to the hive file through inotify without blocking. The constructor opens a
 * non-blocking inotify descriptor, and watch() adds a watch on the directory that holds the hive
 * and remembers the hive's file name. Each call of watching() polls with a zero timeout, reads
 * every queued event and raises the inherited flag when any event names the hive. changeDetected()
 * only consumes that flag, so a change is seen only after watching() has taken the events in; the
 * destructor ends the watch before closing the descriptor.
 */
#include "core/sys/libutils/PersistWatch.h"

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

#include "core/sys/libutils/PersistHive.h"

namespace qx::sys {

namespace {

// The hive is replaced by renaming a new file over it, which never modifies
// the old inode; so the directory is watched and its events are filtered by
// the hive's name. IN_MODIFY still catches editors that write in place.
constexpr std::uint32_t WATCH_MASK = IN_MODIFY | IN_MOVED_TO | IN_CREATE;

// Splits at the last slash: "/etc/qx/hive.xml" gives {"/etc/qx", "hive.xml"}, "/hive.xml" gives
// {"/", "hive.xml"} and a bare "hive.xml" gives {".", "hive.xml"}.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

PersistWatch::PersistWatch(PersistFlags flags, const PersistPath& path) : AutoFlag(false), m_path(path), m_flags(flags)
{
    // On failure the descriptor stays negative, watch() then never adds a watch, and watching()
    // keeps returning false.
    m_inotify.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_inotify.poll.fd = m_inotify.fd;
    m_inotify.poll.events = POLLIN;
}

PersistWatch::~PersistWatch()
{
    endWatch();
    if (m_inotify.fd >= 0) {
        ::close(m_inotify.fd);
    }
}

void PersistWatch::watch(Change::Enum /*change*/, bool /*subtree*/)
{
    // A second watch() while already watching is ignored, so at most one watch descriptor is held
    // at a time.
    if (m_inotify.fd < 0 || m_watching) {
        return;
    }
    const auto [directory, fileName] = splitPath(hiveTargetPath(hiveLocation(std::string(), std::string())));
    const int wd = ::inotify_add_watch(m_inotify.fd, directory.c_str(), WATCH_MASK);
    if (wd >= 0) {
        m_inotify.wd = wd;
        m_fileName = fileName;
        m_watching = true;
    }
}

void PersistWatch::endWatch()
{
    if (!m_watching) {
        return;
    }
    (void)::inotify_rm_watch(m_inotify.fd, m_inotify.wd); // fails only when the directory went away, taking the watch
    m_inotify.wd = -1;
    m_watching = false;
}

bool PersistWatch::drainEvents()
{
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so once the queue is empty read fails with EAGAIN and
        // the function returns; only EINTR retries.
        const ssize_t count = ::read(m_inotify.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return changed;
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            inotify_event event{};
            // Each record is a fixed header followed by event.len null-padded name bytes; copying
            // the header out avoids reading it in place from a char buffer, and a record cut off
            // at the buffer's end ends this pass.
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* name = buffer + offset + sizeof(inotify_event);
            const ssize_t next = offset + static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (next > count) {
                break;
            }
            // strnlen drops the padding, so a name padded out to 16 bytes compares at its real
            // length.
            if (event.len > 0 && m_fileName == std::string(name, ::strnlen(name, event.len))) {
                changed = true;
            }
            offset = next;
        }
    }
}

bool PersistWatch::watching()
{
    if (!m_watching) {
        return false;
    }
    m_inotify.poll.revents = 0;
    // The zero timeout never blocks; events for other files in the same directory are read and
    // dropped without raising the flag.
    if (::poll(&m_inotify.poll, 1, 0) > 0 && (m_inotify.poll.revents & POLLIN) != 0 && drainEvents()) {
        raise();
    }
    return true;
}

bool PersistWatch::changeDetected()
{
    return wait(0);
}

} // namespace qx::sys
