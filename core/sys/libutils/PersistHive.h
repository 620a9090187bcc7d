#pragma once

#include <string>
#include <string_view>

// The hive file: where it lives, how it is read, and how it is replaced.
namespace qx::sys {

inline constexpr char HiveDefaultFileName[] = ".qx.xml";

// The document a missing hive is created with: eleven CRLF-terminated lines.
[[nodiscard]] std::string_view hiveDefaultDocument();

// "/var/log/quoxel/", the directory of the hive unless configured otherwise.
[[nodiscard]] std::string hiveBaseLocation();
// "/tmp/.qx.log", read when the location cannot be read and written when the
// location cannot be written. Shared with other users, so it is only trusted
// when it is our own regular file that nobody else can write.
[[nodiscard]] std::string hiveFallbackLocation();

// The first call fixes the location for the process: directory (default
// hiveBaseLocation()) directly followed by the file name (default ".qx.xml"),
// with a leading '~' expanded. Later calls return the kept text whatever their
// arguments.
const std::string& hiveLocation(const std::string& fileName, const std::string& directory);

// "~" and "~/..." take HOME (else the real user's home), "~name/..." that
// user's home; a home that cannot be found leaves the text as it is.
[[nodiscard]] std::string expandHome(const std::string& location);

// The whole hive text. When neither the location nor the fallback can be
// read, the default document is created at the first of them that does not
// exist yet (an existing file is never replaced here) and read back. Throws
// the plain texts "Cannot create hive" / "Still cannot open hive".
[[nodiscard]] std::string readXml(const std::string& location);

// Replaces the hive at the location, else at the fallback, with text: written
// to a new file in the same directory with the old file's owner, group and
// permissions, synced, then renamed over the old one, so a reader sees either
// the old or the new document. A hive whose directory takes no new file or has
// no room for one, whose owner cannot be kept on one, or which is a mount point
// (a bind-mounted file) is written in place instead: only once its file system
// has given room for the whole text, and with its old bytes put back when a
// write after that fails. Only a hive we cannot write (or, where it must be
// written in place, cannot read back) sends the text to the fallback. Throws
// the plain text "Cannot create hive" when neither place can take the text, and
// Failure naming the file and the system error when writing fails (the old
// file then stays as it was).
void writeXml(const std::string& location, std::string_view text);

// The file that writeXml replaces for this location: symbolic links of the
// location resolved, so the link itself survives.
[[nodiscard]] std::string hiveTargetPath(const std::string& location);

namespace test {

// Test seam: moves the hive's base directory and fallback file away from the
// real system places. Only effective before the location is fixed (the first
// settings access or configure); returns false afterwards. The test main calls
// it with a per-process temporary directory before any test runs.
bool redirectHive(const std::string& baseDirectory, const std::string& fallbackFile);

} // namespace test

} // namespace qx::sys
