/*
 * Holds the table of validation rules and runs a document through them. validate collects the
 * findings of the shared checks and adds three rules of its own that need the whole document; each
 * finding passes through Collector::add, which looks up its rule, picks the severity and limits
 * how many are listed. Collector::finish then adds the counts of unlisted findings and sorts by
 * the rule's place in the table, so the order of the table is also the order of the report. Rule
 * ids tie checks and table together, and a check with an id missing from the table loses its
 * finding.
 */
#include <vlm/editor/validate.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/formats/game_text.hpp>

#include "collector.hpp"

namespace vlm::editor {
namespace {

// The three helpers fix tier and default severity per group: an error for the format, a warning
// for buildable, information for remake-only unless stated otherwise. F-AV-CHECK is written out in
// full because it is a format rule with only a warning.
constexpr Rule fmt_rule(std::string_view id, std::string_view text, bool shipped = false, bool tables = false) {
    return {id, RuleTier::format, Severity::error, text, shipped, tables};
}
constexpr Rule built_rule(std::string_view id, std::string_view text, bool shipped = false) {
    return {id, RuleTier::buildable, Severity::warning, text, shipped, false};
}
constexpr Rule remake_rule(std::string_view id, std::string_view text, Severity severity = Severity::info) {
    return {id, RuleTier::remake_only, severity, text, false, false};
}
// Names for the flag arguments, so that an entry reads as "false, tables" instead of two bare
// booleans. The size of the array below has to grow with each new rule: too small does not
// compile, and too large leaves blank rules at the end.
constexpr bool shipped = true, tables = true;

// clang-format off
constexpr std::array<Rule, 46> rules = {{
    fmt_rule("F-FOLDER-FILES", "all 13 files (16 for a save) are present with exactly their sizes"),
    fmt_rule("F-TERRAIN-SPREAD", "the four corners of a cell differ by at most 4 quarter levels, otherwise the original draws no terrain"),
    fmt_rule("F-CELLTYPE-RANGE", "cell type below 512 (MR bit 13 clear): DB has 512 rows, more would read into DC"),
    fmt_rule("F-CATALOGUE-UNCOUNTED", "a cell uses a DB or DR row whose DC count is 0 (the next setter call may overwrite the row)"),
    fmt_rule("F-DC-MISMATCH", "DC differs from the recount of MB/MR (some shipped maps have known differences); stays while the document is unchanged, an edited document gets it repaired on save", shipped),
    fmt_rule("F-TRACK-KIND", "a track piece of the map has a kind outside the known set (-99, -98, -8..13; -2..-8 are support pieces, not errors); needs the EXE tables", false, tables),
    fmt_rule("F-TOWER-RANGE", "tower storeys and roof stay within levels 0 to 15 (L + n + 1 <= 15)"),
    fmt_rule("F-TOWER-STACK", "no other DB sprite above a tower in the same stack (drawn 16 pixels too low)"),
    fmt_rule("F-STOP-DENSE", "AS and SB records in use come first: no record in use after a free one (no anchor at x = 0)"),
    fmt_rule("F-STOP-POSITION", "station and bus stop cells lie inside the map"),
    fmt_rule("F-STOP-NAME", "station and stop names have no control characters"),
    fmt_rule("F-STOP-DUPLICATE", "no two AS (or SB) records with the same key (x, y, level): the record lookup finds only the first"),
    fmt_rule("F-STOP-STAGE", "the platform word of a station (AS +0x3A/+0x3B) is a stage value: 0x0001, 0x0075 or 0x1D75 (0 after a refused build); a small station may also hold 0x0035, its one expansion with tweak.larger_country_station"),
    fmt_rule("F-STOP-PIECE", "a built station has its station track piece (0x80..0x83) at anchor + c, a bus stop its stop sprite (0xD8..0xDF) at its cell and level; needs the EXE tables", false, tables),
    fmt_rule("F-JUNCTION-TERMINATOR", "AP and PB end at the first record with byte 0 = 0: nothing may follow it"),
    fmt_rule("F-JUNCTION-POSITION", "junction record cells lie inside the map"),
    fmt_rule("F-JUNCTION-DUPLICATE", "no two AP (or PB) records with the same key (x, y, level)"),
    fmt_rule("F-JUNCTION-CELL", "a junction record stands on a junction piece of its table: AP on a rail switch 0x50..0x5F, PB on the road junction 0x8E, at the record's level", shipped),
    built_rule("B-STATION-SIZE", "a small station (type 0..3, the country station) keeps stage 1: the game's station window offers EXPAND / REDUCE only for large stations (type 4..7), the remake rule tweak.larger_country_station one expansion; no shipped map has an expanded small station"),
    built_rule("B-JUNCTION-RECORD", "every junction piece (x >= 1) has its record, as the game's tools create it (else vehicles always take the default direction)", shipped),
    built_rule("B-PORTAL-EDGE", "map-edge portals (track piece 0x08) stand only in the edge band, the two outermost columns and rows (x or y 0, 1, 126, 127), or where the game's portal tool puts them: the last two screen rows the view shows of the level", shipped),
    fmt_rule("F-VEHICLE-RECORD", "model matches the slot (trains 1..42, buses 43..52, Super Project 53..54), 1..5 cars, state 0..6, name ends with NUL"),
    fmt_rule("F-VEHICLE-CELL", "cars of a vehicle on the map stand inside it"),
    fmt_rule("F-VEHICLE-OVERLAP", "no two vehicles share a cell"),
    fmt_rule("F-VEHICLE-PIECE", "every car of a vehicle on the map stands on a track piece its class can drive (route_next has an exit, portals count) at the car's level; needs the EXE tables", false, tables),
    fmt_rule("F-VEHICLE-CHAIN", "the cars of a vehicle on the map stand in order on neighbouring cells (car j + 1 next to car j, or on its cell while the train shrinks into a portal); needs the EXE tables", false, tables),
    built_rule("B-VEHICLE-FLAGS", "AT flag bit 5 (freight) is set exactly for the freight models 33..42, as the purchase writes it"),
    built_rule("B-SCHEDULE-DEPARTURE", "the departure nibble of every vehicle at every station or stop is 0..11, 14 or 15 (12 and 13 have no UI path; their stop length is undefined)"),
    fmt_rule("F-PROJECT-RECORD", "Super Project words: state 0..2; a project under construction or finished has flag 0..1, L 3 or 4, a start the dialog can produce (row 6 or column 0 / 127, P = start - 6 rows) and its head H on the line inside the map"),
    built_rule("B-PROJECT-WORDS", "a Super Project in state 0 has flag 0..1 and L -1, 3 or 4 (the values the dialog writes; 0 in a zeroed record)", shipped),
    fmt_rule("F-PROJECT-TRAIN", "slot 50 / 51 holds the project train (model 53 / 54, on the map) exactly when the HGV / Schwebebahn is finished, and is empty otherwise"),
    built_rule("B-PROJECT-LINE", "the cells of a project line from the start to the head hold a piece on the track level L + 1; a finished line has its map-edge portals 0x08 at both ends, a line under construction none"),
    built_rule("B-PROJECT-DUPLICATE", "two accepted projects differ in direction and start (the original's ACCEPT refuses a second one)"),
    built_rule("B-PROJECT-STALL", "a project under construction can build its next cell on the current map (else it waits until the cell is free; a blocked start cell waits for good)"),
    built_rule("B-PROJECT-NEGATIVE", "the cost lines of a picked project sum to at most 32,767 (else the total is negative and ACCEPT credits it)"),
    fmt_rule("F-SUBSIDIARY-TABLE", "at most 512 subsidiaries; the entries counted by the categories lie inside the map"),
    fmt_rule("F-AV-SCENARIO", "scenario number 1..10 (0 marks an unused slot)"),
    fmt_rule("F-AV-NAME", "map name without control characters"),
    fmt_rule("F-AV-ZOOM", "zoom of both map windows (AV 0x0054, 0x0056) is 1 or 2 (0 stops the original with R6003 divide by 0 at the first map draw)"),
    {"F-AV-CHECK", RuleTier::format, Severity::warning, "check value equals the original's formula (never read by the game; some shipped maps are off)", shipped, false},
    built_rule("B-TOWER-GROWTH", "storeys built <= target storeys (else the hourly scan never grows the tower)", shipped),
    built_rule("B-MA-NO-TOWER", "MA is 0 on cells without a tower sprite (town growth reads it)", shipped),
    remake_rule("R-REMAKE-OPTIONS", "the map sets remake-only options (start cash, date): DOSBox ignores them"),
    remake_rule("R-DERIVED-LOCAL", "the map is derived from an original map: it stays local and cannot be packaged"),
    remake_rule("R-UNLIMITED-CATALOGUE", "the map uses more than 511 cell stacks (unlimited catalogue): it is saved in the remake-only extension, the original lists it as an empty slot, and the DOSBox / package exports refuse it (an error for a folder)"),
    remake_rule("R-EXTRA-BUSES", "buses 21..30 (slots 52..61, Modern rule 'more buses') are in use: a plain original map (MAPnn export) has no slots for them and drops them; they survive only in the remake's own formats", Severity::warning),
}};
// clang-format on

} // namespace

// The switch has no default, so a compiler with switch warnings enabled reports a new enumerator
// that lacks a name. The final return covers values outside the enumeration.
std::string_view severity_name(Severity severity) {
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::info:
        return "info";
    }
    return "?";
}

