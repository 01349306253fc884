// The session boundary report: the desktop's fixed, local authority boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::auth {

// SignedOut comes first, so a value-initialised state is SignedOut as well, in line with the
// default `AuthProductSessionDto` names.
enum class AuthProductSessionStateDto : std::uint8_t { SignedOut, SignedIn, Unavailable };
constexpr auto wire_description(wire::Tag<AuthProductSessionStateDto>) {
    using E = AuthProductSessionStateDto;
    // Pairs each enumerator with its text by hand; renaming an enumerator leaves the described
    // text as it was until the string is changed too.
    return wire::enumeration<E>("AuthProductSessionStateDto", wire::variant(E::SignedOut, "SignedOut"),
                                wire::variant(E::SignedIn, "SignedIn"), wire::variant(E::Unavailable, "Unavailable"));
}

// Both `SessionBoundary` and the result record start at Ready, and the command changes neither, so
// its report says Ready.
enum class AuthRuntimeReadinessStateDto : std::uint8_t { Ready, Degraded, Blocked };
constexpr auto wire_description(wire::Tag<AuthRuntimeReadinessStateDto>) {
    using E = AuthRuntimeReadinessStateDto;
    return wire::enumeration<E>("AuthRuntimeReadinessStateDto", wire::variant(E::Ready, "Ready"),
                                wire::variant(E::Degraded, "Degraded"), wire::variant(E::Blocked, "Blocked"));
}

// `SessionBoundary::local` fills this by position from three strings. Swapping two members would
// still compile and would put, say, the session reference "active-session:default" where the user
// id "local:default" belongs.
struct AuthLocalActivePrincipalDto {
    std::string local_user_id;
    std::string active_session_ref;
    std::string display_label;

    friend constexpr auto wire_description(wire::Tag<AuthLocalActivePrincipalDto>) {
        using T = AuthLocalActivePrincipalDto;
        return wire::record<T>("AuthLocalActivePrincipalDto", wire::field("local_user_id", &T::local_user_id),
                               wire::field("active_session_ref", &T::active_session_ref),
                               wire::field("display_label", &T::display_label));
    }
};

// The command reports this record untouched: SignedOut, with both references empty.
struct AuthProductSessionDto {
    AuthProductSessionStateDto state = AuthProductSessionStateDto::SignedOut;
    // Optional, so that no account can be told apart from an account whose reference is an empty
    // text.
    std::optional<std::string> account_ref;
    std::optional<std::string> hosted_token_ref;

    friend constexpr auto wire_description(wire::Tag<AuthProductSessionDto>) {
        using T = AuthProductSessionDto;
        return wire::record<T>("AuthProductSessionDto", wire::field("state", &T::state),
                               wire::field("account_ref", &T::account_ref),
                               wire::field("hosted_token_ref", &T::hosted_token_ref));
    }
};

// The ids are independent optionals and the flag is a separate member; nothing in the record ties
// them together, so code that fills one must set the others itself.
struct AuthCustomerIdentityDto {
    std::optional<std::string> workspace_id;
    std::optional<std::string> tenant_id;
    std::optional<std::string> server_account_ref;
    // Starts false, so admission has to be stated explicitly and does not follow from filling in
    // an id.
    bool server_admitted = false;

    friend constexpr auto wire_description(wire::Tag<AuthCustomerIdentityDto>) {
        using T = AuthCustomerIdentityDto;
        return wire::record<T>("AuthCustomerIdentityDto", wire::field("workspace_id", &T::workspace_id),
                               wire::field("tenant_id", &T::tenant_id),
                               wire::field("server_account_ref", &T::server_account_ref),
                               wire::field("server_admitted", &T::server_admitted));
    }
};

// As with the customer identity, `connected` is not derived from the references: setting
// `provider_ref` alone leaves it false.
struct AuthProviderConnectionDto {
    std::optional<std::string> provider_ref;
    std::optional<std::string> credential_ref;
    bool connected = false;

    friend constexpr auto wire_description(wire::Tag<AuthProviderConnectionDto>) {
        using T = AuthProviderConnectionDto;
        return wire::record<T>("AuthProviderConnectionDto", wire::field("provider_ref", &T::provider_ref),
                               wire::field("credential_ref", &T::credential_ref),
                               wire::field("connected", &T::connected));
    }
};

// Keeps the local principal, product session, customer identity and provider connection as
// separate members, so one can be present while the others stay at their defaults.
// `SessionBoundary::to_resp` copies them over one by one; a new axis must be added there as well
// as here and in the description.
struct AuthSessionBoundaryResp {
    // Optional in the record, though `to_resp` fills it each time, so the command's answer carries
    // a principal.
    std::optional<AuthLocalActivePrincipalDto> local_active_principal;
    AuthProductSessionDto product_session;
    AuthCustomerIdentityDto customer_identity;
    AuthProviderConnectionDto provider_connection;
    AuthRuntimeReadinessStateDto runtime_readiness = AuthRuntimeReadinessStateDto::Ready;
    // These six flags state what a product session grants beyond itself. `to_resp` leaves them
    // alone, so the defaults here are the reported answer: a change of one default changes the
    // command's report directly.
    bool product_session_grants_local_identity = false;
    bool product_session_grants_customer_membership = false;
    bool product_session_grants_server_admission = false;
    bool product_session_grants_owner_or_admin = false;
    bool product_session_grants_provider_readiness = false;
    bool product_session_grants_apply_authority = false;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<AuthSessionBoundaryResp>) {
        using T = AuthSessionBoundaryResp;
        // Each member is named twice, as text and as a member pointer. The two must be kept in
        // step, since a pointer to another bool member would compile just as well.
        return wire::record<T>(
            "AuthSessionBoundaryResp", wire::field("local_active_principal", &T::local_active_principal),
            wire::field("product_session", &T::product_session),
            wire::field("customer_identity", &T::customer_identity),
            wire::field("provider_connection", &T::provider_connection),
            wire::field("runtime_readiness", &T::runtime_readiness),
            wire::field("product_session_grants_local_identity", &T::product_session_grants_local_identity),
            wire::field("product_session_grants_customer_membership", &T::product_session_grants_customer_membership),
            wire::field("product_session_grants_server_admission", &T::product_session_grants_server_admission),
            wire::field("product_session_grants_owner_or_admin", &T::product_session_grants_owner_or_admin),
            wire::field("product_session_grants_provider_readiness", &T::product_session_grants_provider_readiness),
            wire::field("product_session_grants_apply_authority", &T::product_session_grants_apply_authority),
            wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::auth
