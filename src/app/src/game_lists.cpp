// The System menu's three lists: the maps for a new game grouped by drive, the saved games to
// load and the slots to save into, with their drive letters and the slots' thumbnails.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_lists.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/render/palette_match.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/system_menu.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t thumb_width = 24;
constexpr std::uint32_t thumb_height = 16;
// The new game list is padded with placeholder rows up to this count.
constexpr std::size_t least_map_rows = 10;

} // namespace

// Gives the drive letter of the k-th edition, counted from 0 in order of first appearance: D, C,
// then E to L for k = 2 to 9. From k = 10 on one more is added to step over 'M', which group_maps
// keeps for the mods, so k = 10 gives 'N'.
char edition_drive(std::size_t k) {
    if (k == 0) return 'D';
    if (k == 1) return 'C';
    if (k <= 9) return static_cast<char>('C' + k);
    return static_cast<char>('C' + std::min<std::size_t>(k, 60) + 1);
}

// Sort key that puts D first and C last: 'D' is 68 - 42 = 26, which wraps to 0, 'M' gives 9, 'A'
// gives 23 and 'C' gives 25.
int drive_order(char drive) {
    return (static_cast<int>(drive) - 42) % 26;
}

// Sorts the visible maps into one group for each edition and a single group for the maps of all
// mods. A group holds indexes into `maps`, in the order of `visible`; indexes out of range are
// dropped.
std::vector<MapGroup> group_maps(std::span<const GameMap> maps, std::span<const std::size_t> visible) {
    std::vector<MapGroup> groups;
    std::map<std::string, std::size_t> by_key;
    std::size_t editions = 0;
    for (const std::size_t index : visible) {
        if (index >= maps.size()) continue;
        const GameMap& map = maps[index];
        // The prefix keeps an edition that is itself called "mods" apart from the group of the
        // mods.
        const std::string key = map.mod.empty() ? "edition:" + map.edition : std::string("mods");
        // groups.size() is the index the new group gets from the push_back that follows, so the
        // two lines must stay together.
        auto [it, fresh] = by_key.try_emplace(key, groups.size());
        // editions++ runs only for a new edition group; the mods group uses up no drive letter.
        if (fresh) groups.push_back({map.mod.empty() ? edition_drive(editions++) : 'M', {}});
        groups[it->second].maps.push_back(index);
    }
    // Sorting moves the groups, so the indexes in by_key no longer hold from here on.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MapGroup& a, const MapGroup& b) { return drive_order(a.drive) < drive_order(b.drive); });
    return groups;
}

// Picks the smallest list length that reaches the highest occupied slot and still leaves at least
// five free rows. With slots 1 to 6 taken, 10 fails as 6 + 5 is 11, so 15 rows are shown; with
// slot 12 alone taken it is 15 too, and with none taken 10.
std::uint32_t save_list_rows(std::span<const bool> occupied) {
    std::uint32_t highest = 0;
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < occupied.size(); ++i)
        if (occupied[i]) {
            highest = static_cast<std::uint32_t>(i + 1);
            ++used;
        }
    for (const std::uint32_t n : {10u, 15u, 20u, 25u, 30u, 35u})
        if (highest <= n && used + 5 <= n) return n;
    return named_slot_count;
}

std::string slot_row_text(std::string_view name, std::string_view saved_at, const SlotInfo& info) {
    std::string date = saved_at.empty() ? std::string() : format_local_timestamp(saved_at);
    // Used both when no time was saved and when the saved one could not be turned into text: the
    // date then comes from the slot's own game info.
    if (date.empty())
        date = fmt::format("{}-{:02}-{:02} {:02}:{:02}", info.year, info.month, info.day, info.hour, info.minute);
    return fmt::format("{}\v{}", name, date);
}

// The German row shows the full hour with fixed ":00" minutes and has a dashed form for an unused
// slot, while the other row shows the minutes and is empty for an unused slot. Scenario 4, year
// 12, month "MAY", day 3, 9:05 reads "MAP4 Y 012 MAY 03 09:05".
std::string classic_slot_row(const SlotInfo& info, std::string_view month, bool german) {
    if (german) {
        if (!info.used) return "PL\t-\t-- --- -----\t--:--";
        return fmt::format("PL\t{}\t{:02} {} J {:03}\t{:02}:00", info.scenario, info.day, month, info.year, info.hour);
    }
    if (!info.used) return {};
    return fmt::format("MAP{} Y {:03} {} {:02} {:02}:{:02}", info.scenario, info.year, month, info.day, info.hour,
                       info.minute);
}

