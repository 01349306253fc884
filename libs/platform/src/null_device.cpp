/*
 * Opens /dev/null for reading and writing, closed on exec.
 */
#include "tavrins/platform/null_device.hpp"

#include <fcntl.h>

namespace tavrins::platform {

Fd open_null_device() { return Fd(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

}  // namespace tavrins::platform
