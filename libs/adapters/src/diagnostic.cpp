/*
 * Appends a readable one-line form of the adapters' ids, enums and error variants to a caller's
 * string. The overload for a variant writes the name of the active alternative and hands the
 * payload to the overload for its type, so nested errors unfold until they reach an id, an enum or
 * plain text. Text is quoted and escaped at that last step, which keeps line breaks and invisible
 * characters out of the result. The overloads only add to the end of the string, so a message can
 * be built piece by piece.
 */
#include "tavrins/adapters/diagnostic.hpp"

#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "tavrins/platform/overloaded.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {

using platform::Overloaded;
namespace {

// Code points that would not show as themselves on one line.
bool needs_escape(char32_t c) {
    if (c == U' ') return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

void named(std::string& out, std::string_view name) { out += name; }

// Which render is called depends on the payload type and is settled when the template is
// instantiated. Overloads for types of this namespace are found even when declared further down,
// but those for standard library types must be declared before this point.
template <class T>
void wrapped(std::string& out, std::string_view name, const T& payload) {
    out += name;
    out += '(';
    render(out, payload);
    out += ')';
}

// `Name { a: x, b: y }` from (field name, value) pairs.
struct Fields {
    // Held by reference, so a Fields object must not outlive the string; the callers here use it
    // as a temporary within one expression.
    std::string& out;
    bool first = true;

    Fields(std::string& o, std::string_view name) : out(o) {
        out += name;
        out += " {";
    }
    template <class T>
    Fields& add(std::string_view field, const T& value) {
        // The opening text ends at the brace without a space, so the first field supplies that
        // space and later ones a comma.
        out += first ? " " : ", ";
        first = false;
        out += field;
        out += ": ";
        render(out, value);
        return *this;
    }
    // With no field added the result is `Name {}`; otherwise a space precedes the brace. No
    // destructor does this, so a chain that omits close leaves the brace open.
    void close() { out += first ? "}" : " }"; }
};

// These tables are indexed by the enum's numeric value. Reordering an enum without its table would
// print wrong names with no error.
constexpr std::array<std::string_view, 4> kAvailabilityNames{"Available", "NotInstalled", "NotAuthenticated",
                                                             "PolicyBlocked"};
constexpr std::array<std::string_view, 4> kViolationNames{"EmptySummary", "OversizedSummary", "OversizedResultText",
                                                          "OversizedStructuredOutputRef"};
constexpr std::array<std::string_view, 9> kOperationNames{"CreateSession", "StartRun",        "ListSessions",
                                                          "ListRuns",      "SessionStatus",   "RunStatus",
                                                          "CancelRun",     "CollectCloseout", "StreamEvents"};
constexpr std::array<std::string_view, 5> kRetentionNames{"LocalOnly", "LanLocal", "ZeroRetention", "NoTraining",
                                                          "Standard"};
constexpr std::array<std::string_view, 3> kActionNames{"ToolCall", "Diff", "SamplingRequest"};
constexpr std::array<std::string_view, 3> kBlockNames{"MissingReviewPacket", "DirectWriteAuthorityClaimed",
                                                      "EmptySummary"};

template <std::size_t N, class E>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
    // A negative value turns into a very large index, so the single comparison below covers both
    // ends. With the three entries of kActionNames, index 3 gives "Unknown".
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view("Unknown");
}

}  // namespace

