#include "tests/support/GeneratedPackage.h"

#include "tests/support/ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

namespace qx::test {

namespace {

using Variants = std::map<std::string, std::vector<std::uint8_t>>;

std::string supportDirectory() {
    const char* dir = std::getenv("QX_TEST_SUPPORT_DIR");
    if (dir == nullptr || *dir == '\0') {
        throw std::runtime_error("QX_TEST_SUPPORT_DIR is not set");
    }
    return dir;
}

void runScript(const std::string& arguments) {
    const std::string command = "python3 '" + supportDirectory() + "/make_package.py' " + arguments;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("package generation failed: " + command);
    }
}

std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("generated package missing: " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every variant for one set of arguments, from a single run of the script.
Variants runForAllVariants(const std::string& extraArguments) {
    const ScratchDirectory directory("qx-packages");
    runScript("--all-to '" + directory.path().string() + "' " + extraArguments);
    Variants variants;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        variants.emplace(entry.path().stem().string(), readWhole(entry.path()));
    }
    return variants;
}

} // namespace

std::vector<std::uint8_t> runPackageGenerator(const std::string& variant, const std::string& extraArguments) {
    const ScratchDirectory directory("qx-package");
    const std::filesystem::path out = directory.path() / "package.spkg";
    runScript("--out '" + out.string() + "' --variant '" + variant + "' " + extraArguments);
    return readWhole(out);
}

std::vector<std::uint8_t> generatePackage(const std::string& variant, const std::string& extraArguments) {
    // The generator is deterministic, so all variants are made once per process and argument set:
    // a test binary asks for many of them, and every run of the script costs a Python start.
    static std::mutex mutex;
    static std::map<std::string, Variants> made;
    const std::lock_guard lock(mutex);
    auto found = made.find(extraArguments);
    if (found == made.end()) {
        found = made.emplace(extraArguments, runForAllVariants(extraArguments)).first;
    }
    const auto package = found->second.find(variant);
    if (package == found->second.end()) {
        throw std::runtime_error("no package variant named " + variant);
    }
    return package->second;
}

} // namespace qx::test
