/*
 * Runs the import screen as a loop of its own, drawn with the immediate-mode GUI, until the player
 * starts the game, closes the window, or the run is stopped or reaches its frame limit. Each pass
 * drains the events, takes the file dialog's answer, looks whether the import job has ended, then
 * draws and presents. The page follows from two members: no job shows the sources, a job without a
 * summary the progress, a job with one the result. Drives, dialogs and typed paths all feed one
 * source list, which is copied into the job when the import starts.
 */
#include <vlm/app/import_screen.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/app/import_job.hpp>
#include <vlm/content/drives.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/platform/dialogs.hpp>
#include <vlm/platform/frame_limiter.hpp>
#include <vlm/platform/window.hpp>

#include "gui_only.hpp"

namespace vlm::app {

namespace {

// Goes through a `u8string` because a path built from plain `char` text is read in the platform's
// narrow encoding, which on Windows need not be UTF-8; names with umlauts would then point
// elsewhere.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// Runs of "/" as one, so that "a//b" and "a/b" are one source.
std::string collapsed(const std::filesystem::path& path) {
    // The generic form has "/" as its separator, so on Windows a path typed with backslashes
    // compares equal to the same path with slashes.
    const std::string text = path.generic_string();
    std::string out;
    // A "/" is dropped when the output already ends in one: "cd//maps///x" becomes "cd/maps/x". A
    // single trailing "/" stays, so "cd/" and "cd" remain different texts.
    for (const char c : text)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
}

// Passes the end pointer, so the view needs no terminating zero, and a "%" in a path or message is
// shown as it is instead of being read as a format.
void text(std::string_view line) {
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
}

void wrapped(std::string_view line) {
    // A wrap position of 0 means the right edge of the window, so the text follows a resize. The
    // push needs its pop, or everything drawn later would wrap as well.
    ImGui::PushTextWrapPos(0.0f);
    text(line);
    ImGui::PopTextWrapPos();
}

void grey(std::string_view line) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    text(line);
    ImGui::PopStyleColor();
}

// Keeps references to the window and the parameters, so both must outlive it. `job_` and
// `summary_` together are its state; whoever changes one has to think of the other, since `draw`
// picks the page from the pair.
class ImportScreen {
public:
    ImportScreen(platform::Window& window, const ImportScreenParams& params)
        : window_(window), params_(params), language_(params.language),
          editions_(params.editions ? params.editions() : content::builtin_editions()) {
        path_input_.fill('\0');
        // The drives are looked up here and again when the player asks for it, not in each frame;
        // a disc put in later shows up after the button below the drive list.
        refresh_drives();
    }

    ImportScreenResult run();
    void add_source(const std::filesystem::path& path);

private:
    // Picks the language at the moment of the call, so text drawn after a switch is in the new
    // language at once. It returns a temporary string: a `c_str()` of it holds until the end of
    // the full expression, enough for a GUI call but not for a stored pointer.
    std::string tr(std::string_view german, std::string_view english) const {
        return std::string(language_ == Language::de ? german : english);
    }
    void draw();
    void draw_header();
    void draw_sources();
    void draw_drives();
    void draw_progress();
    void draw_result();
    void start_import();
    void switch_language(Language language);
    void take_dialog_result();
    void refresh_drives() { drives_ = content::optical_drives(); }
    // Needs a job that has finished. The summary is finished text in the current language, so it
    // has to be built anew when the language changes.
    void describe() {
        summary_ = describe_import(job_->result(), editions_, job_->cancel_requested(), language_, params_.builds);
    }

