#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/history.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::editor {

/// Broken input to the editor: a folder that cannot be opened, undo data that no longer fits, a
/// blank profile outside 1..10.
class EditorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The tables of the game's program file that documents are built on. Without them (zero tables)
/// the value commands still work; construction and vehicle commands see zeros.
struct Tables {
    sim::transport::Tables transport;
    sim::city::CityTables city;
};

/// The editor's tables from the program file's table windows; incomplete ones are logged, and the
/// commands that need them then work on zeros.
Tables tables_from_game(const world::GameTables& game);

enum class Provenance : std::uint8_t { blank = 0, original = 1, cleared_copy = 2 };
std::string_view provenance_name(Provenance p);
Provenance provenance_from_name(std::string_view name);

enum class Refusal : std::uint8_t {
    none = 0,
    invalid_argument = 1,
    not_in_editor = 2,
    catalogue_full = 3,
    table_full = 4,
    sim_refused = 5,
    occupied = 6,
    terrain_conflict = 7,
};
std::string_view refusal_name(Refusal r);

struct Result {
    Refusal refusal = Refusal::none;
    std::string message;
    /// What the simulation answered when the command ran a player command; untouched otherwise.
    sim::cmd::Result sim;
    bool ok() const { return refusal == Refusal::none; }
};

/// The message for an edit that found the cell catalogue full; `what` names the edit and its cell.
std::string catalogue_full_text(const sim::transport::MapLayers& layers, std::string_view what);

/// What a command would do: its result, and the cells whose map content it would change, row by row.
struct DryRun {
    Result result;
    std::vector<MapCell> cells;
};

/// Runs a player command for the editor, with costs waived: refused with `not_in_editor` when it
/// changes no map content, with `sim_refused` (or `catalogue_full`) when the simulation refuses it.
Result run_sim_command(const sim::cmd::Command& command, const sim::cmd::Target& target);

/// A use counter that a save found wrong and replaced by its recount.
struct Repair {
    std::uint64_t index = 0;
    std::uint16_t stored = 0;
    std::uint16_t recount = 0;
    bool operator==(const Repair&) const = default;
};

/// The counters of the layers recounted; in the original layout the counters that changed are
/// listed, in index order.
std::vector<Repair> recount_uses(sim::transport::MapLayers& layers);

/// The SHA-256 of the parts in order, then of the freight stops' compact JSON text (empty when
/// the map has none), as 64 lower-case hexadecimal digits.
std::string parts_hash(const Parts& parts, std::string_view freight_stops = {});

/// A file of the editor's own that a copy writes beside the map files, byte for byte.
struct CopyFile {
    std::string_view name; ///< upper case, as the file is named
    std::string_view bytes;
};

/// Writes `set` into the folder `target` as `kind`, with the files `also` beside the set's own. A
/// target that is absent, empty or holds only a set's files (and `also`'s) is built whole in a
/// sibling folder and swapped in, so that neither a failure nor a kill leaves a mix of two sets
/// there; any other target holds files of the user's and is written file by file, the other kind's
/// own files removed after. `dropped` names (upper case) files of the folder's own that this write
/// does not carry, such as what a game keeps beside a set in its slot: the folder is swapped whole
/// over them too, and written file by file they are removed after. The problems name `target`;
/// none when the set was written.
save::IoReport write_set_folder(const save::SaveSet& set, const std::filesystem::path& target, save::WriteKind kind,
                                std::span<const CopyFile> also = {}, std::span<const std::string_view> dropped = {});

