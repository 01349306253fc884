// A request for one of the page's assets.

#include "shell/serve_connection.hpp"

#include <asio/post.hpp>

namespace tavrins::shell::serve {

// The asset is decompressed on the door's asset threads, afresh for each
// request, and answered back on this connection's strand.
void Connection::handle_asset(bool keep) {
    phase_ = ConnectionPhase::FetchingAsset;
    asio::post(*door_->asset_work,
               [self = shared_from_this(), keep, target = head_.target, head_only = head_.method == "HEAD"] {
                   // A connection pushed out while it waited needs no answer.
                   if (self->phase_ != ConnectionPhase::FetchingAsset) return;
                   // The raw request target: the resolver does its own cutting and decoding.
                   auto found = resolve_asset_request(*self->door_->assets, target);
                   Answer out{found.status, std::move(found.content_type), std::move(found.body),
                              fmt::format("Access-Control-Allow-Origin: {}\r\n", self->door_->origin())};
                   if (head_only) {
                       out.extra_fields += fmt::format("Content-Length: {}\r\n", out.body.size());
                       out.body.clear();
                       out.head_only = true;
                   }
                   asio::post(self->strand_, [self, keep, out = std::move(out)]() mutable {
                       if (self->phase_ == ConnectionPhase::FetchingAsset) self->answer(std::move(out), keep);
                   });
               });
}

}  // namespace tavrins::shell::serve
