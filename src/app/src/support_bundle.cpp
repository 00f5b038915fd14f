/*
 * Writes a support bundle under the user's folder and builds the window that tells the player how
 * it went. The outcome travels in a SupportBundleResult: an empty folder means failure, and the
 * error text then says why. The writer fills it, the text builder turns it into lines, and the
 * window builder reads it to decide whether the folder can be opened. The window keeps copies of
 * what it needs, so the result may go away once the window is built.
 */
#include <vlm/app/support_bundle.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/support_bundle.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/original_files.hpp>

namespace vlm::app {

namespace {

// Counted in bytes after conversion to the game's character set, not in UTF-8 bytes.
constexpr std::size_t line_width = 66;
// The twelfth line is drawn at 34 + 16 * 11 = 210, which keeps the text above the buttons at 246.
constexpr std::size_t max_lines = 12;
// The button handler tells the buttons apart by these codes alone, so they must differ.
constexpr std::int32_t open_code = 1001;
constexpr std::int32_t ok_code = 1002;

/// A text as the game's font shows it: its character set, and no underscore, which it lacks.
std::string window_text(std::string_view utf8) {
    std::string text = to_game_charset(utf8);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// Converts before splitting, so that the width applies to the text as drawn. A line that still
// comes back too long loses its tail.
void add_paragraph(std::vector<std::string>& lines, std::string_view utf8) {
    for (std::string& line : split_lines(window_text(utf8), line_width)) {
        if (line.size() > line_width) line.resize(line_width);
        lines.push_back(std::move(line));
    }
}

} // namespace

std::vector<std::string> support_bundle_lines(const SupportBundleResult& result, Language language) {
    const bool de = language == Language::de;
    std::vector<std::string> lines;
    if (result.folder.empty()) {
        add_paragraph(lines, de ? "Das Support-Paket konnte nicht geschrieben werden:"
                                : "The support bundle could not be written:");
        // A failure without a message still gets a line that points to the log.
        add_paragraph(lines, !result.error.empty() ? std::string_view(result.error)
                             : de                  ? "unbekannter Fehler, siehe Logdatei"
                                                   : "unknown error, see the log file");
    } else {
        add_paragraph(lines, de ? "Das Support-Paket ist gespeichert im Ordner:"
                                : "The support bundle is saved in the folder:");
        // A path has no word boundaries to break at: it is cut in pieces.
        std::string folder = window_text(log::to_utf8(result.folder));
        // This copy is for display only: its underscores have become hyphens too, so it must not
        // be used to open the folder.
        std::replace(folder.begin(), folder.end(), '\\', '/');
        // A path of 150 bytes gives pieces of 66, 66 and 18.
        for (std::size_t at = 0; at < folder.size(); at += line_width)
            lines.push_back(folder.substr(at, line_width));
        lines.emplace_back();
        add_paragraph(lines, de ? "Bitte den ganzen Ordner einem Fehlerbericht beilegen. Er enthält die Logdateien, "
                                  "Absturzberichte und die Liste der Mods, keine Spielstände."
                                : "Please attach the whole folder to a bug report. It holds the log files, crash "
                                  "reports and the list of mods, no saved games.");
        add_paragraph(lines, de ? "Dateipfade darin können den Benutzernamen zeigen; das Paket schreibt den "
                                  "Home-Ordner als Tilde. Absturzabbilder, die .dmp-Dateien, enthalten Teile des "
                                  "Spielspeichers."
                                : "File paths in it can show your user name; the bundle writes your home folder as a "
                                  "tilde. Crash dumps, the .dmp files, hold parts of the memory of the game.");
    }
    // Lines are dropped from the end, so the heading and the start of the path or error survive.
    if (lines.size() > max_lines) lines.resize(max_lines);
    return lines;
}

SupportBundleResult write_game_support_bundle(const UserDirs& dirs, const GameMods* mods, const ModChoices& choices) {
    const std::filesystem::path out = dirs.root / "support";
    VLM_LOG_SCOPE("write_game_support_bundle", "out={} mods_dir={}", log::path_text(out), log::path_text(dirs.mods));
    SupportBundleResult result;
    try {
        // Declared outside the branch below because originals may point into it until
        // log_installed returns.
        std::unique_ptr<mods::OriginalFiles> own_index;
        const mods::OriginalFiles* originals = mods && mods->loaded() ? &mods->loaded()->originals : nullptr;
        // Without loaded mods there is no index to borrow, so one is built from all built-in
        // editions.
        if (!originals) {
            own_index = std::make_unique<mods::OriginalFiles>(content::builtin_editions().all());
            originals = own_index.get();
        }
        const crash::AppInfo extra = mods::log_installed(dirs.mods, originals, choices.enabled);
        result.folder = crash::write_support_bundle(out, {}, &result.error, extra);
    } catch (const std::exception& e) {
        // Callers judge success by the folder alone, so it must be empty after an exception.
        result.folder.clear();
        result.error = e.what();
    }
    if (!result.folder.empty())
        VLM_LOG("app", info, "support bundle written to '{}'", log::path_text(result.folder));
    else
        VLM_LOG("app", error, "support bundle not written to '{}': {}", log::path_text(out),
                log::printable(result.error, 4096));
    return result;
}

ModalWindow build_support_bundle_window(const SupportBundleResult& result, Language language,
                                        const std::function<bool(const std::filesystem::path&)>& open_folder,
                                        render::Point at) {
    const bool de = language == Language::de;
    // Decided once for the button, the click and the key, so a missing folder or an empty callback
    // disables all three.
    const bool can_open = !result.folder.empty() && static_cast<bool>(open_folder);
    ModalWindow w;
    w.name = "support_bundle";
    w.background_id = 2093;
    w.at = at;
    w.size = {560, 282};
    w.title = window_text(de ? "SUPPORT-PAKET" : "SUPPORT BUNDLE");
    if (can_open)
        w.buttons.push_back({open_code, 16, 246, 160, 22, window_text(de ? "ORDNER ÖFFNEN" : "OPEN FOLDER"), 0, true});
    w.buttons.push_back({ok_code, 480, 246, 64, 22, "OK", 0, true});
    // The lines are made once and owned by the lambda; drawing only places them.
    w.draw = [lines = support_bundle_lines(result, language)](ui::Canvas& canvas, const ui::FmtFonts& fonts,
                                                              render::Point origin) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            draw_window_text(canvas, fonts, {origin.x + 16, origin.y + 34 + 16 * static_cast<std::int32_t>(i)},
                             lines[i]);
    };
    // Opening the folder leaves the window up, whether or not the folder could be shown.
    const auto open = [can_open, folder = result.folder, open_folder] {
        // The can_open test comes first, so an empty callback is never called.
        if (!can_open || !open_folder(folder))
            VLM_LOG("app", warn, "support bundle folder '{}' could not be opened", log::path_text(folder));
        return WindowAction::keep;
    };
    w.on_button = [can_open, open](std::int32_t code) {
        if (code == open_code && can_open) return open();
        // Any other code closes the window, OK included.
        return WindowAction::close;
    };
    w.on_key = [can_open, open](std::uint16_t code) {
        // Must precede the narrowing to char: code 367 would otherwise typically become 111, which
        // is 'o'.
        if (code >= 128) return WindowAction::keep;
        // Folds capitals only: 'O' is 79 - 65 + 97 = 111, 'o'.
        const char c = code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a') : static_cast<char>(code);
        if (c == 'o' && can_open) return open();
        if (c == ' ') return WindowAction::close;
        return WindowAction::keep;
    };
    return w;
}

} // namespace vlm::app
