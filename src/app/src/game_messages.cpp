// The running game's messages, newspapers and quick notes: resolving them against the game's
// message tables, the message log, the queue the frame shows from, the picture show of the news
// and the Modern presentation's quick note.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_messages.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/news.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tick_events.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/flic.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/fmt_renderer.hpp>

namespace vlm::app {

namespace {

/// The message-table numbers the messages of the application use.
constexpr std::int32_t news_speaker = 35;
constexpr std::int32_t notice_speaker = 1033;
constexpr std::int32_t secretary_speaker = 1135;
constexpr std::int32_t greeting_dialog = 11;
constexpr std::uint32_t greeting_text_offset = 21203;
constexpr std::int32_t bank_speaker = 28;
/// News 3 has a still but never an animation.
constexpr std::uint32_t news_without_animation = 3;
constexpr std::int64_t still_frame_us = 125'000;

std::string joined_lines(const ui::ResolvedMessage& m) {
    std::string text;
    for (const std::string& line : m.lines) {
        if (!text.empty()) text += ' ';
        text += line;
    }
    return text;
}

std::string dialog_text(std::int32_t dialog) {
    return dialog == 0 ? std::string("none") : fmt::format("{:#04x}", dialog);
}

/// Whether the entry puts anything on the screen: a box, or a newspaper's picture the data has.
bool shows_anything(const PendingMessage& entry, ui::PictureSource* pictures) {
    if (entry.message) return true;
    return entry.news && !entry.picture.empty() && pictures && pictures->picture(entry.picture);
}

/// A game message's text is the dialog's entry of DIAL; a speaker of 1000 or more speaks an own text.
MessageSource source_of(std::int32_t speaker, std::int32_t dialog) {
    if (speaker >= 1000 || dialog == 0) return {};
    return {"DIAL", dialog};
}

/// The message waiting behind the picture alone as an entry of the queue; it is emptied.
PendingMessage message_only(GameMessages& messages) {
    PendingMessage entry;
    entry.message = std::move(messages.after_picture);
    entry.source = std::move(messages.after_picture_source);
    messages.after_picture.reset();
    messages.after_picture_source = {};
    return entry;
}

/// Opens the entry's box and keeps the entry: a box still open when the desktop is built anew comes
/// back on the new one. The mods hear of each box once, and what they answer with is queued.
void open_box(GameApp& app, ui::Desktop& d, PendingMessage entry) {
    app.title_flow.show_message(d, *entry.message);
    const bool tell = !entry.told;
    entry.told = true;
    const MessageSource source = entry.source;
    app.messages.shown = std::move(entry);
    if (!tell || !app.session) return;
    app.session->notify_mods(scripting::UiEvent::message_shown, source.name, source.id);
    app.queue_mod_messages();
}

} // namespace

LogKind log_kind_for_window(std::string_view top_window, std::int32_t speaker) {
    if (top_window == "bank") return LogKind::bank;
    if (top_window == "stock_market") return LogKind::stock;
    if (top_window.size() > 4 && top_window.starts_with("tool_")) return LogKind::construction;
    return speaker == bank_speaker ? LogKind::bank : LogKind::advisor;
}

render::Rect quick_note_box(std::uint64_t length, std::int32_t panel_column, std::int32_t canvas_width) {
    // 64 bits: a note is short, but its length comes from a text the caller may not bound.
    const std::int64_t n = static_cast<std::int64_t>(std::min<std::uint64_t>(length, 1u << 20));
    const std::int64_t width = 8 * n + 32;
    const std::int64_t left = (112 - 8 * n) / 2 + panel_column;
    const std::int64_t right_most = std::max<std::int64_t>(0, canvas_width - width);
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, right_most)), 24,
            static_cast<std::int32_t>(width), 40};
}

bool GameApp::loggable() const {
    return session != nullptr && !classic_;
}

std::string GameApp::exe_text(std::uint32_t ds_offset) {
    return owned_context ? owned_context->exe_text(ds_offset) : std::string();
}

std::optional<ui::ResolvedMessage> GameApp::resolve(std::int32_t speaker, std::int32_t dialog,
                                                    std::string_view argument, bool wanted,
                                                    std::optional<ui::PortraitRemap> remap) const {
    // The messages speak the language of the window texts in use, where its edition brings them.
    const OriginalTexts* texts = other_texts();
    const LoadedData* data = resources.data;
    const formats::MessageTable* dialogs = texts && texts->dialh ? &*texts->dialh : data ? &data->dialh : nullptr;
    const formats::MessageTable* names = texts && texts->pname ? &*texts->pname : data ? &data->pname : nullptr;
    if (!dialogs || !names || dialogs->records.empty() || names->records.empty()) {
        VLM_LOG("app", warn, "message speaker {} dialog {} not shown: no DIAL/PNAME texts", speaker, dialog);
        return std::nullopt;
    }
    const ui::PortraitRemap used = remap ? *remap : own_portrait_remap();
    try {
        return ui::resolve_message({speaker, dialog, std::string(argument)}, *dialogs, *names,
                                   wanted || settings_copy.messages, used);
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "message speaker {} dialog {} not shown: {}", speaker, dialog,
                log::printable(e.what(), 1024));
        return std::nullopt;
    }
}

