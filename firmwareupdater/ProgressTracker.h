#pragma once

#include <cstdint>

namespace qx::vorn::qx3::libfirmwareupdater {

// Receives the progress of a DFU download after every block; the caller supplies it.
class ProgressTracker {
public:
    virtual ~ProgressTracker() = default;
    virtual void updateProgress(std::int64_t elapsedMs, std::int64_t remainingMs) = 0;

protected:
    ProgressTracker() = default;
    ProgressTracker(const ProgressTracker&) = default;
    ProgressTracker& operator=(const ProgressTracker&) = default;
};

} // namespace qx::vorn::qx3::libfirmwareupdater
