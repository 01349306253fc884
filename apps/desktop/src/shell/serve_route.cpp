#include "shell/serve_route.hpp"

namespace tavrins::shell::serve {

namespace {

Route refused(int status, std::string_view why, bool keep) {
    return {.to = Route::To::Refusal, .refusal = refusal(status, why), .keep = keep};
}

// A call: its token, then its body's framing, are checked before one byte
// of the body is read.
Route route_call(const RequestHead& head, const BodyFraming& framing, const DoorContext& door, bool stopping) {
    const bool body_pending = framing.kind != BodyFraming::Kind::None;
    if (!same_secret(head.field("x-tavrins-token").value_or(""), door.token))
        return refused(401, "missing or wrong token", head.keeps_alive() && !body_pending);
    Route route = [&] {
        // A stop starts no call: its head is enough to refuse it, and no body is waited for.
        if (stopping) return refused(503, "shutting down", false);
        switch (framing.kind) {
            case BodyFraming::Kind::Unsupported:
                return refused(501, "request bodies must carry a Content-Length", false);
            case BodyFraming::Kind::Invalid:
                return refused(400, "bad Content-Length", false);
            case BodyFraming::Kind::None:
            case BodyFraming::Kind::Length:
                break;
        }
        if (framing.length > kMaxRequestBodyBytes) return refused(413, "request body too large", false);
        return Route{.to = Route::To::Call, .keep = head.keeps_alive(), .body_length = framing.length};
    }();
    route.carries_token = true;
    return route;
}

}  // namespace

Route route_request(const RequestHead& head, const DoorContext& door, bool stopping) {
    const BodyFraming framing = body_framing(head);
    // Any answer given before the body is read ends the connection.
    const bool body_pending = framing.kind != BodyFraming::Kind::None;
    const bool keep = head.keeps_alive() && !body_pending;

    // Host and Origin guard every request: a page of another site, or a
    // name that merely resolves to this machine, gets nothing.
    if (head.count("host") != 1 || head.field("host") != door.host()) return refused(403, "forbidden host", keep);
    if (const auto origin = head.field("origin"); head.count("origin") > 1 || (origin && *origin != door.origin()))
        return refused(403, "forbidden origin", keep);

    const auto path = head.path();
    if (head.method == "POST" && path == "/__bridge/invoke") return route_call(head, framing, door, stopping);
    if (framing.kind == BodyFraming::Kind::Unsupported)
        return refused(501, "request bodies must carry a Content-Length", false);
    if (framing.kind == BodyFraming::Kind::Invalid) return refused(400, "bad Content-Length", false);
    if (head.method == "GET" && path == "/__bridge/events") {
        if (!same_secret(head.query_parameter("token").value_or(""), door.token))
            return refused(401, "missing or wrong token", keep);
        return {.to = Route::To::Events, .keep = keep};
    }
    if (head.method == "GET" || head.method == "HEAD") return {.to = Route::To::Asset, .keep = keep};
    return refused(404, "not found", keep);
}

}  // namespace tavrins::shell::serve