// Returns indexes into run_options.maps. A map of a mod is left out only when a loaded mod set
// exists and does not contain that mod; without such a set nothing is filtered.
std::vector<std::size_t> GameApp::visible_maps() const {
    std::vector<std::size_t> shown;
    const mods::LoadedMods* loaded = run_options.mods ? run_options.mods->loaded() : nullptr;
    std::set<std::string> active;
    if (loaded)
        for (const mods::ResolvedMod& mod : loaded->resolution.loaded)
            active.insert(mod.id);
    for (std::size_t i = 0; i < run_options.maps.size(); ++i) {
        const std::string& mod = run_options.maps[i].mod;
        if (loaded && !mod.empty() && !active.contains(mod)) continue;
        shown.push_back(i);
    }
    return shown;
}

std::vector<MapGroup> GameApp::map_groups() const {
    const std::vector<std::size_t> shown = visible_maps();
    return group_maps(run_options.maps, shown);
}

// Lists the slots behind the rows of the load or save list, in row order; another list gives none.
// list_rows and draw_list_extra both call this, so texts and thumbnails line up only as long as
// they share its order. Loading shows used slots only, from the drive chosen in load_drive, while
// saving also offers the empty ones.
std::vector<SlotRef> GameApp::slot_entries(std::uint16_t list) const {
    const UserDirs& dirs = run_options.dirs;
    const auto holds_game = [&](SlotRef ref) { return read_slot_info(slot_folder_name(dirs, ref)).used; };
    std::vector<SlotRef> entries;
    if (list == ui::menu_row::load_game) {
        if (load_drive == 2) {
            if (holds_game({SlotKind::quick, 1})) entries.push_back({SlotKind::quick, 1});
        } else if (load_drive == 1) {
            std::vector<std::pair<std::uint64_t, SlotRef>> found;
            for (std::uint32_t n = 1; n <= autosave_slot_count; ++n) {
                const SlotRef ref{SlotKind::autosave, n};
                if (!holds_game(ref)) continue;
                const std::optional<SlotMeta> meta = read_slot_meta(slot_folder_name(dirs, ref));
                // A slot without readable meta data counts as sequence 0 and so sinks to the end
                // of the list.
                found.emplace_back(meta ? meta->sequence : 0, ref);
            }
            // Highest sequence first; equal ones keep the order of their slot numbers.
            std::stable_sort(found.begin(), found.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (const auto& [sequence, ref] : found)
                entries.push_back(ref);
        } else {
            for (std::uint32_t n = 1; n <= named_slot_count; ++n)
                if (holds_game({SlotKind::named, n})) entries.push_back({SlotKind::named, n});
        }
    } else if (list == ui::menu_row::save_game) {
        std::array<bool, named_slot_count> occupied{};
        for (std::uint32_t n = 1; n <= named_slot_count; ++n)
            occupied[n - 1] = holds_game({SlotKind::named, n});
        const std::uint32_t rows = save_list_rows(occupied);
        for (std::uint32_t n = 1; n <= rows; ++n)
            entries.push_back({SlotKind::named, n});
    }
    return entries;
}

std::string GameApp::slot_row(SlotRef ref) const {
    const std::filesystem::path folder = slot_folder_name(run_options.dirs, ref);
    std::string name;
    if (ref.kind == SlotKind::quick)
        name = builtin_text(Text::slot_quick, language());
    else if (ref.kind == SlotKind::autosave)
        name = builtin_text(Text::slot_autosave, language());
    const SlotInfo info = read_slot_info(folder);
    // An unused slot keeps the quick or autosave name in front of the dashes, but a used one drops
    // it below, so its row shows just the date.
    if (!info.used) return name.empty() ? std::string("--\v\v") : fmt::format("{} --\v\v", name);
    name.clear();
    const std::optional<SlotMeta> meta = read_slot_meta(folder);
    if (ref.kind == SlotKind::named) {
        // The slot's file keeps the name in UTF-8; the list draws it in the game font.
        if (meta && !meta->label.empty())
            name = formats::utf8_to_game_text(meta->label);
        else if (!info.name.empty())
            name = info.name;
        else
            name = fmt::format("MAP{}", info.scenario);
    }
    return slot_row_text(name, meta ? std::string_view(meta->saved_at) : std::string_view(), info);
}

std::vector<std::string> GameApp::list_rows(std::uint16_t list) const {
    std::vector<std::string> rows;
    if (list == ui::menu_row::new_game) {
        const std::string prefix = language() == Language::de ? "PLAN " : "MAP ";
        const std::vector<MapGroup> groups = map_groups();
        // The list index picks a group, not a map, and is held to the last group in case fewer
        // groups are left than it points to. list_drive does the same, so the letter and the rows
        // belong to one group.
        const MapGroup* chosen =
            groups.empty() ? nullptr : &groups[std::min<std::uint64_t>(map_list_index, groups.size() - 1)];
        const std::size_t count = chosen ? chosen->maps.size() : 0;
        // Every row starts as a placeholder and the real names then overwrite the first `count` of
        // them; with no group at all, ten placeholders remain.
        rows.assign(std::max(least_map_rows, count), prefix + "--------");
        for (std::size_t k = 0; k < count; ++k) {
            const GameMap& map = run_options.maps[chosen->maps[k]];
            rows[k] = prefix + (map.name.empty() ? fmt::format("MAP{:02}", map.scenario) : map.name);
        }
        return rows;
    }
    if (list != ui::menu_row::load_game && list != ui::menu_row::save_game) return rows;
    if (classic_) {
        const bool german = language() == Language::de;
        // Classic lists show a fixed number of slots, used or not, the same for loading and
        // saving.
        for (std::uint32_t n = 1; n <= classic_named_slot_count; ++n) {
            const SlotInfo info = read_slot_info(save_slot_name(run_options.dirs, static_cast<int>(n)));
            std::string month = "???";
            // The range test guards the array index; an unused slot's month may be outside 1 to
            // 12.
            if (resources.data && info.month >= 1 && info.month <= 12)
                month = resources.data->clock_names.months[info.month - 1];
            rows.push_back(classic_slot_row(info, month, german));
        }
        return rows;
    }
    for (const SlotRef ref : slot_entries(list))
        rows.push_back(slot_row(ref));
    return rows;
}

char GameApp::list_drive(std::uint16_t list) const {
    if (list == ui::menu_row::load_game && !classic_) {
        if (load_drive == 1) return 'A';
        if (load_drive == 2) return language() == Language::de ? 'S' : 'Q';
        return 'C';
    }
    if (list == ui::menu_row::new_game) {
        const std::vector<MapGroup> groups = map_groups();
        if (groups.empty()) return 'D';
        return groups[std::min<std::uint64_t>(map_list_index, groups.size() - 1)].drive;
    }
    return 'C';
}

// Draws the thumbnails of the rows in view: rows[i] is the rectangle of entry first_row + i.
// Anything missing, such as the palette, the picture file or a picture of the right size, just
// leaves the row without a thumbnail.
void GameApp::draw_list_extra(ui::Desktop& desktop, std::uint16_t list, std::uint64_t first_row,
                              std::span<const render::Rect> rows) {
    if (classic_ || (list != ui::menu_row::load_game && list != ui::menu_row::save_game) || !palette_lookup) return;
    const formats::Palette* palette = palette_lookup(palette_layers().base);
    if (!palette) return;
    const std::vector<SlotRef> entries = slot_entries(list);
    for (std::size_t i = 0; i < rows.size() && first_row + i < entries.size(); ++i) {
        const SlotRef ref = entries[static_cast<std::size_t>(first_row + i)];
        if (ref.number == 0) continue;
        const std::filesystem::path folder = slot_folder_name(run_options.dirs, ref);
        std::error_code ec;
        // The error code form does not throw when the file is absent, which is normal for a slot
        // without a picture.
        const std::filesystem::file_time_type written = std::filesystem::last_write_time(folder / "THUMB.PNG", ec);
        if (ec) continue;
        SlotThumb& cached = thumb_cache[log::to_utf8(folder)];
        // Reads the file again when its write time changed, and also while no pixels are cached,
        // so a failed read is tried anew on the next draw.
        if (cached.written != written || cached.thumb.rgb.empty()) {
            cached.written = written;
            cached.thumb = read_thumbnail(folder, thumb_width, thumb_height);
        }
        const ThumbRgb& t = cached.thumb;
        // The pixel loop relies on this exact size: its last index is 3 * (15 * 24 + 23) + 2 =
        // 1151, the final byte of 24 * 16 * 3 = 1152.
        if (t.width != thumb_width || t.height != thumb_height || t.rgb.size() != thumb_width * thumb_height * 3)
            continue;
        const render::Rect& r = rows[i];
        render::Framebuffer8& canvas = desktop.canvas.framebuffer();
        for (std::uint32_t y = 0; y < thumb_height; ++y)
            for (std::uint32_t x = 0; x < thumb_width; ++x) {
                const std::uint8_t* p = &t.rgb[3 * (y * thumb_width + x)];
                const render::Point at{r.x + 4 + static_cast<std::int32_t>(x), r.y + 1 + static_cast<std::int32_t>(y)};
                // The canvas holds palette indexes, so each RGB pixel is matched to the closest
                // colour of the base palette.
                canvas.set(at, render::nearest_palette_index(palette->bytes, p[0], p[1], p[2]));
            }
    }
}

} // namespace vlm::app
