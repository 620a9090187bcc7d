#pragma once

#include <array>
#include <ostream>
#include <vector>

#include "core/sys/display/DisplayMode.h"

namespace qx::sys {

// Each mode's text, separated by one space.
std::ostream& operator<<(std::ostream& os, std::vector<DisplayMode> const& modes);

// Sorted by the mode order; of modes equal but for their clock the first is kept.
void SortModesUnique(std::vector<DisplayMode>& modes);
[[nodiscard]] std::vector<DisplayMode> SortedUniqueModes(std::vector<DisplayMode> modes);
[[nodiscard]] std::vector<DisplayMode> MergeModeLists(std::vector<DisplayMode> const& first,
                                                      std::vector<DisplayMode> const& second);

[[nodiscard]] bool ModeInList(DisplayMode const& mode, std::vector<DisplayMode> const& modes);

// Same set of modes, whatever their order, duplicates and clocks.
[[nodiscard]] bool AreDisplayModesEqual(std::vector<DisplayMode> first, std::vector<DisplayMode> second);

// Membership in a list copied at construction, for filtering algorithms.
class IsInListPredicate {
public:
    explicit IsInListPredicate(std::vector<DisplayMode> const& modes);
    bool operator()(DisplayMode const& mode) const;

private:
    std::vector<DisplayMode> sorted;
};

class IsNotInListPredicate {
public:
    explicit IsNotInListPredicate(std::vector<DisplayMode> const& modes);
    bool operator()(DisplayMode const& mode) const;

private:
    IsInListPredicate inList;
};

// The listed mode that serves a wanted one best: the first size in mode order
// that is at least as wide and as tall (else the largest), with the wanted depth
// and refresh when listed, 24 bits for a wanted 32, else the fastest refresh of
// that size. Throws ErrorCodeException(NO_CANDIDATE) for an empty list.
[[nodiscard]] DisplayMode GetBestMode(std::vector<DisplayMode> const& modes, DisplayMode const& wanted);

extern const std::array<DisplayMode, 19> defaultModes;

[[nodiscard]] std::vector<DisplayMode> defaultModeList();

} // namespace qx::sys
