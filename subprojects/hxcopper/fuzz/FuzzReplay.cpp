// The main a fuzz target is built with where no libFuzzer is at hand: it
// runs the target's entry point, LLVMFuzzerTestOneInput, over every file of
// the folders (or the files) given, and over a fixed number of mutations of
// each, made by a generator with a fixed seed, so that every run checks the
// same inputs and a failure comes back on the next run. A target reports a
// fault by aborting, after saying what broke on which text.
//
//   <target>_replay [--mutations N] <corpus folder or file>...

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void RunOne(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Bytes a record's text, like most texts, is cut at and built of: a
// mutation that brings one in reaches further than a random byte.
constexpr std::string_view kBytes{"\t\n\\-:.0123456789 \r\0\xff", 20};

// One edit of the kinds a cut, a slip or a joined file makes: bytes taken
// away, put in or changed, a line given twice, a piece of another input put
// in, the rest cut off.
void Mutate(std::string& text, const std::vector<std::string>& inputs, std::mt19937_64& random)
{
    const std::size_t at = random() % (text.size() + 1);
    switch (random() % 6) {
        case 0:
            text.erase(at, random() % 8);
            break;
        case 1:
            text.insert(at, 1, kBytes[random() % kBytes.size()]);
            break;
        case 2:
            if (at < text.size()) text[at] = static_cast<char>(random() % 256);
            break;
        case 3: {
            const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
            const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
            const std::size_t end = text.find('\n', start);
            if (end != std::string::npos) text.insert(start, text.substr(start, end + 1 - start));
            break;
        }
        case 4: {
            const std::string& other = inputs[random() % inputs.size()];
            const std::size_t from = random() % (other.size() + 1);
            text.insert(at, other.substr(from, random() % 64));
            break;
        }
        default:
            text.resize(at);
    }
}

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t mutations = 0;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument{argv[i]};
        if (argument == "--mutations") {
            const std::string_view count{i + 1 < argc ? argv[++i] : ""};
            const auto read = std::from_chars(count.data(), count.data() + count.size(), mutations);
            if (count.empty() || read.ec != std::errc{} ||
                read.ptr != count.data() + count.size()) {
                std::fprintf(stderr, "--mutations takes a whole number, not '%s'\n",
                             std::string{count}.c_str());
                return 2;
            }
            continue;
        }
        std::error_code error;
        if (std::filesystem::is_directory(argument, error)) {
            for (const auto& entry : std::filesystem::directory_iterator{argument}) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.emplace_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--mutations N] <corpus folder or file>...\n", argv[0]);
        return 2;
    }
    // In name order, whatever order the folder lists them in: the same
    // inputs and mutations on every run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> inputs;
    for (const auto& file : files) {
        std::ifstream probe{file, std::ios::binary};
        if (!probe) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        inputs.push_back(ReadWhole(file));
    }
    std::mt19937_64 random{20261218};
    for (const std::string& input : inputs) {
        RunOne(input);
        for (std::size_t round = 0; round < mutations; ++round) {
            std::string text = input;
            for (auto edits = 1 + random() % 4; edits > 0; --edits)
                Mutate(text, inputs, random);
            RunOne(text);
        }
    }
    std::printf("%zu inputs and %zu mutations of each read\n", inputs.size(), mutations);
    return 0;
}
