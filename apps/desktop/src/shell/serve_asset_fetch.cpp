/*
 * Makes two hops: the asset is resolved on the door's asset work, then its answer is posted to the
 * connection's strand, where `done` may touch connection state.
 */
#include "shell/serve_asset_fetch.hpp"

#include <utility>

#include <fmt/format.h>
#include <asio/post.hpp>

namespace tavrins::shell::serve {

void fetch_asset(std::shared_ptr<void> owner, const DoorContext& door, const Strand& strand, std::string target,
                 bool head_only, std::function<bool()> wanted, std::function<void(Answer)> done) {
    // `door` is captured by reference, so it must outlive the queued work.
    asio::post(*door.asset_work, [owner = std::move(owner), &door, strand, target = std::move(target), head_only,
                                  wanted = std::move(wanted), done = std::move(done)]() mutable {
        // Unwanted, it ends here and `done` is never called.
        if (!wanted()) return;
        auto found = resolve_asset_request(*door.assets, target);
        Answer out{found.status, std::move(found.content_type), std::move(found.body),
                   fmt::format("Access-Control-Allow-Origin: {}\r\n", door.origin())};
        if (head_only) {
            // Measured before the body is cleared: 500 bytes still declare 500.
            out.extra_fields += fmt::format("Content-Length: {}\r\n", out.body.size());
            out.body.clear();
            out.head_only = true;
        }
        asio::post(strand, [owner = std::move(owner), wanted = std::move(wanted), done = std::move(done),
                            out = std::move(out)]() mutable {
            // Asked again, since the connection may have closed while this was queued.
            if (wanted()) done(std::move(out));
        });
    });
}

}  // namespace tavrins::shell::serve
