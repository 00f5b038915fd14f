#include <array>

#include "lint_linter.hpp"

namespace vlm::scripting {
namespace {

constexpr std::uint8_t sim = lint_in_sim;
constexpr std::uint8_t ui = lint_in_ui;
constexpr std::uint8_t both = lint_in_both;

// The hook rows of the API are left out: their names never begin with "vlm.".
// clang-format off
//        name                            contexts
constexpr auto api_names = std::to_array<LintApiName>({
    {"vlm.API_MAJOR",                 both},
    {"vlm.API_REVISION",              both},
    {"vlm.on",                        both},
    {"vlm.filter",                    sim},
    {"vlm.mod.id",                    both},
    {"vlm.mod.version",               both},
    {"vlm.mod.settings",              both},
    {"vlm.text",                      both},
    {"vlm.log.trace",                 both},
    {"vlm.log.debug",                 both},
    {"vlm.log.info",                  both},
    {"vlm.log.warn",                  both},
    {"vlm.log.error",                 both},
    {"vlm.date",                      both},
    {"vlm.cash",                      both},
    {"vlm.loans",                     both},
    {"vlm.accounts",                  both},
    {"vlm.rules.get",                 both},
    {"vlm.options.get",               both},
    {"vlm.stations",                  both},
    {"vlm.bus_stops",                 both},
    {"vlm.vehicles",                  both},
    {"vlm.cell",                      both},
    {"vlm.stocks",                    both},
    {"vlm.economy.status",            both},
    {"vlm.subsidiaries",              both},
    {"vlm.storage",                   sim},
    {"vlm.random",                    sim},
    {"vlm.economy.book",              sim},
    {"vlm.economy.set_index",         sim},
    {"vlm.bank.set_closed",           sim},
    {"vlm.messages.show",             sim},
    {"vlm.news.fire",                 sim},
    {"vlm.city.add_growth_budget",    sim},
    {"vlm.events.emit",               sim},
    {"vlm.ui.message",                ui},
    {"vlm.ui.extras_entry",           ui},
    {"vlm.ui.dialog",                 ui},
    {"vlm.commands.<name>",           ui},
});
// clang-format on

} // namespace

std::span<const LintApiName> lint_api_names() {
    return api_names;
}

} // namespace vlm::scripting
