// One-line diagnostic texts of the controller contract's values.
//
// The shape is shared by every type: a unit variant is its name; a value with
// one unnamed payload (and every identifier) is `Name(payload)`; named fields
// are `Name { a: x, b: y }`; optionals are `None` / `Some(x)`; sequences
// `[x, y]`; texts are quoted with control, format, separator, private-use,
// unassigned and combining code points escaped as `\u{hex}`, so the whole
// text always stays on one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/ids.hpp"

namespace tavrins::adapters {

void render(std::string& out, std::string_view text);
inline void render(std::string& out, const std::string& text) { render(out, std::string_view(text)); }
void render(std::string& out, const RunId& id);
void render(std::string& out, const ThreadId& id);
void render(std::string& out, const PacketId& id);
void render(std::string& out, const AdapterId& id);
void render(std::string& out, const EndpointId& id);
void render(std::string& out, const WorkspaceId& id);
void render(std::string& out, const ChangeGroupId& id);
void render(std::string& out, const Region& id);
void render(std::string& out, const WorkspaceRelPath& id);
void render(std::string& out, HarnessAvailability v);
void render(std::string& out, const AdapterError& v);
void render(std::string& out, const WorkspaceClaimError& v);
void render(std::string& out, CloseoutViolation v);
void render(std::string& out, ControllerOperation v);
void render(std::string& out, RetentionFloor v);
void render(std::string& out, const RegionPolicyError& v);
void render(std::string& out, const RunRequestMismatch& v);
void render(std::string& out, const HarnessControllerError& v);
void render(std::string& out, ProtocolActionKind v);
void render(std::string& out, const ProtocolTarget& v);
void render(std::string& out, const ProtocolReviewHandoff& v);
void render(std::string& out, ConsentBlockReason v);
void render(std::string& out, const HarnessRunConsent& v);

template <class T>
void render(std::string& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    render(out, *v);
    out += ')';
}

template <class T>
void render(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        render(out, items[i]);
    }
    out += ']';
}

template <class T>
[[nodiscard]] std::string diagnostic_text(const T& value) {
    std::string out;
    render(out, value);
    return out;
}

}  // namespace tavrins::adapters
