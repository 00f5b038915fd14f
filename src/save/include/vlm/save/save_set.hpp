#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/save/av.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::save {

/// The files of a map or save folder, in the order they are read and written.
enum class SaveFile : std::uint8_t { mb, mr, mh, ma, dc, db, dr, ap, pb, as, sb, at, av, ci, ce, cj };

struct SaveFileInfo {
    SaveFile file;
    std::string_view name;
    std::size_t size;
};

// clang-format off
//  file           name      size
inline constexpr std::array<SaveFileInfo, 16> save_file_table = {{
    {SaveFile::mb, "MB.DAT", 16384},
    {SaveFile::mr, "MR.DAT", 32768},
    {SaveFile::mh, "MH.DAT", 16384},
    {SaveFile::ma, "MA.DAT", 16384},
    {SaveFile::dc, "DC.DAT",  3072},
    {SaveFile::db, "DB.DAT",  8192},
    {SaveFile::dr, "DR.DAT", 12288},
    {SaveFile::ap, "AP.DAT",   700},
    {SaveFile::pb, "PB.DAT",  3450},
    {SaveFile::as, "AS.DAT",  3600},
    {SaveFile::sb, "SB.DAT",  2080},
    {SaveFile::at, "AT.DAT",  3328},
    {SaveFile::av, "AV.DAT",  av_size},
    {SaveFile::ci, "CI.DAT",   149},
    {SaveFile::ce, "CE.DAT",   149},
    {SaveFile::cj, "CJ.DAT",   149},
}};
// clang-format on

/// A map holds the first thirteen files of the table, a save all sixteen.
inline constexpr std::size_t map_file_count = 13;
inline constexpr std::size_t save_file_count = save_file_table.size();

constexpr bool in_enum_order(const std::array<SaveFileInfo, 16>& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].file) != i) return false;
    return true;
}
static_assert(in_enum_order(save_file_table), "one table row per SaveFile, in enum order");

constexpr const SaveFileInfo& save_file_info(SaveFile file) {
    return save_file_table[static_cast<std::size_t>(file)];
}

/// The marker files: a save has an empty "SAV", a map the "MAP" block of the map editor. A marker
/// larger than this is not taken.
inline constexpr std::string_view save_marker = "SAV";
inline constexpr std::string_view map_marker = "MAP";
inline constexpr std::uint64_t marker_max_bytes = std::uint64_t{1} << 20;

enum class IoProblemKind : std::uint8_t {
    missing = 0,
    unreadable = 1,
    shorter = 2,
    longer = 3,
    malformed_sidecar = 4,
    newer_sidecar = 5,
};
/// The name shown for a problem without a text; "?" for a value outside the enum.
std::string_view io_problem_kind_name(IoProblemKind kind);

struct IoProblem {
    std::string file; ///< the file's name, or a folder's path, as UTF-8
    IoProblemKind kind = IoProblemKind::missing;
    std::uint64_t size = 0;     ///< the bytes found or held; 0 when that does not apply
    std::uint64_t expected = 0; ///< the table size; 0 when that does not apply
    std::string text;
    bool operator==(const IoProblem&) const = default;
};

/// What a read or a write of a folder met.
struct IoReport {
    std::vector<IoProblem> problems;
    /// After a read: the original game's loader would report an error (its last file, AV.DAT of a
    /// map or CJ.DAT of a save, is missing or unreadable). After a write: any problem occurred.
    bool failed = false;
    /// After a read: some file of the set, or the sidecar, is missing or could not be read, so the
    /// set holds less than the folder; a game is never started from such a set.
    bool incomplete = false;

    /// "no problems", or every problem as "file: text" joined by "; ".
    std::string summary() const;
};

enum class SetKind : std::uint8_t { map = 0, save = 1, detect = 2 };
enum class WriteKind : std::uint8_t { map = 0, save = 1 };

/// What the game session does while a loaded state is prepared.
struct LoadHooks {
    std::function<void()> after_economy;
    std::function<void(sim::GameState&)> with_state;
};

/// One map or save folder in memory: a buffer of its table size per file, the marker block and the
/// sidecar. Reads and writes report their problems instead of throwing; the set is a plain value.
class SaveSet {
public:
    /// Every buffer zero-filled; a save set for every kind but `map`.
    explicit SaveSet(SetKind kind = SetKind::map);

    /// Throws FormatError when the folder is not a directory or the sidecar is not a JSON object.
    static SaveSet read(const std::filesystem::path& folder, SetKind kind, IoReport& report);
    void read_into(const std::filesystem::path& folder, SetKind kind, IoReport& report);
    /// Writes each file through a part file renamed onto its name; never deletes a file it does not
    /// write and never throws for the file system's failures. The messages and the report name
    /// `named` in place of `folder` when it is given (the target of a set written in a part folder).
    void write(const std::filesystem::path& folder, WriteKind kind, IoReport& report,
               const std::filesystem::path& named = {}) const;

    std::vector<std::uint8_t>& file(SaveFile which) { return files_[static_cast<std::size_t>(which)]; }
    const std::vector<std::uint8_t>& file(SaveFile which) const { return files_[static_cast<std::size_t>(which)]; }

    void attach_block(std::string name, std::vector<std::uint8_t> bytes);
    const std::optional<std::string>& block_name() const { return block_name_; }
    const std::vector<std::uint8_t>& block() const { return block_; }

    /// The sidecar, made with its defaults on first use.
    Sidecar& sidecar();
    bool has_sidecar() const { return sidecar_.has_value(); }
    /// The sidecar, or null when the set has none.
    const Sidecar* find_sidecar() const { return sidecar_ ? &*sidecar_ : nullptr; }

    /// AV.DAT decoded, with the sidecar's full money values and further ship and plane records.
    AvImage av() const;
    /// Encodes the image into AV.DAT and keeps what AV.DAT cannot hold in the sidecar.
    void set_av(const AvImage& image, AvWriteMode mode);

    /// The station, bus-stop and vehicle summaries of AS.DAT, SB.DAT and AT.DAT.
    void to_state(sim::GameState& state) const;
    void from_state(const sim::GameState& state);

    /// The transport records, with the sidecar's freight stops and extra buses; false when a table
    /// has a size the network does not take.
    bool load_network(sim::transport::Network& network) const;
    void write_network(const sim::transport::Network& network);

    /// CI.DAT and CE.DAT to zeros, bit 7 of every CJ.DAT byte cleared: the state of a save that
    /// did not come from a save.
    void reset_save_only_files();

    bool is_save = false;

private:
    std::array<std::vector<std::uint8_t>, save_file_count> files_;
    std::optional<std::string> block_name_;
    std::vector<std::uint8_t> block_;
    std::optional<Sidecar> sidecar_;
};

/// Prepares a decoded game for running: the economy's load fix-ups, the clock at the next full hour,
/// the fields AV.DAT does not hold reset, then the hooks. `vanilla` clears AV.DAT's words 4, 28, 30.
void apply_load_rules(AvImage& image, const LoadHooks& hooks, bool vanilla, sim::World& world,
                      const sim::RuleOptions& rules);

/// The two decimal digits that end a folder's name (MAP05 gives 5); 0 without them.
unsigned scenario_from_folder(std::string_view folder);

} // namespace vlm::save
