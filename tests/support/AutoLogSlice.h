#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx::test {

// The lines that a child process (a death test) adds to the automatic log, decoded with
// the independent decoder. mark() notes where the file ends now; lines() decodes what
// follows. The slice starts inside a chain, so the chain is not checked.
class AutoLogSlice
{
public:
    // Makes this process's logger (in the sandbox's log directory) when it does not exist yet.
    AutoLogSlice();

    void mark();
    [[nodiscard]] std::vector<std::string> lines() const;

    // How many of the lines contain the text.
    [[nodiscard]] static std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text);

private:
    std::string path_;
    std::size_t linesBefore_ = 0;
};

} // namespace qx::test
