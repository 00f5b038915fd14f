/*
 * Implements the map command: it sends an action word to its handler and contains the render
 * action, which draws a map folder as a PNG. Other source files add actions through a registry
 * filled by MapActionRegistration objects. A render collects its view in layers, with defaults
 * first, then a memory snapshot, then the options that override it, so the order of those blocks
 * matters. Inputs and output paths are checked before the map and graphics are loaded; mod art is
 * then applied to the graphics, and the renderer draws either the main window or the whole map.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/cli/map_actions.hpp>
#include <vlm/cli/map_edit.hpp>
#include <vlm/cli/map_render.hpp>
#include <vlm/content/replacements.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/sprite.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/full_map.hpp>
#include <vlm/render/hd_canvas.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>
#include <vlm/world/memory_snapshot.hpp>

namespace vlm::cli {
namespace {

// The list is a local static, built on first use, because registrations may run during static
// initialization of other source files, in an order the language does not fix. A plain global here
// might not exist yet when the first one arrives.
std::vector<std::pair<std::string_view, MapActionHandler>>& map_action_handlers() {
    static std::vector<std::pair<std::string_view, MapActionHandler>> handlers;
    return handlers;
}

} // namespace

// Stores the name as a view, so its characters must live as long as the program, as a string
// literal does. Duplicates are not checked.
MapActionRegistration::MapActionRegistration(std::string_view name, MapActionHandler handler) {
    map_action_handlers().emplace_back(name, handler);
}

// Searches in order of registration, so with two handlers of one name the first one is returned;
// an unknown name gives a null pointer.
MapActionHandler find_map_action(std::string_view name) {
    for (const auto& [action, handler] : map_action_handlers())
        if (action == name) return handler;
    return nullptr;
}

namespace {

namespace fs = std::filesystem;

// Several defaults named in this text are set in run_map_render (cell 8,0, bank 3, mesh 4, scale
// 1), so a change there has to be made here too.
constexpr std::string_view render_usage =
    "usage: map render <folder> --exe <_.EXE> --out <file.png> [--game <dir>]\n"
    "                  [--view x,y] [--from-snapshot <dir>] [--no-layer-check]\n"
    "                  [--palette <PLTn.COL>] [--bank n] [--cut D] [--zoom 1|2]\n"
    "                  [--rotate] [--mesh 0|4] [--world-edge] [--trace <file.txt>]\n"
    "                  [--scale 1..4] [--full] [--mods-dir <dir> [--enable <id>]...]\n"
    "  --exe            the unpatched German CD _.EXE (tables of the map view)\n"
    "  --game           game folder with TILE.DAT, T01..T08.X32, MT.X32, TV.DAT,\n"
    "                   PLT1.COL (default: folder of --exe)\n"
    "  --view           top-left cell of the main map window (default 8,0, or the\n"
    "                   snapshot's camera)\n"
    "  --from-snapshot  memory snapshot folder (manifest.json, mem_00000.bin,\n"
    "                   mem_A0000.bin): take the runtime map layers (EMS page\n"
    "                   frame), MA/AT, camera, deepest level, zoom, 180 degree flag\n"
    "                   and view variables from it; take it at the tick gate: at\n"
    "                   other moments the EMS page frame can hold other pages\n"
    "                   (refused)\n"
    "  --no-layer-check render a snapshot even if MB, MR or MH differ from the map\n"
    "                   files in more than half their bytes\n"
    "  --palette/--bank palette file and bank (default PLT1.COL bank 3 = daylight;\n"
    "                   with --from-snapshot the snapshot's current palette)\n"
    "  --cut, --level   deepest visible level D 0..15 (default 15 = no cut)\n"
    "  --zoom           1 = full size (default), 2 = half size (DISPLAY SET: WIDE)\n"
    "  --rotate         the 180 degree picture of the camera --view (the mirrored\n"
    "                   camera is computed and clamped like the game does)\n"
    "  --mesh           the mesh option DS:0x0EE2: 4 = grid lines (default), 0 = none\n"
    "  --world-edge     the Modern map edge (accepted without effect: the map is\n"
    "                   drawn without the earth band below it)\n"
    "  --trace          write every draw call as text (debugging, comparison with\n"
    "                   draw lists)\n"
    "  --scale          write the picture at 2..4 times the size; sprites with HD\n"
    "                   art of that scale in the mods are drawn from it (full size\n"
    "                   only), everything else is scaled up pixel by pixel\n"
    "                   (default 1)\n"
    "  --mods-dir       apply the sprite art (1x and HD) of the mods in this folder\n"
    "  --enable         load only these mods, in this order (repeatable; default:\n"
    "                   every installed mod)\n"
    "  --full           the whole map as one picture (every cell, all levels, not\n"
    "                   rotated: the BESSERE BILDER export); --view, --cut, --zoom,\n"
    "                   --rotate and --world-edge do not apply\n";

constexpr std::string_view map_usage =
    "usage: map render <folder> --exe <_.EXE> --out <file.png> [options]\n"
    "                  (see: map render --help)\n"
    "       map info <folder> [--exe <_.EXE>] [--tv <TV.DAT>] [--cell x,y] [--rotate]\n"
    "       map validate <folder|package> [--exe <_.EXE>] [--quiet]\n"
    "                    [--folder <maps folder>] [--days N] [--editions <dir>]\n"
    "                    (exit code 1 = format errors or a failed smoke run;\n"
    "                    --days N needs --exe)\n"
    "       map rules   (the validator rule catalogue as markdown)\n"
    "       map export <folder|package> --as map|save|package [--out <path>]\n"
    "                  [options] (see: map export --help)\n"
    "       map dosbox <map folder> --drive-c <DOSBox drive C> --slot <1..10>\n"
    "                  [--force]\n"
    "       map edit <folder> | --blank --script <file> --out <folder> [options]\n"
    "                (see: map edit --help)\n"
    "  --exe     (info) the game's _.EXE: resolves the sprite variants of --cell\n"
    "  --tv      (info) TV.DAT for mirroring (default: next to --exe, if present)\n"
    "  --cell    (info) the sprites of cell x,y (raw ids; resolved with --exe)\n"
    "  --rotate  (info) address the map with the 180 degree view rotation\n"
    "  --drive-c (dosbox) the folder DOSBox mounts as drive C; it needs the\n"
    "            installed game in <drive C>/KELDMARK/R9\n";

// Serves as the list of known action words as well as help: run turns away a word that is not
// here. A new entry needs either its own branch in run or a registered handler, because run calls
// the handler it looks up directly.
constexpr Action actions[] = {{"render", render_usage},
                              {"info"},
                              {"validate"},
                              {"rules"},
                              {"export", map_export_help},
                              {"dosbox"},
                              {"edit", map_edit_help, &map_edit_commands_help}};

// These take a value; --level and --cut are two names for the same setting.
constexpr std::string_view value_options[] = {"--exe",     "--game",  "--view",  "--out",      "--from-snapshot",
                                              "--palette", "--bank",  "--level", "--cut",      "--zoom",
                                              "--mesh",    "--trace", "--scale", "--mods-dir", "--enable"};
constexpr std::string_view flag_options[] = {"--help", "--rotate", "--no-layer-check", "--world-edge", "--full"};

/// The main map window of the game screen.
constexpr render::Rect main_window{32, 16, 448, 432};
// The main window fits inside: it ends at x = 32 + 448 = 480 and y = 16 + 432 = 448.
constexpr render::Size frame_size{640, 480};
constexpr std::int32_t max_scale = 4;
// Used twice: as the bank drawn when no option names another, and as the reference palette against
// which mod art is read.
constexpr std::uint64_t daylight_bank = 3;

// Parses within the limits of int32, so the cast cannot change the value; text that is no whole
// number in that range gives nullopt.
std::optional<std::int32_t> parse_int(std::string_view text) {
    const auto v =
        parse_whole_number(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// One line per draw call. Sprites start with S, for example "S 8 0 3 id=0x1a at=32,16", with "
// mirrored" added when it applies. The other kind starts with T and carries four corner and five
// ground values.
std::string print_trace(const render::TraceRecord& t) {
    if (t.kind == render::TraceKind::sprite)
        return fmt::format("S {} {} {} id={:#x} at={},{}{}\n", t.cell_x, t.cell_y, t.level, t.sprite, t.x, t.y,
                           t.mirrored ? " mirrored" : "");
    return fmt::format("T {} {} {} at={},{} c={},{},{},{} p={},{},{},{},{}\n", t.cell_x, t.cell_y, t.level, t.x, t.y,
                       t.corners[0], t.corners[1], t.corners[2], t.corners[3], t.ground[0], t.ground[1], t.ground[2],
                       t.ground[3], t.ground[4]);
}

/// Words of the running game's view in its data segment.
enum ViewWord : std::uint64_t {
    camera_x = 0x0E94,
    camera_y = 0x0E98,
    zoom_word = 0x0ECA,
    turned_word = 0x0ECE,
    deepest_level = 0x0ED4,
    mesh_option = 0x0EE2,
    // Start of a block, not a single word: palette_of reads Palette::byte_count bytes from here.
    palette_bytes = 0x1F2A,
    second_view_word = 0x61B4,
    origin_segment = 0x6274,
};
/// The view's origin lies at this offset of the paragraph that `origin_segment` names.
constexpr std::uint64_t origin_offset = 0xA0CA;

// Reads the 16 bits as two's complement, so 0xFFFF becomes -1 and not 65535.
std::int32_t signed_word(std::uint16_t w) {
    return static_cast<std::int16_t>(w);
}

/// The snapshot's map layers, and its view where the command line did not set one.
world::MapData snapshot_map_and_view(const world::MapData& map, const world::MemorySnapshot& snapshot,
                                     render::MapViewport& view, render::MapViewState& state, bool view_given,
                                     bool layer_check) {
    auto files = world::snapshot_map_files(map.files, snapshot, layer_check, nullptr);
    // Only the camera cell yields to --view here. The level, zoom, rotation and mesh are
    // overwritten without a test, and their options are applied after this function returns.
    if (!view_given) {
        view.cell_x = signed_word(snapshot.read_ds_u16(camera_x));
        view.cell_y = signed_word(snapshot.read_ds_u16(camera_y));
    }
    view.level = signed_word(snapshot.read_ds_u16(deepest_level));
    // Real mode addressing: the segment times 16 plus the offset. A segment of 0x2000 gives
    // 0x20000 + 0xA0CA = 0x2A0CA.
    const auto origin = snapshot.read(std::uint64_t{snapshot.read_ds_u16(origin_segment)} * 16 + origin_offset, 4);
    // The four bytes are two little-endian words with y first. The bytes 10 00 20 00 (hex) give y
    // = 16 and x = 32, the corner of the main window.
    view.origin = {signed_word(static_cast<std::uint16_t>(origin[2] | origin[3] << 8)),
                   signed_word(static_cast<std::uint16_t>(origin[0] | origin[1] << 8))};
    state.code_base = snapshot.read_ds_u16(mesh_option);
    state.code199_sprite = snapshot.read_ds_u16(second_view_word);
    // A word other than 2 counts as full size, so the renderer gets only 1 or 2 from a snapshot.
    view.zoom = snapshot.read_ds_u16(zoom_word) == 2 ? 2 : 1;
    view.rotated = snapshot.read_ds_u16(turned_word) != 0;
    return world::MapData(std::move(files), "snapshot");
}

formats::Palette palette_of(const world::MemorySnapshot& snapshot, const std::string& folder) {
    const auto bytes = snapshot.read_ds(palette_bytes, formats::Palette::byte_count);
    // Only a warning: the black palette is still returned and the picture is drawn with it.
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
        VLM_LOG("cli", warn,
                "map render: the snapshot's palette DS:0x1F2A is all black (a fade was running); the picture will be "
                "black, pass --bank or --palette");
    return formats::palette_from_6bit(bytes, folder + " DS:0x1F2A");
}

int usage_error(std::string_view message) {
    VLM_LOG("cli", error, "map render: {}", message);
    write_text(stderr, render_usage);
    return 2;
}

// The order of the tests matters. An option in first place is taken as map info before the word is
// looked up in the action table, which would refuse it. An action without a branch of its own goes
// to the registry last.
int run(const Context& context) {
    const auto& args = context.args;
    if (!args.empty() && args[0] == "render") return run_map_render(context, formats::exe_builds());
    // An option before the action word is read as one of `map info`, whose options may stand anywhere.
    if (!args.empty() && args[0].starts_with("-")) return run_map_info(context, map_usage);
    if (args.empty() || !std::any_of(std::begin(actions), std::end(actions),
                                     [&](const Action& action) { return action.name == args[0]; })) {
        if (args.empty())
            VLM_LOG("cli", error, "map: expected an action");
        else
            VLM_LOG("cli", error, "map: unknown action '{}'", log::printable(args[0], 256));
        write_text(stderr, map_usage);
        return 2;
    }
    if (args[0] == "edit") return run_map_edit(context);
    if (args[0] == "info") return run_map_info(context, map_usage);
    // The other actions of the usage register their handlers from their own files.
    return find_map_action(args[0])(context);
}

/// The mods' sprite art: 1x replacements change the sheets in place, HD art of the scale fills the
/// set that the renderer draws from.
render::HdSpriteSet apply_mod_sprites(const fs::path& mods_dir, const std::vector<std::string>& enabled,
                                      render::MapGraphics& graphics, const formats::Palette& reference,
                                      std::int32_t scale) {
    constexpr std::uint8_t cosmetic_layers = 1;
    mods::ModLoadOptions options;
    // Left unset without --enable, which loads all installed mods; setting an empty list would be
    // a different request.
    if (!enabled.empty()) options.enabled = enabled;
    const mods::LoadedMods loaded(mods_dir, options);
    content::Vfs vfs;
    loaded.mount(vfs, cosmetic_layers);
    content::Replacements replacements(vfs);
    render::HdSpriteSet set;
    set.scale = scale;
    // The set keeps a pointer, so the caller's reference palette must outlive the returned set.
    set.palette = &reference;
    // Gives every sprite id a slot, so that the loop can store by id. At scale 1 the list stays
    // empty, as no HD art is looked up.
    if (scale >= 2 && !graphics.sprites.empty()) set.sprites.resize(graphics.sprites.size());
    std::uint64_t hd_count = 0;
    for (std::size_t id = 0; id < graphics.sprites.size(); ++id) {
        formats::Sprite& sprite = graphics.sprites[id];
        std::uint64_t above = 0; // HD art may not come from below the layer of the 1x replacement
        // The 1x replacement has to come before the HD lookup: it changes the sprite that the
        // lookup is given, and its layer position becomes the lower limit for HD art. If a 1x
        // sprite comes from position 3, HD art from position 2 belongs to a picture that is no
        // longer shown.
        if (auto replacement = replacements.sprite(id, sprite, reference)) {
            sprite.width = replacement->image.width;
            sprite.height = replacement->image.height;
            sprite.pixels = std::move(replacement->image.pixels);
            above = replacement->source.position;
        }
        if (scale < 2) continue;
        if (auto hd = replacements.hd_sprite(id, sprite, reference, scale, above)) {
            // The image is moved into the set, so it remains after the mods and the file system of
            // this function are gone.
            set.sprites[id] = std::move(hd->image);
            ++hd_count;
        }
    }
    // The used counter covers both kinds of art, so the HD share is taken off: 12 used with 5 HD
    // sprites are reported as 7 replacements.
    VLM_LOG("cli", info, "map render: mods of {}: {} sprite replacements, {} HD sprites at {}x, {} rejected",
            log::path_text(mods_dir), replacements.used - hd_count, hd_count, scale, replacements.rejected.size());
    return set;
}

const CommandRegistration registration(
    {"map", "info|validate|rules|render|edit|export|dosbox [folder] [options]",
     "map folder summary (info), validator (validate, rules), full-size map view as PNG (render), writers (export: "
     "MAPnn, scenario save, mod package; dosbox: copy into a DOSBox slot), editor scripts (edit)",
     &run, map_usage, actions});

} // namespace

/// The files of the map folder (the map files and the sidecar) and of the game folder (the map
/// graphics and the palette), all in any letter case, that a render reads.
std::vector<fs::path> files_read(const fs::path& map_folder, const fs::path& game) {
    // The result feeds the overwrite check in run_map_render. A graphics file that the renderer
    // starts to read has to be added here, or an output path could replace it.
    std::vector<fs::path> files = map_files_in(map_folder);
    for (const char* name : {"TILE.DAT", "MT.X32", "TV.DAT", "MT.X16", "WIDE.DAT", "PLT1.COL"})
        files.push_back(os::game_file(game, name));
    // max_index is itself a valid index, hence the <=. Indexes count from 0 and file names from 1,
    // so n = 0 gives T01.X32; the fixed T0 leaves room for one digit.
    for (std::uint64_t n = 0; n <= formats::SpriteSheet::max_index; ++n)
        files.push_back(os::game_file(game, "T0" + std::to_string(n + 1) + ".X32"));
    return files;
}

// Returns 2 for a wrong option or value and 1 for an input or output that is refused. A trace that
// cannot be written is thrown as a FormatError. The builds are passed on to the reader of the
// program file's tables.
int run_map_render(const Context& context, std::span<const formats::ExeBuild> builds) {
    std::string error;
    const auto parsed = parse_args(context.args, value_options, flag_options, error);
    // Tested before the required arguments, so that map render --help works without a folder,
    // --exe or --out.
    if (parsed && parsed->has("--help")) {
        write_stdout(render_usage);
        return 0;
    }
    // Two positionals are the action word itself and the map folder, as the arguments arrive with
    // "render" still in front.
    if (!parsed || parsed->positionals.size() != 2 || !parsed->value("--exe") || !parsed->value("--out"))
        return usage_error(!error.empty() ? std::string_view(error)
                                          : "expected: render <folder> --exe <_.EXE> --out <png>");
    const auto& a = *parsed;
    if (std::string empty = empty_path_error(a.value("--exe"), "--exe", "file"); !empty.empty())
        return usage_error(empty);
    const fs::path folder = fs::u8path(a.positionals[1]);
    const fs::path exe = fs::u8path(*a.value("--exe"));
    const fs::path out = fs::u8path(*a.value("--out"));
    const fs::path game = a.value("--game") ? fs::u8path(*a.value("--game")) : exe.parent_path();
    VLM_LOG_SCOPE("MapRender", "folder={} exe={} game={}", log::printable(a.positionals[1], 1024),
                  log::printable(*a.value("--exe"), 1024), log::path_text(game));
    // The starting view, for a render without a snapshot or options; later blocks overwrite parts
    // of it.
    render::MapViewport view;
    view.cell_x = 8;
    view.cell_y = 0;
    view.origin = {main_window.x, main_window.y};
    view.screen = main_window;
    render::MapViewState state;
    state.code_base = 4;

    if (const auto text = a.value("--view")) {
        const auto cell = parse_int_pair(*text);
        // Both coordinates must lie in 0..127, so 127,0 is accepted and 128,0 is not.
        if (!cell || cell->first < 0 || cell->first > 127 || cell->second < 0 || cell->second > 127) {
            VLM_LOG("cli", error, "map render: --view expects x,y with 0..127 (got '{}')", log::printable(*text));
            return 2;
        }
        view.cell_x = cell->first;
        view.cell_y = cell->second;
    }
    std::uint64_t bank = daylight_bank;
    if (const auto text = a.value("--bank")) {
        const auto v = parse_int(*text);
        if (!v || *v < 0 || *v > 7) {
            VLM_LOG("cli", error, "map render: --bank expects 0..7 (got '{}')", log::printable(*text));
            return 2;
        }
        bank = static_cast<std::uint64_t>(*v);
    }

    // The inputs the user named are looked for first, so that a typo is not reported as a missing
    // file inside some folder.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        VLM_LOG("cli", error, "map render: map folder {}: no such folder", log::printable(a.positionals[1], 1024));
        return 1;
    }
    if (!fs::is_regular_file(exe, ec)) {
        // A path that exists but is no regular file, such as a folder, can leave ec clear; ENOENT
        // then stands in as the reason.
        VLM_LOG("cli", error, "map render: --exe {}: {}", log::printable(*a.value("--exe"), 1024),
                formats::open_failure_text(exe, ec ? ec.value() : ENOENT));
        return 1;
    }
    // Checked only when the user named it. The default is the parent of --exe, which for a bare
    // file name is an empty path that is_directory would refuse.
    if (a.value("--game") && !fs::is_directory(game, ec)) {
        VLM_LOG("cli", error, "map render: --game {}: no such folder", log::printable(*a.value("--game"), 1024));
        return 1;
    }
    // Called here for its error text alone; the folder is taken from the option again once the
    // graphics are loaded.
    if (std::string mods_error; !mods_dir_from_args(a, mods_error)) {
        VLM_LOG("cli", error, "map render: {}", mods_error);
        return 2;
    }
    // The picture and the trace never replace a file the render reads: the program file, the
    // palette, a map file, a graphics file of the game folder, a file of the snapshot or mods folder.
    {
        std::vector<fs::path> files = files_read(folder, game);
        files.push_back(exe);
        if (const auto palette = a.value("--palette")) files.push_back(fs::u8path(*palette));
        std::vector<fs::path> folders;
        for (const std::string_view option : {"--from-snapshot", "--mods-dir"})
            if (const auto path = a.value(option)) folders.push_back(fs::u8path(*path));
        std::vector<std::string> targets = {*a.value("--out")};
        if (const auto trace = a.value("--trace")) targets.push_back(*trace);
        // Makes two spellings of one path comparable, such as out.png and ./out.png. The weak form
        // is needed because an output file often does not exist yet.
        const auto resolved = [](const fs::path& path) {
            std::error_code unresolved;
            return fs::weakly_canonical(fs::absolute(path, unresolved), unresolved);
        };
        // Index 0 is the picture and index 1 the trace, so only the trace is compared with the
        // picture.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string& target = targets[i];
            // A trace named as the picture would be written over it.
            const bool over_picture = i > 0 && resolved(fs::u8path(target)) == resolved(out);
            if (!over_picture && !overwrites_input(fs::u8path(target), files, folders)) continue;
            VLM_LOG("cli", error, "map render: cannot write '{}': it is a file being read",
                    log::printable(target, 1024));
            return 1;
        }
    }
    world::MapData map = world::MapData::load(folder);
    std::optional<formats::Palette> snapshot_palette;
    if (const auto snapshot_folder = a.value("--from-snapshot")) {
        const auto snapshot = world::MemorySnapshot::load(fs::u8path(*snapshot_folder));
        map = snapshot_map_and_view(map, snapshot, view, state, a.value("--view").has_value(),
                                    !a.has("--no-layer-check"));
        // Either palette option skips this, which also avoids the warning about a black palette
        // that would not be used. The palette is copied out because the snapshot ends with this
        // block.
        if (!a.value("--palette") && !a.value("--bank")) snapshot_palette = palette_of(snapshot, *snapshot_folder);
    }
    // Runs after the snapshot so that the option wins over its level. If both names are given,
    // --cut wins because it is read last.
    for (const std::string_view option : {"--level", "--cut"})
        if (const auto text = a.value(option)) {
            const auto v = parse_int(*text);
            if (!v || *v < 0 || *v > 15) {
                VLM_LOG("cli", error, "map render: {} expects 0..15 (got '{}')", option, log::printable(*text));
                return 2;
            }
            view.level = *v;
        }
    if (const auto text = a.value("--zoom")) {
        const auto v = parse_int(*text);
        if (!v || (*v != 1 && *v != 2)) {
            VLM_LOG("cli", error, "map render: --zoom expects 1 or 2 (got '{}')", log::printable(*text));
            return 2;
        }
        view.zoom = *v;
    }
    if (const auto text = a.value("--mesh")) {
        const auto v = parse_int(*text);
        if (!v || (*v != 0 && *v != 4)) {
            VLM_LOG("cli", error, "map render: --mesh expects 0 or 4 (got '{}')", log::printable(*text));
            return 2;
        }
        state.code_base = static_cast<std::uint16_t>(*v);
    }
    // Can only switch rotation on: a snapshot that was already rotated stays so without the
    // option.
    if (a.has("--rotate")) view.rotated = true;
    if (a.has("--world-edge"))
        VLM_LOG("cli", warn, "map render: --world-edge has no effect: the map is drawn without the earth band");
    // Keeps the cell as it was asked for. Rotation replaces the cell in view with the mirrored
    // one, and the summary at the end prints both.
    const render::Camera camera{{view.cell_x, view.cell_y}, {0, 0}};
    if (view.rotated) {
        const auto bounds = render::camera_bounds(main_window, view.zoom, {true, std::nullopt});
        const auto turned = render::rotated_camera(camera, main_window, view.zoom, bounds);
        view.cell_x = turned.cell.x;
        view.cell_y = turned.cell.y;
    }
    std::int32_t scale = 1;
    if (const auto text = a.value("--scale")) {
        const auto v = parse_int(*text);
        if (!v || *v < 1 || *v > max_scale) {
            VLM_LOG("cli", error, "map render: --scale expects 1..{} (got '{}')", max_scale, log::printable(*text));
            return 2;
        }
        scale = *v;
    }

    render::MapGraphics graphics = render::MapGraphics::load(game);
    // Read from PLT1.COL of the game folder even when another palette is drawn, since mod art is
    // matched against this one.
    const formats::Palette reference =
        formats::read_col(formats::FileSource(os::game_file(game, "PLT1.COL"))).bank(daylight_bank);
    // Without mods the HD set holds no sprites: everything is scaled up pixel by pixel.
    render::HdSpriteSet hd_sprites;
    hd_sprites.scale = scale;
    hd_sprites.palette = &reference;
    // Changes the graphics in place, so it must happen before the renderer is built and draws from
    // them.
    if (const auto mods_dir = a.value("--mods-dir"))
        hd_sprites = apply_mod_sprites(fs::u8path(*mods_dir), a.values("--enable"), graphics, reference, scale);
    const world::GameTables tables = world::read_exe_tables_from(formats::FileSource(exe), builds);
    render::MapRenderer renderer(graphics, tables);
    // The snapshot's palette is the one the running game showed; a palette option replaces it.
    const formats::Palette palette = [&] {
        // Set only when neither palette option was given, so testing it first cannot hide an
        // option.
        if (snapshot_palette) return *snapshot_palette;
        // Reuses the bank already read. A --palette file without --bank is still read at bank 3.
        if (!a.value("--palette") && bank == daylight_bank) return reference;
        const fs::path path =
            a.value("--palette") ? fs::u8path(*a.value("--palette")) : os::game_file(game, "PLT1.COL");
        return formats::read_col(formats::FileSource(path)).bank(bank);
    }();

    // Takes only the view state, map and palette from the steps above; the camera, level, zoom and
    // rotation in view are not passed on. A snapshot's map layers and palette therefore still
    // count.
    if (a.has("--full")) {
        render::FullMapOptions options;
        options.view = state;
        options.hd_sprites = scale >= 2 ? &hd_sprites : nullptr;
        options.hd_scale = scale;
        const auto picture = render::render_full_map(renderer, map, palette, options);
        if (!picture) {
            VLM_LOG("cli", error, "map render --full: no picture of {}", log::printable(a.positionals[1], 1024));
            return 1;
        }
        write_interruptible([&] {
            formats::write_rgba_png(out, static_cast<std::uint32_t>(picture->size.width),
                                    static_cast<std::uint32_t>(picture->size.height), picture->pixels);
            return 0;
        });
        write_stdout(fmt::format("{}: whole map {} x {}, scale {}, written {}\n",
                                 log::printable(a.positionals[1], 1024), picture->size.width, picture->size.height,
                                 scale, log::printable(*a.value("--out"), 1024)));
        return 0;
    }

    std::vector<render::TraceRecord> trace;
    const auto trace_path = a.value("--trace");
    // The renderer gets a pointer to the local list and adds to it while drawing, so this must be
    // set before draw. Without --trace the list stays empty and the summary reports 0 calls.
    if (trace_path) renderer.trace = &trace;
    render::Framebuffer8 fb(frame_size, 0);
    render::HdCanvas canvas;
    // The canvas, too, has to be attached before draw. At scale 2 the 640 x 480 frame becomes a
    // picture of 1280 x 960; at scale 1 the picture comes straight from the 8-bit framebuffer.
    if (scale >= 2) {
        canvas.reset({0, 0, frame_size.width, frame_size.height}, scale, 0);
        renderer.hd_canvas = &canvas;
        renderer.hd_sprites = &hd_sprites;
    }
    renderer.draw(fb, map, view, state);
    render::Rgba32Image picture;
    // The canvas is given both palettes: the one to show and the daylight reference that belongs
    // to the HD art.
    if (scale >= 2)
        canvas.compose_all(palette, reference, {}, picture);
    else
        fb.to_rgba(palette, picture);
    write_interruptible([&] {
        formats::write_rgba_png(out, static_cast<std::uint32_t>(picture.size.width),
                                static_cast<std::uint32_t>(picture.size.height), picture.pixels);
        return 0;
    });
    // Written after the picture, so a failure here leaves the finished PNG in place.
    if (trace_path) {
        std::string text;
        for (const auto& record : trace)
            text += print_trace(record);
        if (const auto failure = write_whole_file(fs::u8path(*trace_path), text); !failure.empty())
            throw formats::FormatError(*trace_path + ": " + failure);
    }
    write_stdout(fmt::format(
        "{}: camera ({}, {}), drawn top-left cell ({}, {}){}, origin ({}, {}), D {}, zoom {}, mesh {}, written {} ({} "
        "draw calls traced)\n",
        log::printable(a.positionals[1], 1024), camera.cell.x, camera.cell.y, view.cell_x, view.cell_y,
        view.rotated ? " rotated" : "", view.origin.x, view.origin.y, view.level, view.zoom, state.code_base,
        log::printable(*a.value("--out"), 1024), trace.size()));
    return 0;
}

} // namespace vlm::cli
