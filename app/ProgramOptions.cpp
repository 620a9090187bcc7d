#include "app/ProgramOptions.h"

#include "core/sys/libutils/ObfuscatedString.h"

namespace qx::app {

namespace {

std::string GroupName()
{
    return QX_OBFUSCATED("TunekitOpts").plain();
}

} // namespace

ProgramOptions::ProgramOptions()
    : qx::sys::GroupOption(GroupName(), qx::sys::Copyright("Copyright (c) Quoxel Ltd. All rights reserved."),
                           "Tunekit", ""),
      batch(*this, "batch"), help(*this, "help")
{
}

} // namespace qx::app
