// Runs a fuzz target without libFuzzer: every file of the corpus folder, then a bounded number of
// mutations of them (byte changes, insertions of JSON tokens, cuts and repeats, and balanced nesting of
// a piece up to a hundred thousand levels deep) from a fixed seed, so that the normal test run
// exercises the target the same way every time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as with libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t maximumSize = 1 << 16;
const char* const tokens[] = {"{",
                              "}",
                              "[",
                              "]",
                              ",",
                              ":",
                              "\"",
                              "\"_0\"",
                              "null",
                              "true",
                              "1e308",
                              "-0",
                              "1e400",
                              "9223372036854775808",
                              "\"arrow\"",
                              "\"line\"",
                              "{\"x\":1,\"y\":2}",
                              "\"rect\"",
                              "\"zoom\"",
                              "0",
                              "\\u0000",
                              "\xff"};

void run(const Bytes& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

// A piece of the input wrapped in arrays or single-key objects, closed again: well-formed JSON whenever
// the piece is, nested from one level to about 130,000 (the size limit does not apply).
Bytes nested(Bytes b, std::mt19937& random) {
    const std::size_t at = b.empty() ? 0 : random() % b.size();
    const std::size_t length = b.empty() ? 0 : random() % (b.size() - at + 1);
    const std::size_t levels = std::size_t{1} << (random() % 18);
    const bool arrays = random() % 2 == 0;
    const std::string open = arrays ? "[" : "{\"a\":", close = arrays ? "]" : "}";
    Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    out.reserve(b.size() + levels * (open.size() + close.size()));
    for (std::size_t i = 0; i < levels; ++i)
        out.insert(out.end(), open.begin(), open.end());
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + length));
    for (std::size_t i = 0; i < levels; ++i)
        out.insert(out.end(), close.begin(), close.end());
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at + length), b.end());
    return out;
}

Bytes mutated(Bytes b, std::mt19937& random) {
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
        const std::size_t at = b.empty() ? 0 : random() % b.size();
        switch (random() % 6) {
        case 0:
            if (!b.empty()) b[at] = static_cast<std::uint8_t>(random());
            break;
        case 1:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
            break;
        case 2:
            if (!b.empty())
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + random() % 16)));
            break;
        case 3: {
            const std::string t = tokens[random() % std::size(tokens)];
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), t.begin(), t.end());
            break;
        }
        case 4:
            b.resize(at);
            break; // truncated
        case 5: {
            const std::size_t length = std::min<std::size_t>(b.size() - at, 1 + random() % 64);
            const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at),
                              b.begin() + static_cast<std::ptrdiff_t>(at + length));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        }
        if (b.size() > maximumSize) b.resize(maximumSize);
    }
    if (random() % 8 == 0) b = nested(std::move(b), random);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder [mutations]\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
    // Read in file-name order, so that every run mutates the same inputs in the same order.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    for (const auto& path : files) {
        std::ifstream file(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (corpus.empty()) return 2;
    for (const Bytes& input : corpus)
        run(input);
    std::mt19937 random(20240601);
    for (long i = 0; i < mutations; ++i)
        run(mutated(corpus[random() % corpus.size()], random));
    std::printf("%zu corpus files and %ld mutations ran clean\n", corpus.size(), mutations);
    return 0;
}
