#pragma once

// Selecting the configuration to program from the configuration name a device reports.
// A name is normalised ('@' for every ' ', '-', '.', '_') and parsed into a key:
//   ...@T1...@T2@FIRST@SECOND
// prefix: everything through the fourth '@' from the end plus the one character after it;
// FIRST and SECOND: unsigned numbers. A table name is a candidate when it begins with the
// prefix, has the same FIRST and a SECOND from 0 to 500 below the key's; of the candidates
// the greatest name in byte-wise order wins.

#include <string>

namespace qx::app {

// The .mem text of the configuration selected for `name`; empty when none is.
[[nodiscard]] std::string getConfig(const std::string& name);

// The table name selected for a normalised name; empty when none is.
[[nodiscard]] std::string getBestConfig(const std::string& name);

[[nodiscard]] std::string unifyString(std::string name);

} // namespace qx::app
