#include "tavrins/versioning/read_seams.hpp"

#include <utility>

namespace tavrins::versioning {

namespace {

// Set only by a test's ReadSeamScope, for its own thread.
thread_local const ReadSeams* t_seams = nullptr;

}  // namespace

ReadSeamScope::ReadSeamScope(const ReadSeams& seams) : previous_(std::exchange(t_seams, &seams)) {}

ReadSeamScope::~ReadSeamScope() { t_seams = previous_; }

const ReadSeams* ReadSeamScope::current() { return t_seams; }

}  // namespace tavrins::versioning
