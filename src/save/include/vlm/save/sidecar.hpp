#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::save {

/// The sidecar's file name in a map or save folder, its format tag and the version this release writes.
inline constexpr std::string_view sidecar_file_name = "VELMORA.JSON";
inline constexpr std::string_view sidecar_format = "velmora-save";
inline constexpr std::uint32_t sidecar_version = 2;
/// The largest sidecar that is read (64 MiB); a larger one is ignored without being read.
inline constexpr std::uint64_t sidecar_max_bytes = std::uint64_t{64} << 20;

// The sidecar's limits: what a file holds beyond them is dropped with a note.
inline constexpr std::size_t sidecar_max_mods = 256;
inline constexpr std::size_t sidecar_max_events = 1024;
inline constexpr std::size_t sidecar_max_extra = 256;
inline constexpr std::size_t mod_record_max_extra = 256;
inline constexpr std::int64_t mod_record_max_errors = 1000;
/// The most values (every scalar, array and object) a sidecar's text may hold: four times what
/// the fullest sidecar this system writes holds (the largest catalogue extension, a piece on every
/// cell, every further record at its limit, the most mods and pending events). A text beyond it is
/// refused whole before its values take more memory.
inline constexpr std::size_t sidecar_max_values = 750'000;

/// One mod as a save records it.
struct SavedMod {
    std::string id; ///< never empty in a kept record
    std::string version;
    std::string package; ///< fingerprint of the mod's files; an empty one is never compared
    std::string api;
    bool remake_only = false;
    Json settings = Json::object();
    std::string storage = "{}"; ///< the script's saved storage, as JSON text
    std::uint64_t rng = 0;
    std::string suspended_reason; ///< empty: not suspended
    std::string suspended_date;
    std::int32_t errors = 0;     ///< 0..1000
    Json extra = Json::object(); ///< the record's other members, in file order

    bool operator==(const SavedMod&) const = default;
};

/// The parsed VELMORA.JSON of a folder: what the original files cannot hold. Members that other
/// parts of the system own live in `extra`, which keeps them unchanged and in file order.
struct Sidecar {
    std::uint32_t version = sidecar_version;      ///< written back: the stated version, at least 2
    std::uint32_t file_version = sidecar_version; ///< as stated; 1 when missing or not a whole number
    std::string release;
    bool vanilla = true;
    bool remake_only = false;
    Json options = Json::object();
    std::string rules_hash;
    std::vector<SavedMod> mods;
    std::vector<sim::HookEvent> pending_events;
    Json extra = Json::object();
    /// Further members written by their owners straight from their records, by name: the text of
    /// the value as it stands in the indented file (`Json::append_dump(out, true, 1)`). A text is
    /// written where `extra` holds that name with a null value, which keeps the member's place;
    /// never filled by reading.
    std::vector<std::pair<std::string, std::string>> member_texts;
    /// What reading skipped or dropped, in the order found; never written back.
    std::vector<std::string> problems;

    /// Reads tolerantly: a bad part is noted and skipped. Throws FormatError only for text that is
    /// not JSON (the parser's message) or whose top level is not an object.
    static Sidecar from_json_text(std::string_view text);
    /// The file's text, indented, with a final line feed.
    std::string to_json() const;
    const SavedMod* find_mod(std::string_view id) const;
    /// Sets the further member `key` to that text (see `member_texts`).
    void set_member_text(std::string key, std::string text);

    bool operator==(const Sidecar&) const = default;
};

/// A mod record, or nothing with the reason in `*error` (when given).
std::optional<SavedMod> mod_record_from_json(const Json& value, std::string* error);
Json mod_record_to_json(const SavedMod& mod);
/// A queued event of an event hook, or nothing with the reason in `*error` (when given).
std::optional<sim::HookEvent> pending_event_from_json(const Json& value, std::string* error);
Json pending_event_to_json(const sim::HookEvent& event);

/// The rule options as a save or a replay stores them; what cannot be taken is noted in
/// `*problems` (when given) and leaves that option at its default.
sim::RuleOptions options_from_json(const Json& options, std::vector<std::string>* problems);
/// The active options: switches that are on as true, their numbers as numbers.
Json options_to_json(const sim::RuleOptions& options);
/// The retired option "tweak.higher_cash_cap" is stored as true; the loader handles it itself.
bool has_higher_cash_cap(const Json& options);

/// The scenario stored with the cell-catalogue extension ("catalogue", else "piece_layer"), 1..65535; 0 for none.
std::uint32_t extension_scenario(const Sidecar& sidecar);
/// The sidecar holds the cell-catalogue extension or the piece layer as an object.
bool has_map_extension(const Sidecar& sidecar);

/// How a mod recorded in a save differs from the installed one of the same id.
struct ModDifference {
    enum class Kind : std::uint8_t { missing = 0, other_version = 1, changed_files = 2 };
    Kind kind = Kind::missing;
    std::string id;
    std::string saved;
    std::string installed;

    /// One line of text, the id and versions in printable form.
    std::string describe() const;
    bool operator==(const ModDifference&) const = default;
};

struct ModComparison {
    std::vector<ModDifference> differences; ///< in the order of the saved records
    std::vector<std::string> not_in_save;   ///< installed mods the save does not record, in installed order
};

ModComparison compare_saved_mods(std::span<const SavedMod> saved, std::span<const SavedMod> installed);

/// The sidecar file of a folder as read from the disk, before it is parsed.
struct SidecarText {
    enum class Status : std::uint8_t {
        read,       ///< `text` holds the whole file
        too_large,  ///< above `sidecar_max_bytes`, by its size or while it was read; nothing kept
        unreadable, ///< `error` says why
    };
    Status status = Status::read;
    std::uint64_t size = 0; ///< the file's size as the system states it
    std::vector<std::uint8_t> bytes;
    std::error_code error;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

/// Reads a sidecar file within `sidecar_max_bytes`; a larger file is not read at all.
SidecarText read_sidecar_text(const std::filesystem::path& path);

} // namespace vlm::save
