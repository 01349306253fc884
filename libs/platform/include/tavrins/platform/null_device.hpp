// The null device, which a child's standard streams are put on (or a
// supervisor's own once nothing is to be said on them): no file of ours, so
// the one open of it the program makes outside the durable unit, and the
// write rule's one exception for it (tools/write_rule.cpp).
#pragma once

#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

// /dev/null open to read and write (closed on exec, as dup2 undoes for the
// streams it is put on); an invalid Fd with errno set where it cannot be.
[[nodiscard]] Fd open_null_device();

}  // namespace tavrins::platform
