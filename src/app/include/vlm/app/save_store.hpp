#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/writer_lock.hpp>

namespace vlm::app {

/// The three kinds of save slot; any other value names a named slot.
enum class SlotKind : std::uint8_t { named = 0, autosave = 1, quick = 2 };

inline constexpr std::uint32_t named_slot_count = 40;
inline constexpr std::uint32_t classic_named_slot_count = 10;
inline constexpr std::uint32_t autosave_slot_count = 3;

struct SlotRef {
    SlotKind kind = SlotKind::named;
    std::uint32_t number = 0; ///< not used for the quick slot
};

/// What the slot lists show about a save, kept in its slot's "SLOT.JSON".
struct SlotMeta {
    std::string label;    ///< the player's name for a named save; empty for quick saves and autosaves
    std::string map_name; ///< the map of the running game
    std::int64_t company_value = 0;
    std::string saved_at;       ///< UTC, as `format_utc_timestamp` writes it
    std::uint64_t sequence = 0; ///< autosaves: higher is newer; 0 for the other kinds

    bool operator==(const SlotMeta&) const = default;
};

inline constexpr std::string_view slot_meta_file_name = "SLOT.JSON";
inline constexpr std::string_view thumbnail_file_name = "THUMB.PNG";
/// The largest "SLOT.JSON" that is read; a larger one gives no metadata.
inline constexpr std::uint64_t slot_meta_max_bytes = 65'536;
/// A thumbnail file beyond this is no thumbnail of ours.
inline constexpr std::uint64_t thumbnail_max_bytes = std::uint64_t{1} << 20;
/// "label" and "map_name" are cut to this many bytes when read.
inline constexpr std::size_t slot_text_max_bytes = 20;

/// The thumbnail samples the 128 x 128 map at every second cell, from row 6 on.
inline constexpr std::uint32_t thumbnail_width = 64;
inline constexpr std::uint32_t thumbnail_height = 60;
inline constexpr int thumbnail_first_row = 6;

/// A thumbnail read back: three bytes (red, green, blue) per pixel, rows top to bottom. Empty when
/// the slot has no usable one.
struct ThumbRgb {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

/// Writes the save set and the sidecar into the folder it is given; a report with a problem fails.
using SlotWriter = std::function<save::IoReport(const std::filesystem::path&)>;
/// The palette index shown for map cell (x, y).
using ThumbSampler = std::function<std::uint8_t(int x, int y)>;

/// The slot's folder in the saves folder: "AUTO{:02}", "QUICK" or "SAV{:02}".
std::filesystem::path slot_folder_name(const UserDirs& dirs, SlotRef slot);

/// The lock on a slot, "<slot>.lock" beside it, that its writer, its recovery and a load of it
/// hold: two games on one player folder never fill, move or remove one slot's folders at once.
class SlotLock : public save::WriterLock {
public:
    explicit SlotLock(const std::filesystem::path& slot);
};

/// Replaces the slot as a whole under its lock: the writer fills a fresh ".new" folder beside it,
/// "SLOT.JSON" and the thumbnail (when not empty) join it, the old slot moves aside to ".old", the
/// new one takes its place and ".old" goes. A crash at any point leaves what `recover_slot` turns
/// back into a whole slot. True when the new slot is in place; otherwise the slot is as it was and
/// `*error` (when given) says why, "another Velmora is writing it" when another run holds the lock.
/// Exceptions of the writer pass to the caller.
bool write_slot_atomic(const std::filesystem::path& slot, const SlotWriter& writer, const SlotMeta& meta,
                       std::span<const std::uint8_t> thumbnail, std::string* error);
/// The same swap for a save of the Classic mode, which has neither "SLOT.JSON" nor a thumbnail.
bool write_slot_atomic(const std::filesystem::path& slot, const SlotWriter& writer, std::string* error);

/// Whether anything of the slot is there: its folder, a write's ".new" or ".old" folder, or a
/// ".<name>.<pid>.old" folder that a set writer outside the game moved the old slot into.
bool slot_present(const std::filesystem::path& slot);

/// Undoes an interrupted write of the slot: a missing slot gets its ".old" version back, a ".new"
/// folder goes. Without a ".old", a missing slot gets back the old slot that a set writer outside
/// the game (`save newgame` and the other save commands, an export) killed between its two renames
/// left in ".<name>.<pid>.old": one that no writer holds and that holds only a slot's own files.
/// True when it changed something. Takes the slot's lock for it when there is such a
/// folder: a slot that another run is writing is left alone.
bool recover_slot(const std::filesystem::path& slot);
/// The same under the slot's lock that the caller took; nothing happens when it is not held.
bool recover_slot(const std::filesystem::path& slot, const SlotLock& lock);

std::optional<SlotMeta> read_slot_meta(const std::filesystem::path& slot);
std::optional<SlotMeta> slot_meta_from_json(std::string_view text);
/// The whole text of "SLOT.JSON".
std::string slot_meta_to_json(const SlotMeta& meta);

/// The slot's thumbnail scaled to the size by nearest neighbour, or an empty one.
ThumbRgb read_thumbnail(const std::filesystem::path& slot, std::uint32_t width, std::uint32_t height);
/// A 64 x 60 RGBA PNG of the map; `palette` holds 256 entries of red, green and blue.
std::vector<std::uint8_t> make_thumbnail_png(const ThumbSampler& sampler, const std::uint8_t* palette);

/// The autosave slot (1..3) to write next and the sequence number of the new autosave.
std::pair<std::uint32_t, std::uint64_t> choose_autosave_slot(const UserDirs& dirs);
/// Whether the month (1..12) that has just begun takes an autosave.
bool autosave_due(AutosaveMode mode, std::uint16_t month);

/// The current time as "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string format_utc_timestamp();
/// A `format_utc_timestamp` text as local time "YYYY-MM-DD HH:MM:SS", or empty when it is not one.
std::string format_local_timestamp(std::string_view utc);

/// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

} // namespace vlm::app
