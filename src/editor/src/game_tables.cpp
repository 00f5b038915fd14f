/*
 * Fills the editor's transport and city tables window by window from the game's tables, each
 * window's bytes placed at its own ds.
 */
#include <vlm/editor/game_tables.hpp>

#include <vlm/core/log.hpp>

namespace vlm::editor {

Tables tables_from_game(const world::GameTables& game) {
    Tables tables;
    for (const auto& window : game.transport_windows)
        tables.transport.fill(window.ds, window.bytes);
    for (const auto& window : game.city_windows)
        tables.city.fill(window.ds, window.bytes);
    // Judged only after the last window, since one window may cover just part of a table; gaps are
    // logged and the tables still returned.
    if (!tables.transport.complete() || !tables.city.complete())
        VLM_LOG("editor", warn,
                "the executable's tables are incomplete (transport {}, city {}); construction and vehicle commands "
                "work on zeros",
                tables.transport.complete() ? "complete" : "incomplete",
                tables.city.complete() ? "complete" : "incomplete");
    return tables;
}

} // namespace vlm::editor