    platform::Window& window_;
    const ImportScreenParams& params_;
    Language language_;
    content::EditionDb editions_;
    std::vector<std::filesystem::path> sources_;
    std::vector<content::OpticalDrive> drives_;
    // Edited in place by the input field, which takes the size with the terminating zero: a typed
    // path has room for 1023 bytes.
    std::array<char, 1024> path_input_{};
    platform::FileDialog dialog_;
    std::string dialog_error_;
    std::unique_ptr<ImportJob> job_;
    std::optional<ImportSummary> summary_;
    // Set by the start button while drawing and read by `run` after the frame was presented.
    bool finished_ = false;
};

ImportScreenResult ImportScreen::run() {
    VLM_LOG("app", info, "first-run import screen, target {}", log::path_text(params_.target));
    platform::FrameLimiter limiter(params_.fps);
    const GuiOnlyFrame frame;
    for (std::uint64_t n = 0;; ++n) {
        // Holds the number of frames completed before this pass, so it is 0 on the first one. It
        // is written before the exits below, which makes it right for them too.
        if (params_.frames_drawn) *params_.frames_drawn = n;
        // With a limit of 3 the passes n = 0, 1 and 2 draw, and n = 3 returns here. A limit of 0
        // means no limit.
        if (params_.frames != 0 && n >= params_.frames) return ImportScreenResult::quit;
        // A run that notes the requests to stop (a --frames run) ends here on one; the importer,
        // which polls the same note, has stopped and removed what it had half written.
        if (const auto interrupt = os::caught_interrupt()) {
            VLM_LOG("app", info, "{} received: the import screen ends", interrupt->name);
            return ImportScreenResult::stopped;
        }
        while (const auto event = window_.poll_event())
            if (std::holds_alternative<platform::QuitEvent>(*event)) {
                VLM_LOG("app", info, "import screen closed by the player");
                return ImportScreenResult::quit;
            }
        take_dialog_result();
        // The missing summary marks a job whose end has not been handled yet, so this runs once
        // per job. It stands before `draw`, so that the result page appears in the same pass.
        if (job_ && job_->finished() && !summary_) {
            describe();
            VLM_LOG("app", info, "import finished: {}", summary_->title);
        }
        window_.begin_ui_frame();
        draw();
        // True on the last frame of a limited run: with a limit of 3 that is n = 2. The capture is
        // requested before `present`, since the next pass returns at the top without drawing. The
        // callback holds its own copy of the path.
        if (!params_.shot.empty() && params_.frames != 0 && n + 1 == params_.frames) {
            const std::filesystem::path shot = params_.shot;
            window_.capture_next_frame([shot](const render::Rgba32Image& picture) {
                // A request to stop during the write into a pipe stops it, as for the game's shots.
                const os::InterruptCatcher catcher(os::NotedRequest::handed_back);
                formats::write_rgba_png(shot, static_cast<std::uint32_t>(picture.size.width),
                                        static_cast<std::uint32_t>(picture.size.height), picture.pixels);
                VLM_LOG("app", info, "import screen {}x{} written to {}", picture.size.width, picture.size.height,
                        log::path_text(shot));
            });
        }
        window_.present(frame.canvas, frame.presentation);
        // Checked after `present`, so the UI frame begun above is completed even when the start
        // button was clicked in it.
        if (finished_) return ImportScreenResult::start_game;
        limiter.wait();
    }
}

// The common entrance for drives, dialog results and typed paths. An empty path and a source that
// is already listed are dropped without a message.
void ImportScreen::add_source(const std::filesystem::path& path) {
    if (path.empty()) return;
    if (std::any_of(sources_.begin(), sources_.end(),
                    [&](const std::filesystem::path& known) { return same_source(known, path); }))
        return;
    VLM_LOG("app", info, "import source added: {}", log::path_text(path));
    sources_.push_back(path);
}

void ImportScreen::draw() {
    // Position and size are set in each frame, so the GUI window keeps filling the program window
    // when that is resized.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;
    // No background of its own: the window is black around the empty canvas already, and filling
    // the whole window again would cost the software renderer most of the frame.
    ImGui::Begin("##import", nullptr, flags);
    draw_header();
    ImGui::Separator();
    // The order of the tests matters: `draw_progress` and `draw_result` use the job and the
    // summary without checking them. A button may change both during drawing; the new page then
    // appears with the next frame.
    if (!job_)
        draw_sources();
    else if (!summary_)
        draw_progress();
    else
        draw_result();
    ImGui::End();
}

void ImportScreen::draw_header() {
    text(tr("Velmora: das eigene Originalspiel importieren", "Velmora: import your own original game"));
    grey(core::version_text());
    ImGui::SameLine(0.0f, 2.0f * ImGui::GetFontSize());
    // The header is drawn before the page, so a click here already changes the language of the
    // rest of this frame.
    if (ImGui::RadioButton("Deutsch", language_ == Language::de)) switch_language(Language::de);
    ImGui::SameLine();
    if (ImGui::RadioButton("English", language_ == Language::en)) switch_language(Language::en);
}

void ImportScreen::draw_sources() {
    wrapped(tr("Velmora enthält keine Daten des Originalspiels. Importiere einmalig deine eigene Kopie des "
               "Originalspiels (CD oder Disketten): danach läuft das Spiel ohne CD und ohne Abbild. Die Quelle wird "
               "nur gelesen, nichts wird hochgeladen.",
               "Velmora contains no data of the original game. Import your own copy of the original game (CD or "
               "floppy) once: afterwards the game runs without the CD or an image. The source is only read; nothing "
               "is uploaded."));
    // The promise above must not stand alone: without an edition's manifest no copy is recognised
    // at all, and without a recorded build no imported program file can start the game.
    if (editions_.all().empty())
        wrapped(tr("In diese Version von Velmora ist das Manifest keiner Ausgabe eingebaut; sie erkennt daher keine "
                   "Kopie des Originalspiels, und ein Import kann noch nicht gelingen.",
                   "This version of Velmora has no edition's manifest built in, so it recognises no copy of the "
                   "original game: an import cannot succeed yet."));
    else if (!formats::any_build_recorded(params_.builds))
        wrapped(tr("Diese Version von Velmora erfasst die Programmdatei keiner Ausgabe; mit einem Import lässt sich "
                   "das Spiel daher noch nicht starten.",
                   "This version of Velmora records the program file of no edition, so the game cannot start from an "
                   "import yet."));
    wrapped(tr("Mehrere Quellen lassen sich kombinieren: die englische Diskettenversion bringt z. B. die Karten Como "
               "und Vancouver mit, die den CDs fehlen.",
               "Several sources can be combined: the English floppy release, for example, adds the maps Como and "
               "Vancouver, which the CDs lack."));
    ImGui::Spacing();
    text(tr("Quellen", "Sources"));
    if (sources_.empty()) grey(tr("(noch keine: unten eine hinzufügen)", "(none yet: add one below)"));
    // The row to remove is noted and erased after the loop; erasing inside it would shift the
    // paths under the running index and leave the row's ID pushed.
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // The buttons in all rows carry the same label, and the GUI tells widgets apart by label
        // and ID stack. Without the index all "Remove" buttons would count as one.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton(tr("Entfernen", "Remove").c_str())) removed = i;
        ImGui::SameLine();
        text(log::path_text(sources_[i]));
        ImGui::PopID();
    }
    if (removed) sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(*removed));

    ImGui::Spacing();
    ImGui::Separator();
    text(tr("Quelle hinzufügen", "Add a source"));
    draw_drives();
    // Both buttons are blocked while a dialog is open, so one dialog runs at a time and its
    // answer, fetched by `take_dialog_result` in a later pass, is unambiguous.
    ImGui::BeginDisabled(dialog_.is_open());
    if (ImGui::Button(tr("Abbild wählen ...", "Choose an image ...").c_str())) {
        dialog_error_.clear();
        dialog_.open_file(window_, tr("CD- und Disketten-Abbilder", "CD and floppy images"),
                          "cue;iso;mds;ccd;ima;img;vfd", {});
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Spielordner wählen ...", "Choose a game folder ...").c_str())) {
        dialog_error_.clear();
        dialog_.open_folder(window_, {});
    }
    ImGui::EndDisabled();

    // Takes 60 percent of the free width but at least 200: of 500 it takes 300, of 300 it takes
    // 200 instead of 180.
    ImGui::SetNextItemWidth(std::max(0.6f * ImGui::GetContentRegionAvail().x, 200.0f));
    const bool entered =
        ImGui::InputTextWithHint("##path", tr("oder Pfad eingeben", "or type a path").c_str(), path_input_.data(),
                                 path_input_.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // The button stands first because `||` skips its right side: with `entered` first, the button
    // would not be drawn in the frame in which Enter was pressed.
    if (ImGui::Button(tr("Hinzufügen", "Add").c_str()) || entered) {
        add_source(utf8_path(trim_path_text(path_input_.data())));
        path_input_.fill('\0');
    }
    if (!dialog_error_.empty())
        wrapped(tr("Der Dateidialog geht nicht; bitte den Pfad eingeben:",
                   "The file dialog is not available; type the path instead:") +
                " " + dialog_error_);

    ImGui::Spacing();
    wrapped(tr("CD-Abbilder: .cue (+ .bin), .iso, .mds (+ .mdf), .ccd (+ .img); Disketten-Abbilder: .ima, .img, .vfd "
               "(jede Diskette einzeln hinzufügen). Ein installiertes Spiel (z. B. ein DOSBox-Laufwerk "
               "C:\\KELDMARK\\R9) braucht bei CD-Ausgaben zusätzlich die CD oder ihr Abbild (Karten, Videos, "
               "Musik). Die Musik kann noch nicht direkt vom CD-Laufwerk gelesen werden: für die Musik ein Abbild "
               "verwenden.",
               "CD images: .cue (+ .bin), .iso, .mds (+ .mdf), .ccd (+ .img); floppy images: .ima, .img, .vfd (add "
               "every disk). For a CD edition an installed game (e.g. a DOSBox drive C:\\KELDMARK\\R9) also needs "
               "the CD or its image (maps, videos, music). The music cannot be read from a CD drive yet: use an "
               "image to get it."));
    grey(tr("Ziel:", "Target:") + " " + log::path_text(params_.target));
    ImGui::Spacing();
    // Keeps an import from being started with an empty source list; `start_import` does not check
    // for it.
    ImGui::BeginDisabled(sources_.empty());
    if (ImGui::Button(tr("Importieren", "Import").c_str())) start_import();
    ImGui::EndDisabled();
}