ui::PortraitRemap GameApp::own_portrait_remap() const {
    // The city's news flags say which of the advisers' portraits the game shows in place of the
    // original ones; without a city none is replaced.
    const sim::city::City* city = session ? session->city() : nullptr;
    if (!city) return {};
    return portrait_remap_of(sim::city::detail::news_status_bits(*city, session->simulation().state));
}

bool GameApp::second_news_layout(std::uint32_t id) const {
    // Bit 7 of the news' follow-up byte picks the floppy editions' second page layout and colours.
    const sim::city::City* city = session ? session->city() : nullptr;
    if (!city || id < 1 || id > sim::city::last_news_id) return false;
    const std::size_t at = sim::city::news_index(sim::city::NewsTable::follow_up_weeks, id);
    return at < city->state.news_memory.size() && (city->state.news_memory[at] & 0x80) != 0;
}

void GameApp::queue_message(std::int32_t speaker, std::int32_t dialog, std::string_view argument, bool forced,
                            std::optional<ui::PortraitRemap> remap) {
    const bool show = forced || settings_copy.messages;
    std::optional<ui::ResolvedMessage> m = resolve(speaker, dialog, argument, show || loggable(), remap);
    if (!m) return;
    if (loggable()) record_log(*m, std::nullopt, speaker);
    if (!show) return;
    PendingMessage entry;
    entry.message = std::move(m);
    entry.source = source_of(speaker, dialog);
    messages.pending.push_back(std::move(entry));
}

void GameApp::queue_news(std::uint32_t id, ui::PortraitRemap remap) {
    PendingMessage entry;
    entry.picture = news_page_name(static_cast<int>(id));
    entry.palette = news_palette_name(static_cast<int>(id));
    entry.palette_bank = -1;
    entry.news = true;
    entry.news_id = id;
    ui::PictureSource* pictures = screen_desktop ? screen_desktop->resources.pictures : nullptr;
    // The floppy editions compose their newspapers from a page, a title and a photo.
    if (pictures && !pictures->picture(entry.picture) && pictures->picture("JOURNAL0.256")) {
        const bool second = second_news_layout(id);
        entry.picture = news_picture_names(static_cast<int>(id), second);
        entry.palette = "PLTJ.COL";
        entry.palette_bank = second ? 1 : 0;
    }
    entry.sound = "NEWS.VOC";
    const int dialog = news_message_number(static_cast<int>(id));
    bool logged = false;
    if (dialog != 0) {
        std::optional<ui::ResolvedMessage> m =
            resolve(news_speaker, dialog, {}, settings_copy.messages || loggable(), remap);
        if (m && loggable()) {
            record_log(*m, LogKind::news);
            logged = true;
        }
        if (settings_copy.messages) entry.message = std::move(m);
        entry.source = source_of(news_speaker, dialog);
    }
    if (!logged && loggable()) {
        const sim::GameState& s = session->simulation().state;
        LogEntry log;
        log.year = static_cast<std::uint16_t>(s.year);
        log.month = static_cast<std::uint8_t>(s.month);
        log.day = static_cast<std::uint8_t>(s.day);
        log.hour = static_cast<std::uint8_t>(s.hour);
        log.kind = LogKind::news;
        log.speaker = "NEWS";
        log.text = news_headline(static_cast<int>(id), language() == Language::de);
        log.news = static_cast<std::uint8_t>(id <= news_id_count ? id : 0);
        session->message_log().add(std::move(log));
    }
    if (settings_copy.news_videos && run_options.news_animations && id != news_without_animation && pictures &&
        pictures->picture(news_still_name(static_cast<int>(id)))) {
        entry.picture = news_still_name(static_cast<int>(id));
        entry.palette = "PLTJ.COL";
        entry.palette_bank = 3;
        entry.animation = news_video_name(static_cast<int>(id));
    }
    VLM_LOG("app", info, "news {:#04x}: picture {}{}, message {}", id, entry.picture,
            entry.animation.empty() ? std::string() : " with " + entry.animation, dialog_text(dialog));
    messages.pending.push_back(std::move(entry));
}

