// A seeded mutation driver for entry points of the libFuzzer shape. It reads
// every file of a seed folder, runs each once as it is, then mutates them until
// the time is up. The seed is printed first, so a failing run is replayed with
// `--seed S`. A crash or a sanitizer report ends the process with a failure;
// a clean run exits 0.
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
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Mutated inputs are kept below this, so splices cannot grow without end.
constexpr std::size_t kMaxInputSize = 8u << 20;

struct Options {
    std::filesystem::path corpus;
    std::uint64_t seconds = 60;
    std::uint64_t seed = 0;
    bool seed_given = false;
};

[[noreturn]] void usage(const char* self) {
    std::fprintf(stderr, "usage: %s <seed folder> [--seconds N] [--seed S]\n", self);
    std::exit(2);
}

std::uint64_t number_argument(const char* self, const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') usage(self);
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    bool have_corpus = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = number_argument(argv[0], argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            options.seed = number_argument(argv[0], argv[++i]);
            options.seed_given = true;
        } else if (!have_corpus && !arg.starts_with("--")) {
            options.corpus = arg;
            have_corpus = true;
        } else {
            usage(argv[0]);
        }
    }
    if (!have_corpus) usage(argv[0]);
    return options;
}

std::vector<Bytes> read_corpus(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // the same seed replays the same run
    std::vector<Bytes> corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    Bytes mutate(const std::vector<Bytes>& corpus) {
        Bytes input = corpus[below(corpus.size())];
        const std::uint64_t rounds = 1 + below(4);
        for (std::uint64_t r = 0; r < rounds; ++r) apply_one(input, corpus);
        if (input.size() > kMaxInputSize) input.resize(kMaxInputSize);
        return input;
    }

private:
    // Plain modulo keeps the sequence the same on every standard library.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

    void apply_one(Bytes& input, const std::vector<Bytes>& corpus) {
        switch (below(4)) {
            case 0:
                flip_bits(input);
                break;
            case 1:
                truncate(input);
                break;
            case 2:
                splice(input, corpus[below(corpus.size())]);
                break;
            default:
                set_field(input);
                break;
        }
    }

    void flip_bits(Bytes& input) {
        if (input.empty()) return;
        const std::uint64_t flips = 1 + below(8);
        for (std::uint64_t f = 0; f < flips; ++f)
            input[below(input.size())] ^= static_cast<std::uint8_t>(1u << below(8));
    }

    void truncate(Bytes& input) { input.resize(below(input.size() + 1)); }

    // The front of one input, then the back of another, at random cuts.
    void splice(Bytes& input, const Bytes& other) {
        const std::size_t cut = below(input.size() + 1);
        const std::size_t from = below(other.size() + 1);
        input.resize(cut);
        input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
    }

    // A 16- or 32-bit little-endian field set to a value that breaks bounds.
    void set_field(Bytes& input) {
        const std::size_t width = below(2) == 0 ? 2 : 4;
        if (input.size() < width) return;
        const std::uint64_t choices[] = {0, 0xFFFF, 0xFFFFFFFF, input.size()};
        const std::uint64_t value = choices[below(std::size(choices))];
        const std::size_t at = below(input.size() - width + 1);
        for (std::size_t b = 0; b < width; ++b) input[at + b] = static_cast<std::uint8_t>((value >> (8 * b)) & 0xFF);
    }

    std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    if (!options.seed_given) {
        options.seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    std::printf("mutation driver: seed %llu\n", static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);

    std::vector<Bytes> corpus = read_corpus(options.corpus);
    if (corpus.empty()) {
        std::fprintf(stderr, "mutation driver: no seed files in %s\n", options.corpus.c_str());
        return 2;
    }
    for (const Bytes& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());

    Mutator mutator(options.seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    std::uint64_t runs = corpus.size();
    while (std::chrono::steady_clock::now() < deadline) {
        const Bytes input = mutator.mutate(corpus);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    std::printf("mutation driver: %llu inputs, clean\n", static_cast<unsigned long long>(runs));
    return 0;
}
