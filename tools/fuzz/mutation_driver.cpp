// A seeded mutation driver for entry points of the libFuzzer shape. It reads
// every file of a seed folder, runs each once as it is, then mutates them until
// the time is up. Each seed file has its own stream of mutations, drawn from
// the printed seed and the file's place, and the streams share the run's time
// evenly: the next input always comes from the stream that has used the least
// time so far. So one costly seed (a deflate bomb inflates 64 MiB whenever a
// mutation leaves it whole) takes its share and no more, where picking seeds
// at random gave it nearly all of the run. The n-th input of a stream depends
// only on the seed and the seed files, so `--seed S` replays every stream; how
// far each gets depends on the time. A crash or a sanitizer report ends the process
// with a failure, naming the seed file and the mutation; a clean run exits 0.
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>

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

struct Corpus {
    std::vector<std::string> names;
    std::vector<Bytes> inputs;
};

Corpus read_corpus(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // the same seed replays the same run
    Corpus corpus;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        corpus.names.push_back(file.filename().string());
        corpus.inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// What runs now, for the report a failing run ends with; a sanitizer calls
// the death callback from the failing input's own stack, so plain globals of
// the driver's single thread are all it can read.
const char* g_current_file = "";
std::uint64_t g_current_mutation = 0;  // 0: the seed file as it is

void report_current_input() {
    std::fprintf(stderr, "mutation driver: failed on %s, %s %llu\n", g_current_file,
                 g_current_mutation == 0 ? "unmutated" : "mutation",
                 static_cast<unsigned long long>(g_current_mutation));
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    // One mutation of `base`, splicing from any of the corpus.
    Bytes mutate(const Bytes& base, const std::vector<Bytes>& corpus) {
        Bytes input = base;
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

// g++ links AddressSanitizer and UndefinedBehaviorSanitizer as two runtimes,
// each with its own death callback, and the plain call reaches only the first.
void report_on_sanitizer_death() {
    __sanitizer_set_death_callback(report_current_input);
    if (void* ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        using Setter = void (*)(void (*)());
        if (auto set = reinterpret_cast<Setter>(::dlsym(ubsan, "__sanitizer_set_death_callback"))) {
            set(report_current_input);
        }
        ::dlclose(ubsan);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    if (!options.seed_given) {
        options.seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    std::printf("mutation driver: seed %llu\n", static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);

    const Corpus corpus = read_corpus(options.corpus);
    if (corpus.inputs.empty()) {
        std::fprintf(stderr, "mutation driver: no seed files in %s\n", options.corpus.c_str());
        return 2;
    }
    report_on_sanitizer_death();

    using Clock = std::chrono::steady_clock;
    struct Stream {
        Mutator mutator;
        Clock::duration used{};
        std::uint64_t mutations = 0;
    };
    std::vector<Stream> streams;
    for (std::size_t i = 0; i < corpus.inputs.size(); ++i) {
        // Streams far apart in the generator's seed space, one per file.
        streams.push_back({Mutator(options.seed + 0x9E3779B97F4A7C15u * (i + 1))});
    }
    const auto run_one = [&](std::size_t file, const Bytes& input) {
        g_current_file = corpus.names[file].c_str();
        g_current_mutation = streams[file].mutations;
        const auto start = Clock::now();
        LLVMFuzzerTestOneInput(input.data(), input.size());
        streams[file].used += Clock::now() - start;
    };
    for (std::size_t file = 0; file < corpus.inputs.size(); ++file) run_one(file, corpus.inputs[file]);

    const auto deadline = Clock::now() + std::chrono::seconds(options.seconds);
    std::uint64_t runs = corpus.inputs.size();
    while (Clock::now() < deadline) {
        const auto next = std::min_element(streams.begin(), streams.end(),
                                           [](const Stream& a, const Stream& b) { return a.used < b.used; });
        const auto file = static_cast<std::size_t>(next - streams.begin());
        const Bytes input = next->mutator.mutate(corpus.inputs[file], corpus.inputs);
        ++next->mutations;
        run_one(file, input);
        ++runs;
    }
    std::printf("mutation driver: %llu inputs, clean\n", static_cast<unsigned long long>(runs));
    for (std::size_t file = 0; file < streams.size(); ++file) {
        std::printf("mutation driver: %s: %llu mutations in %.1f s\n", corpus.names[file].c_str(),
                    static_cast<unsigned long long>(streams[file].mutations),
                    std::chrono::duration<double>(streams[file].used).count());
    }
    return 0;
}
