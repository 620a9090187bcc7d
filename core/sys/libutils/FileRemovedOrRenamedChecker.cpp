/*
 * Supplies the checker factory, which on this platform always returns a checker that never reports
 * a removal or rename.
 */
#include "core/sys/libutils/FileRemovedOrRenamedChecker.h"

namespace qx::sys {

bool NullFileRemovedOrRenamedChecker::fileWasRemovedOrRenamed()
{
    return false;
}

std::unique_ptr<FileRemovedOrRenamedChecker> CreateFileRemovedOrRenamedChecker(const std::string& /*path*/)
{
    return std::make_unique<NullFileRemovedOrRenamedChecker>();
}

} // namespace qx::sys
