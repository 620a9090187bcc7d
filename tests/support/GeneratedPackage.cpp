#include "tests/support/GeneratedPackage.h"

#include "tests/support/ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qx::test {

namespace {

std::string supportDirectory() {
    const char* dir = std::getenv("QX_TEST_SUPPORT_DIR");
    if (dir == nullptr || *dir == '\0') {
        throw std::runtime_error("QX_TEST_SUPPORT_DIR is not set");
    }
    return dir;
}

} // namespace

std::vector<std::uint8_t> generatePackage(const std::string& variant, const std::string& extraArguments) {
    const ScratchDirectory directory("qx-package");
    const std::filesystem::path out = directory.path() / "package.spkg";
    const std::string command = "python3 '" + supportDirectory() + "/make_package.py' --out '" + out.string() +
                                "' --variant '" + variant + "' " + extraArguments;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("package generation failed: " + command);
    }
    std::ifstream file(out, std::ios::binary);
    if (!file) {
        throw std::runtime_error("generated package missing: " + out.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace qx::test
