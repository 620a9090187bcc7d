#pragma once

// The command line of the tool.

#include "core/sys/libutils/options/GroupOption.h"

namespace qx::app {

class ProgramOptions : public qx::sys::GroupOption {
public:
    ProgramOptions();

    // Serve one device after another without prompting.
    qx::sys::OptionInGroup<qx::sys::option::Flag> batch;
    qx::sys::OptionInGroup<qx::sys::option::Flag> help;
};

} // namespace qx::app
