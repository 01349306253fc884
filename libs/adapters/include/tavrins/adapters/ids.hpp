// The identifier types of the controller contract. Each wraps one text so that
// a run id can never be passed where a thread id is meant.
#pragma once

#include <compare>
#include <string>

namespace tavrins::adapters {

#define TAVRINS_ADAPTERS_ID(Name)                      \
    struct Name {                                      \
        std::string value;                             \
        auto operator<=>(const Name&) const = default; \
    };

TAVRINS_ADAPTERS_ID(RunId)
TAVRINS_ADAPTERS_ID(ThreadId)
TAVRINS_ADAPTERS_ID(PacketId)
TAVRINS_ADAPTERS_ID(AdapterId)
TAVRINS_ADAPTERS_ID(EndpointId)
TAVRINS_ADAPTERS_ID(WorkspaceId)
TAVRINS_ADAPTERS_ID(ChangeGroupId)
TAVRINS_ADAPTERS_ID(Region)
TAVRINS_ADAPTERS_ID(WorkspaceRelPath)

#undef TAVRINS_ADAPTERS_ID

}  // namespace tavrins::adapters
