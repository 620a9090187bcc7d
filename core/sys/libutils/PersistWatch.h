#pragma once

#include <string>

#include <poll.h>

#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/PersistTree.h"

namespace qx::sys {

class IPersistWatch
{
public:
    struct Change
    {
        enum Enum { VALUES = 0, NODES = 1 };
    };

    virtual ~IPersistWatch() = default;
    virtual void watch(Change::Enum change, bool subtree) = 0;
    virtual void endWatch() = 0;
    // False when not watching; otherwise takes in pending change events.
    [[nodiscard]] virtual bool watching() = 0;
    // True once per detected change of the hive file.
    [[nodiscard]] virtual bool changeDetected() = 0;
};

// Watches the hive file (not one node of it) for changes through inotify.
// The flag is raised by watching() when the file was changed; not guarded
// against use from several threads.
class PersistWatch : public IPersistWatch, public AutoFlag
{
public:
    PersistWatch(PersistFlags flags, const PersistPath& path);
    PersistWatch(const PersistWatch&) = delete;
    PersistWatch& operator=(const PersistWatch&) = delete;
    ~PersistWatch() override;

    // Both arguments are ignored: any change of the file counts.
    void watch(Change::Enum change, bool subtree) override;
    void endWatch() override;
    [[nodiscard]] bool watching() override;
    [[nodiscard]] bool changeDetected() override;

private:
    struct Inotify
    {
        int fd = -1;
        int wd = -1;
        pollfd poll{};
    };

    [[nodiscard]] bool drainEvents();

    PersistPath m_path;
    PersistFlags m_flags;
    Inotify m_inotify;
    bool m_watching = false;
    std::string m_fileName; // the hive's name within the watched directory
};

} // namespace qx::sys
