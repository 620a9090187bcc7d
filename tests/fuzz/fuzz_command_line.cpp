// Command lines: the tool's own options and a group of every typed option, parsed from
// tokens of any text. Parsing keeps the token array consistent however it ends.

#include "app/ProgramOptions.h"
#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/options/Blob.h"
#include "core/sys/libutils/options/GroupOption.h"
#include "core/sys/libutils/options/TypedOptions.h"
#include "tests/fuzz/FuzzTarget.h"

#include <algorithm>
#include <sstream>

namespace {

namespace option = qx::sys::option;

// Every typed option in one group, as a program would declare them.
struct TypedGroup {
    TypedGroup() : group("fuzz", qx::sys::Copyright("notice"), "Fuzz", "[options]") {
        for (option::Option* each : std::initializer_list<option::Option*>{&text, &number, &real, &on, &flag, &blob, &point}) {
            group.add(*each);
        }
    }

    qx::sys::GroupOption group;
    option::String text{"name", "x", "a text", "<text>"};
    option::Int number{"count", 3, "a number", "<n>"};
    option::Double real{"ratio", 0.5, "a ratio", "<r>"};
    option::Bool on{"enabled", false, "a switch"};
    option::Flag flag{"batch", "a flag"};
    option::Blob blob{"bytes", "", "some bytes", "<n> <b>..."};
    option::Point point{"at", {0, 0}, "a point"};
};

// Tokens separated by NUL bytes; token 0 is the program name.
std::vector<std::string> Tokens(std::string const& text) {
    std::vector<std::string> tokens{"fuzz"};
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    tokens.push_back(current);
    return tokens;
}

qx::fuzz::MainRoad toolRoad("a command line of the tool's options parsed");
qx::fuzz::MainRoad typedRoad("a command line of typed options with values parsed");

// Parses and checks that count and array agree, whichever way parsing ends. True when
// the options took tokens and refused none.
template <typename Group>
bool Parse(Group& group, std::vector<std::string> const& tokens) {
    std::vector<const char*> array;
    for (std::string const& token : tokens) {
        array.push_back(token.c_str());
    }
    std::int32_t count = static_cast<std::int32_t>(array.size());
    bool refused = false;
    try {
        group.parseArgs(count, array.data());
    } catch (std::exception const&) {
        refused = true; // unknown arguments, or an option refusing its value
    }
    qx::fuzz::Check(count >= 1 && count <= static_cast<std::int32_t>(tokens.size()), "token count out of range");
    qx::fuzz::Check(array[0] == tokens[0].c_str(), "program name moved");
    for (std::int32_t i = 1; i < count; ++i) {
        qx::fuzz::Check(std::any_of(tokens.begin(), tokens.end(),
                                    [&](std::string const& token) { return token.c_str() == array[i]; }),
                        "a token left that was never given");
    }
    return !refused && count < static_cast<std::int32_t>(tokens.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> tokens = Tokens(std::string(data, data + size));
    std::ostringstream sink;
    {
        qx::app::ProgramOptions options;
        if (Parse(options, tokens)) {
            toolRoad.taken();
        }
        options.listArgs(sink);
    }
    TypedGroup typed;
    const bool parsed = Parse(typed.group, tokens);
    sink << typed.group.toString();
    sink << typed.group.toCommandLine();
    // The printed command line has no quoting (an empty or blank-holding text does not
    // survive it), so it is only printed here, not parsed back.
    if (parsed) {
        typedRoad.taken();
    }
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    auto line = [](std::vector<std::string> const& tokens) {
        std::string text;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            text += (i == 0 ? "" : std::string(1, '\0')) + tokens[i];
        }
        return Bytes(text.begin(), text.end());
    };
    return {
        {"batch", line({"-batch"})},
        {"help-unknown", line({"-help", "-nope", "file"})},
        {"typed", line({"-name", "monitor", "-count", "-12", "-ratio", "1e3", "-enabled", "yes", "-bytes", "3", "01",
                        "ff", "7", "-at", "10,20"})},
        {"missing-values", line({"-name", "-count", "-bytes", "9", "-at"})},
    };
}
