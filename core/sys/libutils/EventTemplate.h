#pragma once

#include <algorithm>
#include <vector>

#include "core/sys/libutils/CriticalSection.h"

namespace qx::sys {

// An event source that calls its listeners with events of type T.
template <typename T>
class EventTemplate
{
public:
    class Source;

    class Listener
    {
    public:
        virtual void onEvent(const Source* source, const T& event) = 0;
        virtual ~Listener() = default;
    };

    class Source
    {
    public:
        Source() = default;
        virtual ~Source() = default;
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

        // Calls onEvent of every listener in the order they arrived, one at a time, under
        // the source's (recursive) lock. Listeners may add or remove listeners meanwhile:
        // the delivery walks a copy of the list.
        void raise(const T& event) const
        {
            CriticalSectionLock lock(lock_);
            const std::vector<Listener*> listeners = listeners_;
            for (Listener* listener : listeners) {
                listener->onEvent(this, event);
            }
        }

        // The listener is not owned and must stay until removed; adding one twice has no
        // effect. The first listener calls listenerArrived.
        void addListener(Listener* listener)
        {
            CriticalSectionLock lock(lock_);
            if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
                return;
            }
            listeners_.push_back(listener);
            if (listeners_.size() == 1) {
                listenerArrived();
            }
        }

        // Removing an absent listener has no effect. The last one leaving calls listenersGone.
        void removeListener(Listener* listener)
        {
            CriticalSectionLock lock(lock_);
            const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
            if (found == listeners_.end()) {
                return;
            }
            listeners_.erase(found);
            if (listeners_.empty()) {
                listenersGone();
            }
        }

    protected:
        virtual void listenerArrived() {}
        virtual void listenersGone() {}

    private:
        std::vector<Listener*> listeners_;
        CriticalSection lock_;
    };
};

} // namespace qx::sys
