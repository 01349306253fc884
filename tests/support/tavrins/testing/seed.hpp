// The seed of a test that draws at random, so that a failure can be
// replayed: TAVRINS_TEST_SEED when it is set, a fresh one otherwise, and
// printed either way with the line that replays it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace tavrins::testing {

inline std::uint32_t test_seed() {
    std::uint32_t seed = 0;
    const char* given = std::getenv("TAVRINS_TEST_SEED");
    if (given != nullptr && *given != '\0') {
        seed = static_cast<std::uint32_t>(std::stoul(given));
    } else {
        seed = std::random_device{}();
    }
    std::cout << "seed " << seed << " (replay with TAVRINS_TEST_SEED=" << seed << ")\n";
    return seed;
}

}  // namespace tavrins::testing
