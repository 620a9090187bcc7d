#pragma once

#include <cstdint>
#include <ostream>

namespace qx::sys {

// A point in a stream of asynchronous transfers: two 32-bit values. The default value
// (0xFFFFFFFF in both) marks no point.
struct SyncPoint {
    static constexpr std::uint32_t INVALID = 0xFFFFFFFFu;

    constexpr SyncPoint() = default;
    constexpr SyncPoint(std::uint32_t firstValue, std::uint32_t secondValue) : first(firstValue), second(secondValue) {}

    constexpr bool operator==(const SyncPoint& other) const { return first == other.first && second == other.second; }
    constexpr bool operator!=(const SyncPoint& other) const { return !(*this == other); }

    std::uint32_t first = INVALID;
    std::uint32_t second = INVALID;
};

// The invalid sync point. Defined by the DFU client's source, which makes it at start-up.
extern const SyncPoint InvalidSyncPoint;

// What happened at a sync point of an asynchronous flush.
struct AsyncFlushEvent {
    enum Code : std::uint32_t { Complete = 0, Submitted = 1 };

    explicit AsyncFlushEvent(const SyncPoint& point) : syncPoint(point) {}
    AsyncFlushEvent(const SyncPoint& point, Code eventCode, std::uint64_t bytes)
        : syncPoint(point), code(eventCode), bytesSinceLastFlush(bytes) {}

    static AsyncFlushEvent createCompleteEvent(const SyncPoint& point);
    static AsyncFlushEvent createSubmittedEvent(const SyncPoint& point, std::uint64_t bytes);

    bool operator==(const AsyncFlushEvent& other) const;

    SyncPoint syncPoint;
    Code code = Complete;
    std::uint64_t bytesSinceLastFlush = 0;
};

// syncPoint 4294967295 4294967295 code 1 bytesSinceLastFlush 4096
std::ostream& operator<<(std::ostream& os, const AsyncFlushEvent& event);

// A process-wide id: 0 on the first call, then 1, 2, ... wrapping after 0xFFFFFFFF.
// Safe on any thread.
std::uint32_t generateRequestorId();

} // namespace qx::sys
