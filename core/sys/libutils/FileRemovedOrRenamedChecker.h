#pragma once

#include <memory>
#include <string>

namespace qx::sys {

class FileRemovedOrRenamedChecker
{
public:
    virtual ~FileRemovedOrRenamedChecker() = default;
    [[nodiscard]] virtual bool fileWasRemovedOrRenamed() = 0;
};

// Never reports a change.
class NullFileRemovedOrRenamedChecker final : public FileRemovedOrRenamedChecker
{
public:
    [[nodiscard]] bool fileWasRemovedOrRenamed() override;
};

// The path is not watched on this platform: the result is a NullFileRemovedOrRenamedChecker.
[[nodiscard]] std::unique_ptr<FileRemovedOrRenamedChecker> CreateFileRemovedOrRenamedChecker(const std::string& path);

} // namespace qx::sys
