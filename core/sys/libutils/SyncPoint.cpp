/*
 * Implements the flush-event helpers and the process-wide requestor id counter declared with
 * SyncPoint. The factories fill in the event code and byte count, and equality and printing use
 * all three fields.
 */
#include "core/sys/libutils/SyncPoint.h"

#include <atomic>
#include <string>

namespace qx::sys {

namespace {

// fetch_add returns the value before adding, so the first id is 0; relaxed ordering still gives
// every caller a distinct value until the counter wraps.
std::atomic<std::uint32_t> requestorCounter{0};

} // namespace

// Complete event with a byte count of 0.
AsyncFlushEvent AsyncFlushEvent::createCompleteEvent(const SyncPoint& point) { return AsyncFlushEvent(point); }

AsyncFlushEvent AsyncFlushEvent::createSubmittedEvent(const SyncPoint& point, std::uint64_t bytes) {
    return AsyncFlushEvent(point, Submitted, bytes);
}

bool AsyncFlushEvent::operator==(const AsyncFlushEvent& other) const {
    return syncPoint == other.syncPoint && code == other.code && bytesSinceLastFlush == other.bytesSinceLastFlush;
}

std::ostream& operator<<(std::ostream& os, const AsyncFlushEvent& event) {
    // Decimal whatever base the caller left the stream in.
    return os << "syncPoint " << std::to_string(event.syncPoint.first) << ' ' << std::to_string(event.syncPoint.second)
              << " code " << std::to_string(static_cast<std::uint32_t>(event.code)) << " bytesSinceLastFlush "
              << std::to_string(event.bytesSinceLastFlush);
}

std::uint32_t generateRequestorId() { return requestorCounter.fetch_add(1, std::memory_order_relaxed); }

} // namespace qx::sys
