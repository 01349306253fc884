/*
 * Joins the command bindings of the areas listed below into one vector and builds the registry
 * from it. `command_registry` calls `all_commands`, which calls each area's function once. Nothing
 * is kept between calls, so a second call gathers and builds everything again.
 */
#include "app/commands.hpp"

#include "audit/commands.hpp"
#include "auth/commands.hpp"
#include "customize/commands.hpp"
#include "drafting/commands.hpp"
#include "harness/commands.hpp"
#include "matter_metadata/commands.hpp"
#include "ra_micro_import/commands.hpp"
#include "reconciliation/commands.hpp"
#include "review_packet/commands.hpp"
#include "self_update/commands.hpp"
#include "studio/commands.hpp"
#include "tabular/commands.hpp"
#include "tavrin/commands.hpp"
#include "teamwork/commands.hpp"
#include "versioning/commands.hpp"
#include "workspace/commands.hpp"

namespace tavrins::app {

std::vector<ipc::CommandBinding> all_commands() {
    std::vector<ipc::CommandBinding> out;
    // The braced list is deduced as one std::initializer_list, so each area must return the same
    // vector type. A new area has to be added by hand: without its line here the code still
    // compiles, but its bindings never reach the registry.
    for (auto area : {
             audit::audit_commands(),
             auth::auth_commands(),
             workspace::workspace_commands(),
             review_packet::review_packet_commands(),
             versioning::versioning_commands(),
             drafting::drafting_commands(),
             harness::harness_commands(),
             self_update::update_commands(),
             tavrin::tavrin_commands(),
             matter_metadata::matter_metadata_commands(),
             ra_micro_import::ra_micro_import_commands(),
             tabular::tabular_commands(),
             customize::customize_commands(),
             studio::studio_commands(),
             teamwork::teamwork_commands(),
             reconciliation::reconciliation_commands(),
         }) {
        out.insert(out.end(), area.begin(), area.end());
    }
    return out;
}

ipc::CommandRegistry command_registry() { return ipc::CommandRegistry::build(all_commands()); }

}  // namespace tavrins::app
