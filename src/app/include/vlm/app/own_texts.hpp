#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vlm/app/language.hpp>

namespace vlm::mods {
struct ModTexts;
}

namespace vlm::app {

/// The program's own texts; each has a key that language packs and mods name it by.
enum class Text : std::uint8_t {
    options = 0,
    speed = 1,
    pause = 2,
    pause_hint = 3,
    info = 4,
    not_implemented = 5,
    ok = 6,
    close = 7,
    on = 8,
    off = 9,
    messages = 10,
    clock = 11,
    clock_24 = 12,
    clock_12 = 13,
    day_night = 14,
    language = 15,
    language_name = 16,
    classic_canvas = 17,
    smooth_scrolling = 18,
    edge_scrolling = 19,
    mouse_wheel = 20,
    wheel_zoom = 21,
    wheel_scroll = 22,
    drag_scrolling = 23,
    mux_videos = 24,
    music_volume = 25,
    effects_volume = 26,
    slow = 27,
    fast = 28,
    sales = 29,
    report = 30,
    subsidiaries = 31,
    growth = 32,
    stocks = 33,
    bank = 34,
    trains_buses = 35,
    build = 36,
    project = 37,
    rate = 38,
    credit_limit = 39,
    amount = 40,
    term = 41,
    year_one = 42,
    years = 43,
    interest = 44,
    loans = 45,
    due = 46,
    balance_sheet = 47,
    cash = 48,
    land = 49,
    buildings = 50,
    vehicles = 51,
    shares = 52,
    total_assets = 53,
    income_tax = 54,
    wealth_tax = 55,
    liabilities = 56,
    share_capital = 57,
    retained_profit = 58,
    equity = 59,
    revenue_ytd = 60,
    expenses_ytd = 61,
    profit_ytd = 62,
    tax_due = 63,
    bank_closed = 64,
    no_loan_slot = 65,
    game_won = 66,
    game_lost = 67,
    game_lost_bankrupt = 68,
    game_lost_year = 69,
    game_lost_takeover = 70,
    load_failed = 71,
    save_failed = 72,
    slot_empty = 73,
    classic_save_refused = 74,
    bug_fixes = 75,
    gameplay_tweaks = 76,
    fixes_profile_all = 77,
    fixes_profile_none = 78,
    fixes_profile_custom = 79,
    rules_hint_new = 80,
    rules_hint_running = 81,
    all_off = 82,
    modified_rules = 83,
    original_rules = 84,
    info_map = 85,
    info_date = 86,
    info_rules = 87,
    map_editor = 88,
    classic_restart = 89,
    rules_hint_keys = 90,
    mods = 91,
    mods_later = 92,
    mods_changed = 93,
    main_menu = 94,
    main_menu_unsaved = 95,
    mod_suspended = 96,
    mod_cause_errors = 97,
    mod_cause_budget = 98,
    mod_cause_memory = 99,
    mod_cannot_start = 100,
    mod_not_loaded = 101,
    ghost_preview = 102,
    ghost_refused = 103,
    one_click_messages = 104,
    right_click_menu = 105,
    news_animations = 106,
    demolish = 107,
    demolish_row = 108,
    monorail_start = 109,
    better_menus = 110,
    rule_clamped = 111,
    all_on = 112,
    rule_new_game_only = 113,
    rules_legend_usage = 114,
    rules_badge_note = 115,
    rule_locked = 116,
    rule_lock_new_game = 117,
    rule_lock_random = 118,
    rule_lock_saved = 119,
    rule_lock_project = 120,
    rule_lock_prices = 121,
    picture_format = 122,
    picture_saved = 123,
    picture_failed = 124,
    portal_question = 125,
    portal_cost = 126,
    answer_yes = 127,
    answer_no = 128,
    rule_lock_money = 129,
    rule_lock_classic = 130,
    texts_missing = 131,
    mouse_confine = 132,
    graphics = 133,
    fullscreen = 134,
    windowed = 135,
    display_format = 136,
    resolution = 137,
    keep_display = 138,
    train_outside = 139,
    bus_outside = 140,
    bridge_start = 141,
    monorail_start_any = 142,
    rule_lock_free_placed = 143,
    autosave = 144,
    autosave_off = 145,
    autosave_monthly = 146,
    autosave_quarterly = 147,
    quick_load_question = 148,
    quick_load_unsaved = 149,
    no_quicksave = 150,
    slot_quick = 151,
    slot_autosave = 152,
    vehicle_list = 153,
    station_list = 154,
    history_graph = 155,
    auto_pause = 156,
    colour_blind = 157,
    language_pack = 158,
    larger_text = 159,
    replay_view = 160,
    replay_none = 161,
    replay_hud = 162,
    replay_desync = 163,
    replay_end = 164,
    replay_keys = 165,
    record_replays = 166,
    music_source = 167,
    music_auto = 168,
    music_cd = 169,
    music_adlib = 170,
    music_mod = 171,
    quick_saved_note = 172,
    quick_loaded_note = 173,
    no_quicksave_note = 174,
    rule_lock_over_limit = 175,
    goods_no_room = 176,
    build_level = 177,
};

/// The number of own texts.
inline constexpr std::size_t text_count = 178;

/// Replacement texts by id, already in the game character set.
using TextMap = std::map<Text, std::string>;

/// The id's key; empty for a value outside the table.
std::string_view text_key(Text id);
/// The id of exactly that key (case matters).
std::optional<Text> text_from_key(std::string_view key);
/// The built-in UTF-8 wording; std::out_of_range for a value outside the table.
std::string_view default_text(Text id, Language language);
/// The text to show in the game character set: a mod's text of that language, else the language
/// pack's, else the built-in wording converted.
std::string builtin_text(Text id, Language language);

/// Installs the mods' texts of one language (an empty map empties the slot).
void set_mod_texts(Language language, TextMap texts);
/// Empties both mods' slots; the language pack stays.
void clear_mod_texts();
/// Installs the language pack's texts, for both languages (an empty map empties the slot).
void set_pack_texts(TextMap texts);
/// The mods' program-text overrides whose key is a text key, converted to the game character set.
TextMap mod_text_map(const mods::ModTexts& texts);

/// "%1" .. "%9" replaced by the arguments (nothing for a missing one); everything else copied.
std::string fill_placeholders(std::string_view text, std::span<const std::string> args);
/// The value with "." (German) or "," (English) between groups of three digits.
std::string group_digits(std::int64_t value, Language language);
/// group_digits followed by " DM".
std::string format_dm(std::int64_t value, Language language);
/// A money amount of the game (units of 10 DM) in DM, signed, held at the 64-bit limits.
std::int64_t dm_amount(std::int64_t units);

/// UTF-8 to the game character set: ASCII upper-cased, umlauts on their codes, ß as "SS", any
/// other character "?". Never longer than the input.
std::string to_game_charset(std::string_view utf8);
/// Game text upper-cased: the ß code becomes "SS".
std::string to_upper_game(std::string_view game_text);
/// A label for a limited space: only capitals, digits and a few signs, cut with "..." to `max`.
std::string to_game_label(std::string_view utf8, std::size_t max);

} // namespace vlm::app
