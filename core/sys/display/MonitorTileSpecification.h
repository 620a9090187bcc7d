#pragma once

#include <ostream>
#include <string>

#include "core/sys/libutils/Geometry.h"

namespace qx::sys {

// One tile of a display that is driven as several tiles.
struct MonitorTileSpecification {
    MonitorTileSpecification(geometry::Point_<int> const& indexValue, geometry::Dimension_<int> const& totalTilesValue,
                             geometry::Dimension_<int> const& dimensionValue, std::string const& topologyIdValue,
                             bool canFitEntireDisplayValue);

    bool operator==(MonitorTileSpecification const& other) const = default;

    geometry::Point_<int> index;          // zero-based column (x) and row (y)
    geometry::Dimension_<int> totalTiles; // columns and rows
    geometry::Dimension_<int> dimension;  // one tile, in pixels
    std::string topologyId;               // shared by every tile of one display
    bool canFitEntireDisplay = false;     // one tile alone can show the whole picture
};

// The absence of tiling, told by equality with this value: index 0,0, no tiles,
// no size, no topology id.
extern const MonitorTileSpecification NO_TILING_INFORMATION;

// "MonitorTileSpecification: topologyIdABC; can fit entire display: 0; index 1,0;
// total tiles 2x1; dimension 1920x2160", without a line break.
std::ostream& operator<<(std::ostream& os, MonitorTileSpecification const& tile);

} // namespace qx::sys
