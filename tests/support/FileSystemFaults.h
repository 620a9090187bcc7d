#pragma once

#include <cstddef>
#include <string>

// File-system calls that fail on purpose, for tests of what a writer leaves behind when the
// disk, the file system or the device gives out halfway. A test binary linked with
// -Wl,--wrap of fallocate, pwrite, ftruncate and fsync has those calls routed through here
// (the code under test has no seam); unarmed, they pass straight through.
namespace qx::test::faults {

enum class Call { Fallocate, Pwrite, Ftruncate, Fsync };

// One failure: the first call of `call` on the file at `path` (with `prefix`, on any file
// whose path begins with it) fails with `error`, once. A pwrite with `partial` writes that
// many bytes of its request first and returns their count, and the next pwrite on the file
// fails (a write cut short halfway); a fallocate with `partial` reserves only the first
// `partial` bytes of its range before it fails, which may grow the file by part of the
// request (as a file system that ran out partway through it does).
struct Fault
{
    Call call;
    std::string path;
    bool prefix = false;
    int error = 0;
    std::size_t partial = 0;
};

// Arms one fault in this process; the next Arm replaces it. Meant for a child process
// that runs one case: nothing here is guarded against other threads.
void Arm(const Fault& fault);
void Disarm();
// Whether the armed fault has struck.
[[nodiscard]] bool Struck();

} // namespace qx::test::faults
