// The threads a step's flush, or a tree's removal, spreads its many single
// calls over: each call waits on the disk, and the disk does more at once
// when it is asked for more at once.
#pragma once

#include <cstddef>
#include <functional>

namespace tavrins::platform {

// Runs `work(i)` for every i below `count` on up to `threads` threads; the
// calling thread takes part, and does it all alone where no thread can be
// started (a process short of threads still flushes), or where there are too
// few calls for a thread to pay.
void run_spread(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace tavrins::platform