void GameApp::queue_intro() {
    PendingMessage entry;
    entry.picture = "OVER05.256";
    entry.palette = "PLTI.COL";
    entry.palette_bank = 3;
    entry.news = false;
    const std::string greeting = exe_text(greeting_text_offset);
    if (!greeting.empty()) {
        std::optional<ui::ResolvedMessage> m =
            resolve(secretary_speaker, greeting_dialog, greeting, settings_copy.messages || loggable(), std::nullopt);
        if (m && loggable()) record_log(*m, LogKind::advisor);
        if (settings_copy.messages) entry.message = std::move(m);
    }
    if (!entry.message) return;
    VLM_LOG("app", info, "first new game of this run: intro picture and the secretary's greeting");
    messages.pending.push_back(std::move(entry));
}

void GameApp::queue_notice(std::string_view text) {
    std::optional<ui::ResolvedMessage> m = resolve(notice_speaker, 0, text, true, std::nullopt);
    if (!m) return;
    m->title.clear();
    PendingMessage entry;
    entry.message = std::move(m);
    messages.pending.push_back(std::move(entry));
}

void GameApp::show_text_message(std::string_view text) {
    show_speaker_text(notice_speaker, text, true);
}

void GameApp::show_speaker_text(std::int32_t speaker, std::string_view text, bool over_title_flow) {
    queue_message(speaker, 0, text, true);
    // The title screen has no message queue of its own, and the System menu holds the map
    // screen's queue until it closes: the box opens at once, over the menu or list the player
    // answered from.
    const bool at_once = screen_kind == 0 || (over_title_flow && title_flow.state != ui::FlowState::closed);
    if (!at_once || !screen_desktop || messages.pending.empty() || !messages.pending.back().message) return;
    PendingMessage entry = std::move(messages.pending.back());
    messages.pending.pop_back();
    open_box(*this, *screen_desktop, std::move(entry));
}

void GameApp::record_log(const ui::ResolvedMessage& m, std::optional<LogKind> kind, std::int32_t speaker) {
    if (!session) return;
    clock.auto_pause_pending = settings_copy.modern.auto_pause_messages && settings_copy.messages;
    const std::string text = joined_lines(m);
    LogKind chosen = LogKind::advisor;
    if (kind)
        chosen = *kind;
    else if (messages.event_log_kind)
        chosen = *messages.event_log_kind;
    else {
        const std::vector<std::string_view> open =
            window_manager ? window_manager->open_names() : std::vector<std::string_view>{};
        chosen = log_kind_for_window(open.empty() ? std::string_view() : open.back(), speaker);
    }
    LogEntry entry;
    const bool with_place = chosen == LogKind::construction && messages.place.set;
    if (with_place) entry.site = LogSite{messages.place.x, messages.place.y, messages.place.level};
    messages.place.set = false;
    const sim::GameState& s = session->simulation().state;
    VLM_LOG("app", debug, "message log: {:03}-{:02}-{:02} {} '{}'{}", s.year, s.month, s.day, log_kind_name(chosen),
            log::printable(text, 1024), with_place ? " with a place" : "");
    entry.year = static_cast<std::uint16_t>(s.year);
    entry.month = static_cast<std::uint8_t>(s.month);
    entry.day = static_cast<std::uint8_t>(s.day);
    entry.hour = static_cast<std::uint8_t>(s.hour);
    entry.kind = chosen;
    entry.speaker = m.title;
    entry.text = text;
    session->message_log().add(std::move(entry));
}

std::vector<ui::ResolvedMessage> GameApp::pending_messages() const {
    std::vector<ui::ResolvedMessage> out;
    for (const PendingMessage& entry : messages.pending)
        if (entry.message) out.push_back(*entry.message);
    return out;
}

bool GameApp::message_open() const {
    return title_flow.state == ui::FlowState::message;
}

bool GameApp::close_message() {
    if (!screen_desktop || !message_open()) return false;
    // As a right click on the box: the box goes, the flow goes back to what it showed before.
    title_flow.message.close(*screen_desktop);
    title_flow.state = title_flow.saved_state;
    return true;
}

