// GET over HTTPS only, with certificate and host-name verification always on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "self_update/error.hpp"

namespace tavrins::app::self_update {

struct HttpsOptions {
    // Replaces the system's certificate authorities; set only by tests and
    // operators with a private update host.
    std::optional<std::filesystem::path> ca_file;
    std::string user_agent;
    std::chrono::seconds connect_timeout{15};
    // Zero: no limit on the whole transfer; the stall limit still applies.
    std::chrono::seconds total_timeout{0};
    // A transfer that moves nothing for this long is broken off.
    std::chrono::seconds stall_timeout{60};
    // Checked while waiting; when it turns true the transfer ends as cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// Receives the body of a 2xx answer chunk by chunk; an error ends the transfer.
using ChunkSink = std::function<std::expected<void, UpdateError>(std::span<const char> chunk)>;

// Fetches `url` with the given Accept header. Gives the final status; the
// body reaches `sink` only for a 2xx status. A body longer than `max_bytes`
// fails with TooLarge.
[[nodiscard]] std::expected<long, UpdateError> https_get(std::string_view url, std::string_view accept,
                                                         const HttpsOptions& options, std::uint64_t max_bytes,
                                                         const ChunkSink& sink);

[[nodiscard]] bool is_https_url(std::string_view url);

}  // namespace tavrins::app::self_update