/// One map being edited: the model the commands act on, the save set it came from, and sixteen
/// byte parts regenerated from the model after every change with a hash over them. Undo, the
/// dirty state and the journal work on the parts; the commands on the model.
class Document {
public:
    static std::unique_ptr<Document> open(const std::filesystem::path& folder, const Tables& tables,
                                          save::IoReport& report);
    static std::unique_ptr<Document> open_set(save::SaveSet set, const Tables& tables, std::string_view origin,
                                              const save::Json& info);
    /// A flat empty map for a scenario profile 1..10 with the name as AV.DAT holds it (in the
    /// game's code page: see `game_map_name`); throws EditorError for any other profile.
    static std::unique_ptr<Document> create_blank(const Tables& tables, unsigned profile, std::string_view name);
    /// A blank map that keeps the source's scenario data (name, profile, start view, money) and its
    /// tables, but none of its map content or city tables. The source is not changed.
    static std::unique_ptr<Document> create_cleared_copy(const Document& source);

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reading.
    const sim::transport::Network& network() const { return network_; }
    /// The city as it fits the current map (rebuilt first when a command changed the map since).
    const sim::city::City& city() const;
    const save::AvImage& state() const { return state_; }
    const save::SaveSet& set() const { return set_; }
    Provenance provenance() const { return provenance_; }
    const std::string& base_sha256() const { return base_sha256_; }
    const std::string& base_name() const { return base_name_; }
    const save::Json& map_info() const { return map_info_; }
    bool info_dirty() const { return info_dirty_; }
    const std::vector<Repair>& repairs() const { return repairs_; }
    const Parts& parts() const { return parts_; }
    const std::string& hash() const;
    const std::string& saved_hash() const { return saved_hash_; }
    const std::string& opened_hash() const { return opened_hash_; }
    const History& history() const { return history_; }
    const Journal& journal() const { return journal_; }
    bool in_transaction() const { return depth_ > 0; }
    /// True for a map never read from files, or one that differs from the files it was read from.
    bool modified() const;
    /// The AV.DAT name field, trailing blanks cut, in the game's code page.
    std::string raw_name() const { return save::av_name(state_); }
    /// The name as a user reads it: `raw_name` in UTF-8.
    std::string map_name() const;
    /// The diagnostic lines: key and value.
    std::vector<std::pair<std::string, std::string>> report() const;

    // Editing.
    void begin(std::string label);
    bool commit();
    bool rollback();
    Result execute(const Command& command);
    /// Runs the command on copies of the model; the document, its history and journal stay as they
    /// are. `out`, when given, receives the copy's map layers.
    DryRun dry_run(const Command& command, sim::transport::MapLayers* out = nullptr) const;
    bool undo();
    bool redo();
    /// Switches the unlimited cell catalogue; switching off compacts the catalogue into the
    /// original's 512 rows first (its own undo step) or refuses when the stacks in use do not fit.
    Result set_unlimited_catalogue(bool on);
    /// Loads 16 parts into the model, and the freight stops (their compact JSON text, empty for
    /// none) when given; throws EditorError when they do not fit.
    void restore(const Parts& parts, const std::string* freight_stops = nullptr);
    void set_map_info(const save::Json& info);

    // Saving.
    save::IoReport save(const std::filesystem::path& target);
    /// Writes the map's files and `also` into the target; a target that holds only such files is
    /// replaced whole. The document's saved state stays as it was.
    save::IoReport write_copy(const std::filesystem::path& target, std::span<const CopyFile> also = {});
    save::SaveSet save_set();
    /// The set a game starts from: the map files as they are now, without the editor's records.
    save::SaveSet game_set() const;
    /// The hash a document made from the set would have.
    static std::string files_hash(const save::SaveSet& set);

private:
    Document(const Tables& tables, save::SaveSet set);

    void load_model();
    static constexpr std::uint32_t all_parts = (1u << part_count) - 1;
    /// Where a command can have written: parts regenerated whole, and byte ranges of others that
    /// the layers hold as one array. A range too many costs a little; one too few loses a change.
    struct Writes {
        struct Range {
            std::uint8_t part;
            std::size_t offset;
            std::size_t size;
        };
        std::uint32_t whole = 0;
        std::vector<Range> ranges;
    };
    /// What a command can write, as far as the model before it tells; `writes_after` adds what
    /// only the model after it tells (the catalogue row a cell took).
    Writes writes_before(const Command& command) const;
    /// The bytes that setting one cell's stack writes: its index and piece entry, or one row of
    /// the catalogue that it left or took.
    static void add_stack_writes(std::size_t cell, Writes& writes);
    static void add_row_writes(std::size_t row, Writes& writes);
    void writes_after(const Command& command, Writes& writes) const;
    /// Keeps in the open step the freight stops' change since the transaction began, if any.
    void note_stops_change();
    /// The parts regenerated from the model: by default all of them, after a command only those
    /// its kind can change.
    void refresh_files(std::uint32_t touched = all_parts);
    /// The written bytes regenerated; with `diffs`, the differences from the parts before are
    /// stored there (gap `run_gap`), the same runs a diff of the whole parts finds.
    void refresh_files(const Writes& writes, std::vector<FileDiff>* diffs);
    std::vector<std::uint8_t> part_from_model(std::size_t part);
    /// The open transaction's snapshot whole, the parts no command wrote taken as they are now.
    Parts transaction_start() const;
    /// The differences from `snapshot_` in what the open transaction's commands wrote; the writes
    /// are forgotten.
    std::vector<FileDiff> transaction_diffs();
    /// The stored counters replaced by a recount when they differ from it: setters must never take
    /// a catalogue row that cells still use for a free one.
    bool recount_if_stale();
    /// Runs the command on the model; a command whose written bytes only its run knows (a terrain
    /// edit) adds them to `writes`.
    Result run(const Command& command, Writes& writes);
    /// The city's copies of the subsidiary tables and the scenario taken from the AV image, and
    /// the tables written back.
    void city_from_state();
    void state_from_city();
    /// Lets the city rebuild what it derives from the map (population, counts, track length) on a
    /// copy of the game state, so that commands see a city that fits the map.
    void rebuild_city() const;
    /// The land class bits of every cell's MR word from the city's view of the map; true when any
    /// word changed.
    bool recompute_land_class();
    void store_into_set();
    /// The map files, the layers' records and the extra buses into a set.
    void store_files(save::SaveSet& set) const;
    bool step(bool forward);