void GameApp::show_next_message() {
    if (messages.pending.empty() || !screen_desktop) return;
    PendingMessage entry = std::move(messages.pending.front());
    messages.pending.pop_front();
    ui::Desktop& d = *screen_desktop;
    if (entry.picture.empty()) {
        if (entry.message) open_box(*this, d, std::move(entry));
        return;
    }
    if (!entry.news && !entry.message) return;
    const formats::IndexedImage* picture =
        d.resources.pictures ? d.resources.pictures->picture(entry.picture) : nullptr;
    if (!picture) {
        if (!messages.pictures_reported)
            VLM_LOG("app", info,
                    "news {:#04x}: picture {} is not in the data folder (import a CD edition for the news pictures); "
                    "news show their message only",
                    entry.news_id, entry.picture);
        else
            VLM_LOG("app", debug, "news {:#04x}: picture {} missing; message only", entry.news_id, entry.picture);
        messages.pictures_reported = true;
        entry.picture.clear();
        if (entry.message) open_box(*this, d, std::move(entry));
        return;
    }
    messages.saved_override = messages.palette_override;
    messages.palette_override = PaletteChoice{entry.palette, entry.palette_bank};
    if (!entry.sound.empty() && sound_board) {
        messages.sound_playing = true;
        sound_board->play_song(0);
    }
    ui::PictureShow::Options options;
    options.clip = entry.sound;
    options.wait = entry.news;
    options.voice_idle = voice_idle;
    if (!entry.animation.empty()) options.animation = news_animation_options(entry.animation);
    // The picture takes the game's screen, which a larger canvas centres.
    const render::Point at{map_area().x, map_area().y};
    messages.show.open(d, *picture, at, &title_flow.voice_hooks, options);
    if (screen_kind == 1) cover_outside(*picture, PaletteChoice{entry.palette, entry.palette_bank}, !entry.news);
    // A message over the picture opens now: it is placed in the screen the picture frames.
    store_covered_area();
    messages.after_picture.reset();
    messages.after_picture_source = {};
    messages.over_picture = !entry.news;
    if (messages.over_picture)
        open_box(*this, d, std::move(entry));
    else {
        messages.after_picture = std::move(entry.message);
        messages.after_picture_source = std::move(entry.source);
    }
}

ui::PictureShow::Animation GameApp::news_animation_options(std::string_view name) {
    ui::PictureShow::Animation animation;
    animation.period_us = still_frame_us;
    messages.animation.reset();
    ui::PictureSource* pictures = screen_desktop ? screen_desktop->resources.pictures : nullptr;
    std::vector<std::uint8_t> bytes = pictures ? pictures->data_file(name) : std::vector<std::uint8_t>{};
    if (bytes.empty()) {
        VLM_LOG("app", error, "news animation {} is missing; its picture is shown still", name);
    } else {
        try {
            auto flic = std::make_unique<formats::Flic>(formats::read_flic(std::move(bytes), std::string(name)));
            animation.period_us = ui::PictureShow::frame_period_us(*flic);
            if (animation.period_us <= 0) animation.period_us = still_frame_us;
            messages.animation = std::move(flic);
            animation.flic = messages.animation.get();
        } catch (const std::exception& e) {
            VLM_LOG("app", error, "news animation {} cannot be read ({}); its picture is shown still", name,
                    log::printable(e.what(), 1024));
        }
    }
    const formats::Palette* start = resources.palette ? resources.palette("PLTJ.COL", 3) : nullptr;
    if (start) {
        std::copy(start->bytes.begin(), start->bytes.end(), animation.palette.begin());
    } else {
        VLM_LOG("app", warn, "{} bank {} is not available; the news animation starts from a grey palette", "PLTJ.COL",
                3);
        for (std::size_t i = 0; i < 256; ++i)
            animation.palette[3 * i] = animation.palette[3 * i + 1] = animation.palette[3 * i + 2] =
                static_cast<std::uint8_t>(i);
    }
    return animation;
}

void GameApp::close_picture_show() {
    if (!screen_desktop) return;
    ui::Desktop& d = *screen_desktop;
    // The voice state comes back from the show before closing it, which stops a clip still speaking
    // and so marks the voice idle again.
    voice_idle = messages.show.voice_idle;
    {
        ui::CursorGuard hide(d);
        if (outside_covered) {
            outside_covered = false;
            if (!restore_outside()) map_screen_covered = true;
        }
        cover_with_picture = false;
        cover_picture = nullptr;
        messages.show.close(d);
    }
    release_picture_show();
    // A message that follows the picture is placed on the canvas again.
    store_covered_area();
}

void GameApp::release_picture_show() {
    messages.palette_override = messages.saved_override;
    messages.saved_override.reset();
    messages.over_picture = false;
    if (messages.sound_playing) {
        messages.sound_playing = false;
        if (sound_board) sound_board->resume_music();
    }
}