void ImportScreen::draw_drives() {
    if (drives_.empty()) grey(tr("Kein CD-Laufwerk gefunden.", "No CD drive found."));
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const auto& drive = drives_[i];
        // The offset keeps the drive rows apart from the source rows, which count from 0 in the
        // same GUI window, as long as there are fewer than 1000 sources.
        ImGui::PushID(static_cast<int>(i + 1000));
        // A missing disc comes first, whatever the label says; a disc without a label adds
        // nothing. The label is text from the disc, so it goes through `printable` with a length
        // limit before it is shown.
        const std::string third = !drive.has_medium     ? tr("(keine CD)", "(no disc)")
                                  : drive.label.empty() ? std::string()
                                                        : "(" + drive.label + ")";
        ImGui::BeginDisabled(!drive.has_medium);
        const std::string label = fmt::format("{} {} {}", tr("CD-Laufwerk", "CD drive"), log::path_text(drive.root),
                                              log::printable(third, 256));
        if (ImGui::Button(label.c_str())) add_source(drive.root);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::PopID();
    }
    if (ImGui::SmallButton(tr("Laufwerke neu suchen", "Look for drives again").c_str())) refresh_drives();
}

void ImportScreen::draw_progress() {
    // One snapshot serves the whole page, so the stage, the bar and the item name fit together
    // while the job goes on working.
    const ImportProgress progress = job_->progress();
    text(import_stage_text(progress.stage, language_));
    // A total of 0, before the size is known, gives an empty bar instead of a division by zero.
    // For 157286400 of 629145600 bytes the fraction is 0.25 and the label reads "25 %  (150 / 600
    // MB)".
    const float fraction =
        progress.total != 0
            ? static_cast<float>(static_cast<double>(progress.done) / static_cast<double>(progress.total))
            : 0.0f;
    const std::string label =
        fmt::format("{:.0f} %  ({} / {} MB)", fraction * 100.0f, progress.done / 1'048'576, progress.total / 1'048'576);
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), label.c_str());
    grey(log::printable(progress.item, 1024));
    ImGui::Spacing();
    // Cancelling is a request: the page stays, with the button greyed out, until the job reports
    // that it has finished, and the result page then tells how it ended.
    ImGui::BeginDisabled(job_->cancel_requested());
    if (ImGui::Button(tr("Abbrechen", "Cancel").c_str())) job_->cancel();
    ImGui::EndDisabled();
}

