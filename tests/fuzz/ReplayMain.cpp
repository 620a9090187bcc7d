// The plain program around a fuzz target: runs every file named on the command line (or
// found in a directory named there) through the target once, so the corpus guards against
// regressions without a fuzzing engine. `--write-seeds DIR` writes the target's seeds.
// Only a corpus directory is judged by the target's main roads: a single file replayed on
// its own (a fix checked, a bisection) passes when it runs through without a finding.

#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

qx::fuzz::Bytes ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return qx::fuzz::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int WriteSeeds(const fs::path& directory) {
    fs::create_directories(directory);
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with("seed-")) {
            fs::remove(entry.path());
        }
    }
    int count = 0;
    for (const qx::fuzz::Seed& seed : qx::fuzz::Seeds()) {
        std::ofstream file(directory / ("seed-" + seed.name), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write seed %s\n", seed.name.c_str());
            return 2;
        }
        ++count;
    }
    std::printf("%d seeds written to %s\n", count, directory.c_str());
    return 0;
}

struct Inputs {
    std::vector<fs::path> files;
    bool corpus = false; // a directory was named, whose roads are judged
};

Inputs InputFiles(int argc, char** argv) {
    Inputs inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            std::vector<fs::path> inside;
            for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    inside.push_back(entry.path());
                }
            }
            std::sort(inside.begin(), inside.end());
            inputs.files.insert(inputs.files.end(), inside.begin(), inside.end());
            inputs.corpus = true;
        } else {
            inputs.files.push_back(path);
        }
    }
    return inputs;
}

// A replay passes only when its corpus took every road the target declared, and a target
// must declare one: a replay that proves nothing ran is no guard.
bool RoadsTaken() {
    if (qx::fuzz::MainRoad::All().empty()) {
        std::fprintf(stderr, "fuzz replay: the target declares no main road\n");
        return false;
    }
    bool all = true;
    for (const qx::fuzz::MainRoad* road : qx::fuzz::MainRoad::All()) {
        if (road->count() == 0) {
            std::fprintf(stderr, "fuzz replay: no input of the corpus reached %s\n", road->what().c_str());
            all = false;
        } else {
            std::printf("%s: %zu inputs\n", road->what().c_str(), road->count());
        }
    }
    return all;
}

} // namespace

int main(int argc, char** argv) {
    // Seeds come from the test support's generators, which find themselves through this.
    ::setenv("QX_TEST_SUPPORT_DIR", QX_TEST_SUPPORT_DIR, 0);
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        return WriteSeeds(argv[2]);
    }
    LLVMFuzzerInitialize(&argc, &argv);
    const Inputs inputs = InputFiles(argc, argv);
    const std::vector<fs::path>& files = inputs.files;
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: %s CORPUS_DIR... | FILE... | --write-seeds DIR\n"
                     "  a corpus directory fails unless its inputs took every main road of the target;\n"
                     "  files named on their own only have to run through without a finding\n",
                     argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& file : files) {
        const qx::fuzz::Bytes bytes = ReadFile(file);
        std::fprintf(stderr, "%s\n", file.c_str()); // names the input if it crashes
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu inputs replayed in %.2f s\n", files.size(), elapsed);
    return !inputs.corpus || RoadsTaken() ? 0 : 1;
}
