/*
 * Sorts, merges, compares and filters lists of display modes, and picks the listed mode that best
 * serves a wanted one. Most routines go through SortModesUnique, which puts a list in the
 * DisplayMode order and drops modes that are equal but for their clock. The membership predicate
 * and GetBestMode then search that sorted copy with binary or reverse searches. GetBestMode first
 * fixes a size with chooseSize, then tries exactTarget and two reverse scans of that size, and
 * only then falls back to the largest listed mode.
 */
#include "core/sys/display/DisplayModes.h"

#include <algorithm>
#include <optional>

#include "core/sys/libutils/ErrorCodeException.h"

namespace qx::sys {

namespace {

// Depth given to every entry of defaultModes.
constexpr std::int32_t DEFAULT_DEPTH = 16;
// exactTarget tries this depth when 32 is wanted but not listed at the chosen size.
constexpr std::int32_t PACKED_DEPTH = 24;
constexpr std::int32_t SCANOUT_DEPTH = 32;
// A mode of the chosen size below this depth is taken only when nothing else is left.
constexpr std::int32_t LEAST_USABLE_DEPTH = 16;

bool sameSize(DisplayMode const& a, DisplayMode const& b) { return a.width == b.width && a.height == b.height; }

// The first size, in mode order, that covers the wanted one; else the largest.
DisplayMode chooseSize(std::vector<DisplayMode> const& sorted, DisplayMode const& wanted) {
    // The order sorts by width first, so the narrowest covering width wins, then the shortest
    // covering height. Wanting 1000x700 from 800x600, 1024x768 and 1280x720 gives 1024x768, even
    // though 1280x720 also covers.
    const auto covering = std::find_if(sorted.begin(), sorted.end(), [&](DisplayMode const& mode) {
        return mode.width >= wanted.width && mode.height >= wanted.height;
    });
    // Nothing covers the wanted size, so the last mode in order is used: the widest, then the
    // tallest.
    return covering != sorted.end() ? *covering : sorted.back();
}

template <typename Predicate>
std::optional<DisplayMode> lastMatching(std::vector<DisplayMode> const& sorted, Predicate predicate) {
    // Within one size the order puts refresh before depth, so the first reverse match has the
    // fastest refresh, and the deepest mode among equal refreshes.
    const auto found = std::find_if(sorted.rbegin(), sorted.rend(), predicate);
    if (found == sorted.rend()) {
        return std::nullopt;
    }
    return *found;
}

// The wanted depth and refresh at the chosen size, when listed exactly (24 bits
// standing in for a wanted 32); the clock of such a result is not taken over.
std::optional<DisplayMode> exactTarget(std::vector<DisplayMode> const& sorted, DisplayMode target) {
    // The target's clock is 0, but equality ignores clocks, so a listed mode with any clock
    // matches.
    if (std::binary_search(sorted.begin(), sorted.end(), target)) {
        return target;
    }
    // A wanted 32 bits is met by a listed 24-bit mode; the result then carries depth 24.
    if (target.depth == SCANOUT_DEPTH) {
        target.depth = PACKED_DEPTH;
        if (std::binary_search(sorted.begin(), sorted.end(), target)) {
            return target;
        }
    }
    return std::nullopt;
}

} // namespace

// The separator is empty only before the first mode, so there is no leading or trailing space and
// an empty list prints nothing.
std::ostream& operator<<(std::ostream& os, std::vector<DisplayMode> const& modes) {
    const char* separator = "";
    for (auto const& mode : modes) {
        os << separator << mode;
        separator = " ";
    }
    return os;
}

// The stable sort keeps input order among modes that differ only in clock, so unique keeps the
// first of them that was given.
void SortModesUnique(std::vector<DisplayMode>& modes) {
    std::stable_sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
}

std::vector<DisplayMode> SortedUniqueModes(std::vector<DisplayMode> modes) {
    SortModesUnique(modes);
    return modes;
}

std::vector<DisplayMode> MergeModeLists(std::vector<DisplayMode> const& first, std::vector<DisplayMode> const& second) {
    std::vector<DisplayMode> merged(first);
    merged.insert(merged.end(), second.begin(), second.end());
    SortModesUnique(merged);
    return merged;
}

bool ModeInList(DisplayMode const& mode, std::vector<DisplayMode> const& modes) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Both are copies, so sorting leaves the caller's lists untouched; vector equality uses the
// clock-blind DisplayMode equality.
bool AreDisplayModesEqual(std::vector<DisplayMode> first, std::vector<DisplayMode> second) {
    SortModesUnique(first);
    SortModesUnique(second);
    return first == second;
}

// The list is sorted once here, so each call is a binary search.
IsInListPredicate::IsInListPredicate(std::vector<DisplayMode> const& modes) : sorted(SortedUniqueModes(modes)) {}

bool IsInListPredicate::operator()(DisplayMode const& mode) const {
    return std::binary_search(sorted.begin(), sorted.end(), mode);
}

IsNotInListPredicate::IsNotInListPredicate(std::vector<DisplayMode> const& modes) : inList(modes) {}

bool IsNotInListPredicate::operator()(DisplayMode const& mode) const { return !inList(mode); }

// An empty list throws before any search; every later step can then rely on sorted.back()
// existing.
DisplayMode GetBestMode(std::vector<DisplayMode> const& modes, DisplayMode const& wanted) {
    if (modes.empty()) {
        throw ErrorCodeException(ErrorCode::NO_CANDIDATE);
    }
    const std::vector<DisplayMode> sorted = SortedUniqueModes(modes);
    const DisplayMode size = chooseSize(sorted, wanted);
    // Only size, wanted depth and wanted refresh are compared, so a wanted mode with refresh 0
    // matches only a listed refresh of 0.
    if (auto exact = exactTarget(sorted, DisplayMode{size.width, size.height, wanted.depth, wanted.refreshHz, 0})) {
        return *exact;
    }
    // The wanted depth exists at this size but not at the wanted refresh, so the fastest refresh
    // at that depth is taken.
    if (auto fastest = lastMatching(sorted, [&](DisplayMode const& mode) {
            return sameSize(mode, size) && mode.depth == wanted.depth;
        })) {
        return *fastest;
    }
    // Any depth of at least LEAST_USABLE_DEPTH at the size, fastest refresh first.
    if (auto fastest = lastMatching(sorted, [&](DisplayMode const& mode) {
            return sameSize(mode, size) && mode.depth >= LEAST_USABLE_DEPTH;
        })) {
        return *fastest;
    }
    // Reached only when every mode of the chosen size is shallower than LEAST_USABLE_DEPTH.
    return sorted.back();
}

const std::array<DisplayMode, 19> defaultModes = {{
    {640, 480, DEFAULT_DEPTH, 60, 0},   {800, 600, DEFAULT_DEPTH, 60, 0},   {800, 600, DEFAULT_DEPTH, 72, 0},
    {800, 600, DEFAULT_DEPTH, 75, 0},   {1024, 768, DEFAULT_DEPTH, 60, 0},  {1280, 1024, DEFAULT_DEPTH, 60, 0},
    {1440, 900, DEFAULT_DEPTH, 60, 0},  {1680, 1050, DEFAULT_DEPTH, 60, 0}, {1600, 1200, DEFAULT_DEPTH, 60, 0},
    {1920, 1200, DEFAULT_DEPTH, 60, 0}, {2048, 1152, DEFAULT_DEPTH, 60, 0}, {768, 576, DEFAULT_DEPTH, 50, 0},
    {768, 576, DEFAULT_DEPTH, 60, 0},   {720, 480, DEFAULT_DEPTH, 60, 0},   {1280, 720, DEFAULT_DEPTH, 50, 0},
    {1280, 720, DEFAULT_DEPTH, 60, 0},  {1366, 768, DEFAULT_DEPTH, 60, 0},  {1920, 1080, DEFAULT_DEPTH, 50, 0},
    {1920, 1080, DEFAULT_DEPTH, 60, 0},
}};

// The copy keeps the array's order, which is not the mode order; callers needing order must sort
// it.
std::vector<DisplayMode> defaultModeList() { return {defaultModes.begin(), defaultModes.end()}; }

} // namespace qx::sys
