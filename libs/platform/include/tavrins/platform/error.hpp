// What the operating-system layer reports when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace tavrins::platform {

struct PlatformError {
    enum class Kind : std::uint8_t {
        System,            // a system call failed; `code` is its error number
        UnknownPath,       // neither $XDG_DATA_HOME nor $HOME names a folder
        ClockBeforeEpoch,  // the wall clock reads a time before 1970
    };
    Kind kind = Kind::System;
    std::error_code code;

    // A failed system call with this error number.
    [[nodiscard]] static PlatformError system(int error_number);
    // The same for the error number the last failed call left in errno.
    [[nodiscard]] static PlatformError last_system_error();

    // The fixed text: the system's own ("No such file or directory"),
    // "unknown path", or "system clock before epoch: second time provided
    // was later than self".
    [[nodiscard]] std::string text() const;

    bool operator==(const PlatformError&) const = default;
};

// The error number the last failed call left in errno, as an error code.
[[nodiscard]] std::error_code last_error_code();

}  // namespace tavrins::platform

// Formats as its text, so that messages can name the failure directly.
template <>
struct fmt::formatter<tavrins::platform::PlatformError> : fmt::formatter<std::string_view> {
    template <class FormatContext>
    auto format(const tavrins::platform::PlatformError& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(error.text(), ctx);
    }
};
