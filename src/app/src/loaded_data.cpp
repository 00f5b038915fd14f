/*
 * Builds everything the game needs from its data folder: message tables, executable tables,
 * graphics, painters and art. The LoadedData constructor reads the executable once into
 * program_file and checks it against the known builds before anything is taken from it. Required
 * data that fails throws, while the texts in the other language are optional and only logged.
 * add_mods runs on a finished LoadedData and adds the maps of the loaded mods to its game_data.
 */
#include <vlm/app/loaded_data.hpp>

#include <new>
#include <system_error>

#include <fmt/format.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/mods/mod_maps.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/viewer/asset_cache.hpp>

namespace vlm::app {

namespace {

formats::MessageTable messages(const viewer::DataSet& data, std::string_view name) {
    return viewer::load_messages(data.require(name));
}

} // namespace

// Returns the whole file or throws DataError with the path and the reason; a partial result is
// never returned. An empty file gives an empty vector.
std::vector<std::uint8_t> read_program_file(const std::filesystem::path& path) {
    std::error_code ec;
    os::File file = os::open_regular_for_reading(path, ec, os::FinalLink::followed);
    if (ec) {
        // A pipe or device under the name reads as missing to the opener; say what it is.
        std::error_code status_error;
        // Uses its own error code so that ec still holds the opener's reason for the message
        // below.
        const auto status = std::filesystem::status(path, status_error);
        if (!status_error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            throw DataError(fmt::format("{}: not a regular file", log::path_text(path)));
        throw DataError(fmt::format("{}: cannot open: {}", log::path_text(path), ec.message()));
    }
    const std::uint64_t size = file.size(ec);
    if (ec) throw DataError(fmt::format("{}: cannot read its size: {}", log::path_text(path), ec.message()));
    // Checked before the buffer is allocated, so the file's size cannot ask for more memory than
    // the limit.
    if (size > max_program_file_bytes)
        throw DataError(
            fmt::format("{}: {} bytes, more than the limit of {}", log::path_text(path), size, max_program_file_bytes));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    // A read may return less than asked. With 1000 bytes and a first read of 600, the next asks
    // for 400 at offset 600. A read of 0 bytes means the file ended before the size taken above,
    // and would loop forever if it were not an error.
    while (got < bytes.size()) {
        const std::size_t now = file.read_at(got, std::span(bytes).subspan(got), ec);
        if (ec) throw DataError(fmt::format("{}: read failed at byte {}: {}", log::path_text(path), got, ec.message()));
        if (now == 0) throw DataError(fmt::format("{}: ended after {} of {} bytes", log::path_text(path), got, size));
        got += now;
    }
    return bytes;
}

// Members are initialised in the order of their declaration, and the others here read data_set, so
// it must be declared before them.
LoadedData::LoadedData(const std::filesystem::path& folder, std::span<const formats::ExeBuild> known_builds)
    : builds(known_builds), data_set(viewer::DataSet::scan(folder)), game_data(discover_game_data(data_set)),
      assets(data_set), dialh(messages(data_set, "DIALH.TXT")), pname(messages(data_set, "PNAME.TXT")) {
    program_file = read_program_file(game_data.exe);
    // Must precede the readers below, which take their data out of program_file with the same
    // builds.
    if (!world::is_known_exe(program_file, builds))
        throw DataError(no_game_data_text(game_data.exe, program_file, builds));
    pointer_image = ui::read_cursor_image(program_file, builds);
    clock_names = ui::read_clock_names(program_file, builds);
    vehicle_texts = load_vehicle_texts(program_file, builds);
    try {
        // A failure here is thrown again as DataError, with the reader's own message first and a
        // hint for the player after it.
        tables = world::read_exe_tables(program_file, log::to_utf8(game_data.exe), builds);
    } catch (const std::exception& e) {
        throw DataError(std::string(e.what()) +
                        "\nThe game needs the unpatched executable of a supported edition (_.EXE, or the backup "
                        "_.EXE.orig that the patcher leaves next to a patched one).");
    }
    map_graphics = render::MapGraphics::load(game_data.folder);
    painter = std::make_unique<RendererPainter>(map_graphics, tables);
    sprite_painter = std::make_unique<SpritePainter>();
    // The callback captures this, as on_changed does below, so the object must stay at its address
    // while either can be called. It asks painter for its renderer at each draw instead of keeping
    // a pointer.
    sprite_painter->draw = [this](render::Framebuffer8& framebuffer, std::uint16_t sprite, render::Point at,
                                  std::int32_t orientation, const render::Rect& clip) {
        render::MapViewState state;
        state.code_base = 4;
        painter->renderer()->draw_sprite(framebuffer, sprite, at, orientation, clip, state);
    };
    art = std::make_unique<GameArt>(data_set, assets, map_graphics.sprites);
    // The art receives addresses of members, so these tables must not be moved or destroyed while
    // it uses them.
    art->attach_tables({assets.fonts.large16, assets.fonts.small16, assets.fonts.large8, assets.fonts.small8},
                       &assets.fmt, &dialh, &pname);
    // Sprites that mods or HD layers replace are prepared again for half-size views and pictures.
    art->on_changed = [this] {
        painter->renderer()->drop_half_size_sprites();
        sprite_painter->cache.clear();
    };
    try {
        // May yield nothing, and either message table in it may be absent, which is passed on as a
        // null pointer. Any exception only costs these texts; construction goes on.
        other_texts = load_other_texts(data_set, game_data.language, assets.fmt, dialh, pname, builds);
        // Mods change these as well: the game shows them in place of the data's in their language.
        if (other_texts)
            art->attach_other_tables(other_texts->language, &other_texts->windows,
                                     other_texts->dialh ? &*other_texts->dialh : nullptr,
                                     other_texts->pname ? &*other_texts->pname : nullptr);
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "the original texts in the other language are not available: {}",
                log::printable(e.what(), 4096));
    }
}

// Does nothing without loaded mods. Exceptions derived from std::exception are logged and not
// passed on, so the game can go on without the mods' maps.
void add_mods(LoadedData& data, const std::filesystem::path& data_folder, const GameMods& mods) {
    const mods::LoadedMods* loaded = mods.loaded();
    if (!loaded || loaded->resolution.loaded.empty()) return;
    try {
        content::Vfs vfs;
        vfs.mount(std::make_shared<const content::DataLayer>(data_folder, nullptr),
                  content::cosmetic_content | content::game_content);
        // The mods are mounted after the base data, and for game_content alone.
        loaded->mount(vfs, content::game_content);
        // The search finishes before game_data is handed over, so an exception from it leaves
        // game_data as it was.
        add_mod_maps(data.game_data, mods::find_mod_maps(vfs, &loaded->originals), data.game_data.language);
    } catch (const std::bad_alloc&) {
        // The library's own text ("std::bad_alloc") tells the player nothing.
        VLM_LOG("mods", error, "the maps of the mods cannot be read: not enough memory");
    } catch (const std::exception& e) {
        VLM_LOG("mods", error, "the maps of the mods cannot be read: {}", log::printable(e.what(), 4096));
    }
}

} // namespace vlm::app
