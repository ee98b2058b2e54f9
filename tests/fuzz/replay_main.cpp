// Replays the fuzz entry point where libFuzzer is not available (and in every test run): over
// each file of a corpus folder, then over deterministic random mutations of those files (byte
// changes, boundary values written over 32-bit fields, truncations, splices), within a time
// limit. A crash or a sanitizer report fails the test; the seed makes any failure repeatable.
//
//   zvt_lcf_fuzz_replay CORPUS_DIR [MUTATIONS [SEED [SECONDS]]]

#include <algorithm>
#include <chrono>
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

namespace {

using Bytes = std::vector<std::uint8_t>;

void run(const Bytes& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& all, std::mt19937& random) {
    Bytes m = seed;
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
        if (m.empty()) {
            m.push_back(static_cast<std::uint8_t>(random()));
            continue;
        }
        const std::size_t at = random() % m.size();
        switch (random() % 6) {
            case 0:
                m[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                m[at] = static_cast<std::uint8_t>(m[at] ^ (1u << (random() % 8)));
                break;
            case 2: {  // a boundary value over a 32-bit field
                static const std::uint32_t values[] = {0,          1,          0x7FFFFFFF,
                                                       0x80000000, 0xFFFFFFFF, 0xFFFF,
                                                       0x10000,    0x80000018, 0xFFFFFFF8};
                const std::uint32_t v = values[random() % std::size(values)];
                for (std::size_t i = 0; i < 4 && at + i < m.size(); ++i)
                    m[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                break;
            }
            case 3:
                m.resize(at);
                break;  // truncation
            case 4: {   // splice a piece of another input
                const Bytes& other = all[random() % all.size()];
                if (other.empty()) break;
                const std::size_t from = random() % other.size();
                const std::size_t length =
                    std::min<std::size_t>(random() % 64, other.size() - from);
                for (std::size_t i = 0; i < length && at + i < m.size(); ++i)
                    m[at + i] = other[from + i];
                break;
            }
            default:
                m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), 0);
                break;
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS [SEED [SECONDS]]]\n", argv[0]);
        return 2;
    }
    const long mutations = argc > 2 ? std::atol(argv[2]) : 20000;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 20261212u;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 15.0;

    std::vector<Bytes> corpus;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());  // the same order on every machine
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        run(corpus.back());
    }
    if (corpus.empty()) {
        std::fprintf(stderr, "%s: no corpus files\n", argv[1]);
        return 2;
    }

    std::mt19937 random(seed);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    long done = 0;
    for (; done < mutations; ++done) {
        if (done % 256 == 0 && std::chrono::steady_clock::now() > deadline) break;
        run(mutate(corpus[static_cast<std::size_t>(done) % corpus.size()], corpus, random));
    }
    std::printf("%zu corpus files, %ld mutations (seed %u)\n", corpus.size(), done, seed);
    return 0;
}
