#include "runtime/app_runtime.hpp"

#include <system_error>

#include <fmt/format.h>

namespace tavrins::runtime {

std::expected<std::shared_ptr<AppRuntime>, wire::IpcErrorDto> initialize_app_runtime(
    const std::filesystem::path& store_root) {
    std::error_code ec;
    std::filesystem::create_directories(store_root, ec);
    if (ec) return std::unexpected(wire::IpcErrorDto::internal(fmt::format("create store root: {}", ec.message())));
    auto canonical = std::filesystem::canonical(store_root, ec);
    if (ec) return std::unexpected(wire::IpcErrorDto::internal(fmt::format("canonicalize store root: {}", ec.message())));
    auto rt = std::make_shared<AppRuntime>();
    rt->store_root = std::move(canonical);
    return rt;
}

}  // namespace tavrins::runtime
