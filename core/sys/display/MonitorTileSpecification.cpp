/*
 * Builds tile specifications, defines the value that stands for no tiling, and prints a
 * specification on one line.
 */
#include "core/sys/display/MonitorTileSpecification.h"

namespace qx::sys {

MonitorTileSpecification::MonitorTileSpecification(geometry::Point_<int> const& indexValue,
                                                   geometry::Dimension_<int> const& totalTilesValue,
                                                   geometry::Dimension_<int> const& dimensionValue,
                                                   std::string const& topologyIdValue, bool canFitEntireDisplayValue)
    : index(indexValue), totalTiles(totalTilesValue), dimension(dimensionValue), topologyId(topologyIdValue),
      canFitEntireDisplay(canFitEntireDisplayValue) {}

// Equality is defaulted over all five fields, so any specification with a zero index, counts and
// size, an empty topology id and false fit compares equal to this one.
const MonitorTileSpecification NO_TILING_INFORMATION({0, 0}, {0, 0}, {0, 0}, "", false);

std::ostream& operator<<(std::ostream& os, MonitorTileSpecification const& tile) {
    return os << "MonitorTileSpecification: topologyId" << tile.topologyId
              << "; can fit entire display: " << tile.canFitEntireDisplay << "; index " << tile.index
              << "; total tiles " << tile.totalTiles << "; dimension " << tile.dimension;
}

} // namespace qx::sys