std::string_view tier_name(RuleTier tier) {
    switch (tier) {
    case RuleTier::format:
        return "format";
    case RuleTier::buildable:
        return "buildable";
    case RuleTier::remake_only:
        return "remake-only";
    }
    return "?";
}

// A view of the static table, valid for the whole run of the program.
std::span<const Rule> validator_rules() {
    return rules;
}

// Compares ids exactly and returns a pointer into the static table, or null for an unknown id. The
// pointer stays valid, so rule_order can turn it into an index and the collector can keep the id
// it refers to.
const Rule* find_rule(std::string_view id) {
    for (const Rule& rule : rules)
        if (rule.id == id) return &rule;
    return nullptr;
}

// The index of the rule in the table: 0 for F-FOLDER-FILES, 1 for F-TERRAIN-SPREAD. An unknown id
// gives the table size, 46, and so sorts behind every known rule.
std::size_t rule_order(std::string_view id) {
    const Rule* rule = find_rule(id);
    return rule ? static_cast<std::size_t>(rule - rules.data()) : rules.size();
}

// Counts list entries. After Collector::finish, findings beyond the limit appear as a single entry
// per rule, so the result can be lower than the number of problems met.
std::size_t count_findings(std::span<const Finding> findings, Severity severity) {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

// Writes the table as Markdown, one line per rule in table order. The text is inserted as it
// stands, so a vertical bar in a rule text would split its column.
std::string write_rule_table() {
    std::string out = "| Id | Tier | Severity | Rule |\n|---|---|---|---|\n";
    for (const Rule& rule : rules) {
        std::string suffix;
        // Both notes can apply to the same rule and are then written one after the other.
        if (rule.shipped_info) suffix += " *(known oddity of shipped maps: info there)*";
        if (rule.needs_tables) suffix += " *(needs `--exe`)*";
        out += fmt::format("| `{}` | {} | {} | {}{} |\n", rule.id, tier_name(rule.tier), severity_name(rule.severity),
                           rule.text, suffix);
    }
    return out;
}

namespace detail {

// On an unedited original map, rules marked as known oddities are lowered to information.
// F-DC-MISMATCH is thus information there and an error on any other document.
Severity Collector::default_severity(const Rule& rule) const {
    return shipped_ && rule.shipped_info ? Severity::info : rule.severity;
}

// Counts each finding but stores only the first listed_per_rule of a rule, which keeps one
// widespread problem from flooding the report. With a limit of L and L + 3 findings, L are stored
// and finish adds an entry for the other 3. A severity given by the check overrides the default.
void Collector::add(std::string_view rule, int x, int y, std::string text, std::optional<Severity> severity) {
    const Rule* row = find_rule(rule);
    // An unknown id is a mistake in the calling check: it is logged and the finding dropped, so it
    // does not stop the validation.
    if (!row) {
        VLM_LOG("editor.validate", error, "unknown rule id '{}'", log::printable(rule));
        return;
    }
    // The increment comes first, so the finding that just reaches the limit is still stored. The
    // key is the id from the table, not the caller's view, whose text might not live as long as
    // the collector.
    if (++counts_[row->id] > listed_per_rule) return;
    findings_.push_back({row->id, severity.value_or(default_severity(*row)), x, y, std::move(text)});
}

// Closes the collection: call it once, after the last add, since it empties the counters and moves
// the list out.
std::vector<Finding> Collector::finish() {
    // The summary entry takes the default severity, even if single findings of the rule were given
    // another. The lookup cannot fail, because add enters only ids taken from the table.
    for (const auto& [id, count] : counts_)
        if (count > listed_per_rule)
            findings_.push_back({id, default_severity(*find_rule(id)), -1, -1,
                                 fmt::format("{} more findings of this rule are not listed", count - listed_per_rule)});
    // Sorts by rule, then row, then column. Position (-1, -1) stands for the whole map and so
    // precedes the cells of its rule. The sort is stable, so entries with the same position keep
    // the order in which they were added.
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
        const auto ra = rule_order(a.rule), rb = rule_order(b.rule);
        if (ra != rb) return ra < rb;
        if (a.y != b.y) return a.y < b.y;
        return a.x < b.x;
    });
    counts_.clear();
    // The explicit move is needed because a member is not moved on return by itself; without it
    // the list would be copied.
    return std::move(findings_);
}

} // namespace detail

