/*
 * Wraps a reason in the nested controller error types, as a rejection naming no endpoint.
 */
#include "tavrins/adapters/contract.hpp"

#include <utility>

namespace tavrins::adapters {

HarnessControllerError endpoint_rejected(std::string why) {
    return {
        HarnessControllerError::Harness{AdapterError{AdapterError::EndpointRejected{std::nullopt, std::move(why)}}}};
}

}  // namespace tavrins::adapters