    sim::transport::Network network_;
    // What the city derives from the map is rebuilt only when something reads it: a command that
    // runs on the city, a dry run, a save or a caller of `city()`. Most edits never need it.
    mutable sim::city::City city_{&network_};
    mutable bool city_stale_ = true;
    save::AvImage state_;
    save::SaveSet set_;
    sim::RuleOptions rules_;
    Provenance provenance_ = Provenance::original;
    std::string base_sha256_;
    std::string base_name_;
    save::Json map_info_ = save::Json::object();
    bool info_dirty_ = false;
    std::vector<Repair> repairs_;
    /// The layers `save_set` last took from the model (at the parts' hash `exported_hash_`) and
    /// what it wrote of them: exporting an unchanged map again does not work out its land class
    /// and use counters a second time.
    struct ExportedLayers {
        std::string hash;
        sim::transport::MapLayers from;
        sim::transport::MapLayers written;
    };
    std::unique_ptr<ExportedLayers> exported_;
    Parts parts_;
    mutable std::string hash_;
    mutable bool hash_stale_ = true;
    bool counts_checked_ = false;
    std::string saved_hash_;
    std::string opened_hash_;
    std::filesystem::path folder_;
    /// The parts as the open transaction found them: a part is copied when a command first
    /// writes it (its bit in `snapshot_taken_`); the others are still as they were.
    Parts snapshot_;
    std::uint32_t snapshot_taken_ = 0;
    /// The freight stops' text as the open transaction found them.
    std::string stops_start_;
    std::int32_t depth_ = 0;
    HistoryStep transaction_;
    Writes transaction_writes_;
    History history_;
    Journal journal_;
};

/// Runs the entries through the document's own operations; false, with the reason in `*error`
/// (when given), at the first that cannot run. A refused command does not stop it.
bool replay(Document& document, std::span<const JournalEntry> entries, std::string* error);

/// A flat empty map: every cell on catalogue row 1 with its recounted use counters, no track, the
/// record files zero.
void blank_files(save::SaveSet& set);
/// The AV.DAT of a new map for the profile, with the name and a correct check value.
std::vector<std::uint8_t> blank_av(std::uint16_t profile, std::string_view name);
/// Clears the city's tables (subsidiaries and their yearly results) from an AV.DAT image.
void clear_av_content(std::span<std::uint8_t> av);
/// The name into bytes 32..47, cut at 16 bytes and padded with blanks.
void write_av_name(std::span<std::uint8_t> av, std::string_view name);

/// What a map's name may hold, in the words of its refusals.
inline constexpr std::string_view map_name_rule =
    "at most 16 characters of the game font (letters, digits, punctuation, umlauts)";
/// A map's name (UTF-8) in the game's code page as AV.DAT holds it, converted as a stop's name is
/// (`game_name`: small letters become capitals, umlauts their codes); an empty name stays empty.
/// Nothing when it breaks `map_name_rule`, since the game could not show it.
std::optional<std::string> game_map_name(std::string_view utf8);
/// A refused name as its refusal shows it: made printable as a log line is, and its format
/// characters (a zero-width space, a direction mark, a byte-order mark) as their "\xNN" bytes too,
/// since shown as they are the refusal would read as one of another name.
std::string shown_map_name(std::string_view utf8);

} // namespace vlm::editor