void render(std::string& out, std::string_view text) {
    out += '"';
    // The index moves by the decoded length, so a multi-byte character is treated as one unit. The
    // loop relies on decode_utf8 reporting at least one byte, even for malformed input.
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Char decoded = platform::decode_utf8(text, i);
        const char32_t c = decoded.code_point;
        i += decoded.length;
        switch (c) {
            // Quote and backslash are escaped so that the closing quote stays unambiguous: a"b is
            // written as "a\"b".
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (needs_escape(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            platform::append_utf8(out, c);
        }
    }
    out += '"';
}

// The type name is part of the output, so ids of different kinds with equal values stay distinct:
// an adapter id prints as AdapterId("claude-code").
void render(std::string& out, const RunId& id) { wrapped(out, "RunId", id.value); }
void render(std::string& out, const ThreadId& id) { wrapped(out, "ThreadId", id.value); }
void render(std::string& out, const PacketId& id) { wrapped(out, "PacketId", id.value); }
void render(std::string& out, const AdapterId& id) { wrapped(out, "AdapterId", id.value); }
void render(std::string& out, const EndpointId& id) { wrapped(out, "EndpointId", id.value); }
void render(std::string& out, const WorkspaceId& id) { wrapped(out, "WorkspaceId", id.value); }
void render(std::string& out, const ChangeGroupId& id) { wrapped(out, "ChangeGroupId", id.value); }
void render(std::string& out, const Region& id) { wrapped(out, "Region", id.value); }
void render(std::string& out, const WorkspaceRelPath& id) { wrapped(out, "WorkspaceRelPath", id.value); }

// Enum names are written without quotes, which sets them apart from free text.
void render(std::string& out, HarnessAvailability v) { named(out, name_of(kAvailabilityNames, v)); }
void render(std::string& out, CloseoutViolation v) { named(out, name_of(kViolationNames, v)); }
void render(std::string& out, ControllerOperation v) { named(out, name_of(kOperationNames, v)); }
void render(std::string& out, RetentionFloor v) { named(out, name_of(kRetentionNames, v)); }
void render(std::string& out, ProtocolActionKind v) { named(out, name_of(kActionNames, v)); }
void render(std::string& out, ConsentBlockReason v) { named(out, name_of(kBlockNames, v)); }

// std::visit needs a handler for every alternative and there is no catch-all lambda, so a new
// alternative does not compile until it is rendered here. The other variant overloads work the
// same way.
void render(std::string& out, const AdapterError& v) {
    std::visit(Overloaded{
                   [&](const AdapterError::NotFound& e) { wrapped(out, "NotFound", e.adapter); },
                   [&](const AdapterError::NotAvailable& e) {
                       Fields(out, "NotAvailable").add("harness", e.harness).add("why", e.why).close();
                   },
                   [&](const AdapterError::PolicyBlocked& e) { wrapped(out, "PolicyBlocked", e.adapter); },
                   [&](const AdapterError::Auth& e) { wrapped(out, "Auth", e.text); },
                   [&](const AdapterError::EndpointRejected& e) {
                       // endpoint may be empty, as endpoint_rejected leaves it, so this call needs
                       // a render overload that accepts an optional.
                       Fields(out, "EndpointRejected").add("endpoint", e.endpoint).add("why", e.why).close();
                   },
               },
               v.value);
}

void render(std::string& out, const WorkspaceClaimError& v) {
    std::visit(Overloaded{
                   [&](const WorkspaceClaimError::MissingWorkspace&) { named(out, "MissingWorkspace"); },
                   [&](const WorkspaceClaimError::UnsafeWritableRoot& e) {
                       Fields(out, "UnsafeWritableRoot").add("root", e.root).close();
                   },
                   [&](const WorkspaceClaimError::MissingRuntimeClaims&) { named(out, "MissingRuntimeClaims"); },
               },
               v.value);
}

void render(std::string& out, const RegionPolicyError& v) {
    using E = RegionPolicyError;
    std::visit(
        Overloaded{
            [&](const E::EmptyRegion&) { named(out, "EmptyRegion"); },
            [&](const E::InvalidRegionCode& e) { Fields(out, "InvalidRegionCode").add("region", e.region).close(); },
            [&](const E::EmptyRegionAllowlist&) { named(out, "EmptyRegionAllowlist"); },
            [&](const E::RegionNotAllowed& e) {
                // required holds the whole allowlist and actual the one region that was asked for,
                // so the text shows both sides of the failed match.
                Fields(out, "RegionNotAllowed").add("required", e.required).add("actual", e.actual).close();
            },
            [&](const E::HostedRegionDenied&) { named(out, "HostedRegionDenied"); },
            [&](const E::FirmLanDenied&) { named(out, "FirmLanDenied"); },
        },
        v.value);
}

void render(std::string& out, const RunRequestMismatch& v) {
    using M = RunRequestMismatch;
    std::visit(
        Overloaded{
            [&](const M::SessionWorkspaceMismatch& e) {
                // Fields are labelled by where each value came from, which tells the reader which
                // side holds which id.
                Fields(out, "SessionWorkspaceMismatch")
                    .add("session", e.session)
                    .add("run_request", e.run_request)
                    .close();
            },
            [&](const M::ConsentWorkspaceMismatch& e) {
                Fields(out, "ConsentWorkspaceMismatch")
                    .add("consent", e.consent)
                    .add("run_request", e.run_request)
                    .close();
            },
            [&](const M::ConsentThreadMismatch& e) {
                Fields(out, "ConsentThreadMismatch")
                    .add("consent", e.consent)
                    .add("run_request", e.run_request)
                    .close();
            },
            [&](const M::ConsentPolicyRefMismatch&) { named(out, "ConsentPolicyRefMismatch"); },
            [&](const M::RetentionFloorMismatch& e) {
                Fields(out, "RetentionFloorMismatch").add("spec", e.spec).add("run_request", e.run_request).close();
            },
            [&](const M::PolicyRefMismatch&) { named(out, "PolicyRefMismatch"); },
            [&](const M::ResidencyFloorMismatch&) { named(out, "ResidencyFloorMismatch"); },
            [&](const M::InvalidResidencyFloor& e) { wrapped(out, "InvalidResidencyFloor", e.error); },
        },
        v.value);
}

// The outermost level of the nesting. An unsupported permission mode mapped by
// claude_error_to_controller reads Harness(PolicyBlocked(AdapterId("claude-code"))).
void render(std::string& out, const HarnessControllerError& v) {
    using H = HarnessControllerError;
    std::visit(Overloaded{
                   [&](const H::Harness& e) { wrapped(out, "Harness", e.error); },
                   [&](const H::UnknownSession& e) { wrapped(out, "UnknownSession", e.thread); },
                   [&](const H::UnknownRun& e) { wrapped(out, "UnknownRun", e.run); },
                   [&](const H::InvalidSessionSpec& e) { wrapped(out, "InvalidSessionSpec", e.error); },
                   [&](const H::InvalidCloseout& e) { wrapped(out, "InvalidCloseout", e.violation); },
                   [&](const H::InvalidStartRunSpec& e) { wrapped(out, "InvalidStartRunSpec", e.mismatch); },
                   [&](const H::UnsupportedOp& e) { wrapped(out, "UnsupportedOp", e.operation); },
               },
               v.value);
}

void render(std::string& out, const ProtocolTarget& v) {
    std::visit(Overloaded{
                   [&](const ProtocolTarget::ConversationOnly&) { named(out, "ConversationOnly"); },
                   [&](const ProtocolTarget::UnitOfWork& e) { Fields(out, "UnitOfWork").add("path", e.path).close(); },
               },
               v.value);
}

// A plain struct rather than a variant, so the type's own name is written and the same five fields
// appear every time.
void render(std::string& out, const ProtocolReviewHandoff& v) {
    Fields(out, "ProtocolReviewHandoff")
        .add("packet", v.packet)
        .add("run", v.run)
        .add("action", v.action)
        .add("target", v.target)
        .add("policy_ref", v.policy_ref)
        .close();
}

void render(std::string& out, const HarnessRunConsent& v) {
    using C = HarnessRunConsent;
    std::visit(
        Overloaded{
            [&](const C::NoReviewRequired& e) { Fields(out, "NoReviewRequired").add("reason", e.reason).close(); },
            [&](const C::ReviewRequired& e) { wrapped(out, "ReviewRequired", e.handoff); },
            [&](const C::Blocked& e) {
                Fields(out, "Blocked").add("reason", e.reason).add("policy_ref", e.policy_ref).close();
            },
        },
        v.value);
}

}  // namespace tavrins::adapters
