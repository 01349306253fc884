/*
 * Deals indexes out from one atomic counter, so the caller and its helpers each take the next
 * until none is left.
 */
#include "spread.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrins::platform {

void run_spread(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto take_until_done = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
    };
    std::vector<std::thread> helpers;
    // At least four calls per thread: 7 calls give 1, the caller alone; 100 calls with 16 threads
    // give 16, so 15 helpers.
    const std::size_t wanted = std::min<std::size_t>(threads, count / 4);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(take_until_done);
        } catch (const std::system_error&) {
            break;
        }
    }
    take_until_done();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace tavrins::platform