void GameApp::drop_picture_show() {
    if (messages.show.state == ui::PictureShow::State::closed) return;
    VLM_LOG("app", debug, "picture show dropped with its desktop{}",
            messages.after_picture ? "; its message waits in the queue" : "");
    // The show drew onto the old desktop's canvas, which is gone: nothing is taken off screen.
    messages.show = ui::PictureShow{};
    release_picture_show();
    if (messages.after_picture) messages.pending.push_front(message_only(messages));
}

bool GameApp::picture_show_step(std::int64_t elapsed_us) {
    if (messages.show.state == ui::PictureShow::State::closed || !screen_desktop) return false;
    ui::Desktop& d = *screen_desktop;
    if (messages.over_picture) {
        if (title_flow.state != ui::FlowState::closed) {
            title_flow.update(d);
            return true;
        }
        close_picture_show();
        map_screen_covered = screen_kind == 1;
        return true;
    }
    if (!messages.show.update(d, elapsed_us)) return true;
    close_picture_show();
    map_screen_covered = screen_kind == 1;
    if (messages.after_picture) open_box(*this, d, message_only(messages));
    return true;
}

bool GameApp::message_frame(std::int64_t elapsed_us) {
    if (!messages.note.text.empty()) {
        messages.note.left_us -= elapsed_us;
        if (messages.note.left_us <= 0) hide_quick_note();
    }
    if (picture_show_step(elapsed_us)) return true;
    // The System menu, its lists and message boxes take the frame over the map screen.
    if (title_flow_active()) {
        title_flow.update(*screen_desktop);
        return true;
    }
    // A game started on the title's canvas: what would show waits for the frame, since the program
    // sets the map screen's canvas before the next one; what shows nothing goes as in any frame.
    if (intro_waits_for_canvas) {
        intro_waits_for_canvas = false;
        ui::PictureSource* pictures = screen_desktop->resources.pictures;
        if (std::any_of(messages.pending.begin(), messages.pending.end(),
                        [&](const PendingMessage& entry) { return shows_anything(entry, pictures); }))
            return true;
    }
    // An entry that shows nothing (a newspaper without its picture or message) does not hold the
    // frame; the next one is tried.
    while (!messages.pending.empty()) {
        show_next_message();
        if (message_open() || messages.show.state != ui::PictureShow::State::closed) return true;
    }
    return false;
}

void GameApp::clear_messages() {
    messages.pending.clear();
    intro_waits_for_canvas = false;
    if (messages.show.state != ui::PictureShow::State::closed) close_picture_show();
    messages.after_picture.reset();
    messages.after_picture_source = {};
    messages.shown.reset();
    messages.note.text.clear();
    messages.palette_override.reset();
}

void GameApp::show_quick_note(Text text) {
    if (!session || screen_kind != 1 || classic_ || !screen_desktop) return;
    messages.note.text = to_upper_game(builtin_text(text, language()));
    messages.note.left_us = QuickNote::shown_us;
    messages.note.at = {};
    draw_quick_note({0, 0, canvas().width, canvas().height});
    VLM_LOG("app", debug, "quick note shown: '{}' at ({}, {})", log::printable(messages.note.text, 256),
            messages.note.at.x, messages.note.at.y);
}

void GameApp::hide_quick_note() {
    if (messages.note.text.empty()) return;
    messages.note.text.clear();
    map_dirty = true;
    // A redraw of the map views leaves the panels alone: where the note lay over the second or
    // third view's panel, the screen is drawn whole in the next frame.
    for (int view = 1; view < 3; ++view) {
        const render::Rect under = render::intersect_rect(panel_column_rect(view), messages.note.box);
        if (under.width > 0 && under.height > 0) relayout_pending = true;
    }
    VLM_LOG("app", debug, "quick note hidden");
}

void GameApp::draw_quick_note(render::Rect area) {
    if (messages.note.text.empty() || !screen_desktop) return;
    ui::Desktop& d = *screen_desktop;
    const std::uint64_t n = messages.note.text.size();
    const render::Rect box = quick_note_box(n, extension().system_menu.x, canvas().width);
    messages.note.box = box;
    messages.note.at = {box.x, box.y};
    const render::Rect part = render::intersect_rect(area, {box.x, 24, box.width, 40});
    if (part.width <= 0 || part.height <= 0) return;
    formats::R9Fmt single;
    formats::FmtWindow window;
    window.width = box.width;
    window.height = box.height;
    window.records.push_back(fmt_record('D', {8, 10, box.width - 16, 20}, messages.note.text));
    single.windows.push_back(std::move(window));
    const ui::FmtRenderer one{&single, d.resources.fonts, d.resources.tiles};
    ui::CursorGuard hide(d);
    one.draw(d.canvas, 0, box.x, box.y, window_options(d, views[0].stage));
}

} // namespace vlm::app