// Reads the document without changing it and returns the sorted findings; an empty list means that
// no rule reported anything. The checks that need the tables of the EXE depend on
// options.with_tables.
std::vector<Finding> validate(const Document& document, const ValidateOptions& options) {
    const std::span<const std::uint8_t> av = document.parts()[12];
    VLM_LOG_SCOPE("validate", "map={} hash={}", log::printable(document.raw_name()), document.hash());
    const bool modified = document.modified();
    // Known oddities are excused only while the document is an original and unedited. After the
    // first edit the same finding comes back with the rule's normal severity.
    detail::Collector out(document.provenance() == Provenance::original && !modified);
    // The model ends every vehicle name with NUL; until the map is edited, the original reads the
    // file's own bytes.
    const std::span<const std::uint8_t> at =
        modified ? std::span<const std::uint8_t>(document.parts()[11]) : document.set().file(save::SaveFile::at);
    // The checks add to the collector by reference and get the modified flag along with the bytes
    // chosen above, so they can tell which of the two sources they are reading.
    detail::run_checks({document.network(), document.state(), document.city().state.subsidiaries, av, at, modified,
                        options.with_tables},
                       out);

    // The object test comes first, so map information of another JSON type is skipped instead of
    // being searched for a key.
    const save::Json& info = document.map_info();
    if (info.is_object() && info.find("remake_only"))
        out.add("R-REMAKE-OPTIONS", -1, -1, "map.json sets remake_only options");
    // Applies to every document that did not start blank, so an untouched original gets this note
    // as well.
    if (document.provenance() != Provenance::blank)
        out.add("R-DERIVED-LOCAL", -1, -1,
                fmt::format("derived from the original map '{}': local only",
                            formats::game_text_to_utf8(document.base_name())));

    const sim::transport::MapLayers& layers = document.network().layers;
    // A cheap test first: only a map with more rows than the original holds, or with entries in
    // extra_uses, can need the costly trial below.
    if (layers.row_count() > sim::transport::MapLayers::original_rows || !layers.extra_uses.empty()) {
        // The trial works on a copy because trimming and compacting change the layers, and
        // validation must leave the document as it is.
        sim::transport::MapLayers copy = layers;
        copy.trim_catalogue();
        // Too many rows alone are no finding; it is reported only if the trimmed copy still cannot
        // be compacted. The numbers in the message come from the untouched layers, so they
        // describe the document as it is now.
        if (!copy.compact_catalogue())
            out.add("R-UNLIMITED-CATALOGUE", -1, -1,
                    fmt::format("{} cell stacks in use ({} DB rows), the original holds {}: saved remake-only",
                                layers.used_catalogue_rows(), layers.row_count(), 511));
    }

    // Must follow the last add, otherwise later findings would be missing from the sorted list.
    std::vector<Finding> findings = out.finish();
    VLM_LOG("editor.validate", debug, "{} findings ({} errors, {} warnings)", findings.size(),
            count_findings(findings, Severity::error), count_findings(findings, Severity::warning));
    return findings;
}

} // namespace vlm::editor
