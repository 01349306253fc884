/*
 * Wraps errno values as generic-category error codes and gives each kind of error its text. The
 * errno readers must run straight after the failed call, before another call overwrites the value.
 */
#include "tavrins/platform/error.hpp"

#include <cerrno>

namespace tavrins::platform {

PlatformError PlatformError::system(int error_number) {
    return {Kind::System, std::error_code(error_number, std::generic_category())};
}

PlatformError PlatformError::last_system_error() { return system(errno); }

std::error_code last_error_code() { return {errno, std::generic_category()}; }

std::string PlatformError::text() const {
    switch (kind) {
        case Kind::System:
            return code.message();
        case Kind::UnknownPath:
            return "unknown path";
        case Kind::ClockBeforeEpoch:
            return "system clock before epoch: second time provided was later than self";
    }
    // Reached when kind matches no case above.
    return code.message();
}

}  // namespace tavrins::platform