void ImportScreen::draw_result() {
    const ImVec4 colour = summary_->ok ? ImVec4(0.45f, 0.85f, 0.45f, 1.0f) : ImVec4(1.0f, 0.5f, 0.4f, 1.0f);
    // The title goes through "%s" because this call takes a format string; a "%" in the title
    // would otherwise be read as a conversion.
    ImGui::TextColored(colour, "%s", summary_->title.c_str());
    for (const auto& line : summary_->lines)
        wrapped(line);
    if (!summary_->details.empty() && ImGui::CollapsingHeader(tr("Einzelheiten", "Details").c_str()))
        for (const auto& detail : summary_->details)
            wrapped(detail);
    ImGui::Spacing();
    if (summary_->ok) {
        if (ImGui::Button(tr("Spiel starten", "Start the game").c_str())) finished_ = true;
    } else if (ImGui::Button(tr("Zurück", "Back").c_str())) {
        // Dropping both leads back to the source page. `sources_` is untouched, so the player can
        // add what was missing and try again.
        job_.reset();
        summary_.reset();
    }
}

void ImportScreen::start_import() {
    content::ImportOptions options;
    // A copy: a dialog still open when the import starts can add to `sources_` without touching
    // the running job.
    options.sources = sources_;
    options.target = params_.target;
    options.convert_audio = true;
    options.force = false;
    options.flac_level = 8;
    // A summary left from an earlier job would make `run` take the new job as already described
    // and show the old result.
    summary_.reset();
    // The old job is destroyed before the new one is built; the assignment alone would build the
    // new one first and have both alive for a moment.
    job_.reset();
    job_ = std::make_unique<ImportJob>(std::move(options), editions_);
}

