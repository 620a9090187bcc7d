/*
 * Parses the command line, prints help on an unknown option or on -help, opens the USB bus and
 * runs the update flow; exit status 255, 1 or 0 tells which way it ended.
 */
#include "app/ProgramOptions.h"
#include "app/UpdateFlow.h"
#include "core/sys/libutils/MessageException.h"

#include <cstdint>
#include <iostream>

namespace {

constexpr int STATUS_UNKNOWN_OPTION = 255;
constexpr int STATUS_NO_USB = 1;

} // namespace

int main(int argc, char** argv)
{
    qx::app::ProgramOptions options;
    std::int32_t count = argc;
    try {
        options.parseArgs(count, argv);
    } catch (const qx::sys::MessageException&) {
        std::cout << std::endl;
        qx::app::printHelp();
        return STATUS_UNKNOWN_OPTION;
    }
    if (options.help.getValue()) {
        qx::app::printHelp();
        return 0;
    }
    const bool batch = options.batch.getValue();
    const auto bus = qx::app::createBus();
    if (!bus) {
        return STATUS_NO_USB;
    }
    qx::app::UpdateFlow(*bus, batch).run();
    return 0;
}
