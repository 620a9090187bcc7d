/*
 * Owns a uniquely named temporary directory for one test: the constructor creates it with mkdtemp,
 * the destructor removes it recursively, and copying is deleted so only one object ever removes
 * it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qx::test {

// A fresh directory below the system's temporary directory, removed with everything in
// it when the object goes.
class ScratchDirectory
{
public:
    explicit ScratchDirectory(const std::string& prefix = "qx-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory from " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        // Errors are swallowed, so a directory that is already gone or partly undeletable never
        // makes the destructor throw.
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace qx::test