void ImportScreen::switch_language(Language language) {
    language_ = language;
    // The result page shows stored text, so it is rebuilt here. While a job still runs there is no
    // result to describe, and the progress page picks its language as it draws.
    if (job_ && job_->finished()) describe();
}

void ImportScreen::take_dialog_result() {
    const auto result = dialog_.poll();
    if (!result) return;
    // An answer with neither a path nor an error changes nothing, as when the player closes the
    // dialog without a choice.
    if (result->path)
        add_source(*result->path);
    else if (!result->error.empty())
        dialog_error_ = result->error;
}

} // namespace

// Strips blanks, tabs and double quotes from both ends in any mixture, as a path copied with its
// quotes has them: a quoted "D:\my cd" with blanks around it becomes D:\my cd, and the blank
// inside stays. A line of nothing else becomes empty, which `add_source` drops.
std::string trim_path_text(std::string_view line) {
    const auto strip = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
    while (!line.empty() && strip(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && strip(line.back()))
        line.remove_suffix(1);
    return std::string(line);
}

// Compares text and does not ask the file system: links, ".." and differences in upper and lower
// case are not resolved, and neither path has to exist.
bool same_source(const std::filesystem::path& a, const std::filesystem::path& b) {
    return collapsed(a) == collapsed(b);
}

ImportScreenResult run_import_screen(platform::Window& window, const ImportScreenParams& params) {
    ImportScreen screen(window, params);
    return screen.run();
}

} // namespace vlm::app
