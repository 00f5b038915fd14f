/*
 * Ties the mods of one running game to its simulation, its save file and the player's messages. A
 * session is built for a new game or a loaded one, may then patch the rules and start the sim and
 * ui scripts, and is afterwards driven by the game's init, load, save and notify calls. Script
 * state travels from the save's sidecar into the session's records, on to the script runtimes, and
 * back again when saving. Changes in script health are also copied to a fixed buffer, which a
 * crash report can read without touching the session itself.
 */
#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/session_mods.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/mods/vfs_layer.hpp>
#include <vlm/sim/commands/text_form.hpp>

namespace vlm::app {

// Head of the chain of living sessions, which link to each other through previous_. Only the
// session stored here may write the status copy.
std::atomic<SessionMods*> active_session_mods{nullptr};

namespace {

// The crash report reads the mods' status on whatever thread crashed, while the main thread may be
// building or destroying the very object it describes. So the main thread copies the lines into
// this fixed buffer (key and value each followed by a NUL byte) under a sequence counter that is
// odd while it writes; a reader takes the copy only when the counter was even and unchanged around
// its read. Every byte is an atomic so that a torn read is merely detected, never undefined.
constexpr std::size_t status_capacity = 65'536;

// size counts the bytes in use, including the NUL after every key and value; bytes beyond it are
// left over from earlier, longer copies and carry no meaning.
struct StatusCopy {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::size_t> size{0};
    std::array<std::atomic<char>, status_capacity> bytes{};
};

// Constant initialization means the buffer is a valid empty status before any other static object
// is constructed, so a crash early in startup reads zero lines.
constinit StatusCopy status_copy;

constexpr std::string_view status_changing_key = "mods.status";
constexpr std::string_view status_changing = "(mods status changing)";
constexpr std::string_view status_cut = "(more lines than a crash report holds)";

// Expects one writer at a time, since the counter is read and advanced without a
// read-modify-write. Keys and values must hold no NUL byte, because one would shift the pairing of
// everything after it.
void write_status_copy(std::span<const std::pair<std::string, std::string>> lines) {
    const std::uint64_t sequence = status_copy.sequence.load(std::memory_order_relaxed);
    status_copy.sequence.store(sequence + 1, std::memory_order_relaxed);
    // The fence keeps the byte stores below from becoming visible ahead of the odd counter. A
    // reader that picks up any new byte is then bound to see a changed counter when it checks
    // again.
    std::atomic_thread_fence(std::memory_order_release);
    std::size_t at = 0;
    const auto put = [&](std::string_view text) {
        for (const char ch : text)
            status_copy.bytes[at++].store(ch, std::memory_order_relaxed);
        status_copy.bytes[at++].store('\0', std::memory_order_relaxed);
    };
    // Room held back for the closing "more lines" pair: 11 + 38 characters and 2 NULs make 51
    // bytes.
    const std::size_t cut_bytes = status_changing_key.size() + status_cut.size() + 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [key, value] = lines[i];
        const std::size_t need = key.size() + value.size() + 2;
        const bool last = i + 1 == lines.size();
        // A line that is not the last must leave room for the cut marker, so with 51 bytes held
        // back it fits only while at + need is at most 65485. The last line needs no marker after
        // it and may fill the buffer to the end. This keeps the two puts of the marker within
        // bounds.
        if (at + need + (last ? 0 : cut_bytes) > status_capacity) {
            put(status_changing_key);
            put(status_cut);
            break;
        }
        put(key);
        put(value);
    }
    status_copy.size.store(at, std::memory_order_relaxed);
    // Back to an even value. The release order pairs with the acquire load in read_status_copy, so
    // a reader that starts from this value sees the whole copy.
    status_copy.sequence.store(sequence + 2, std::memory_order_release);
}

// Makes one attempt and never waits: if the crashed thread is the writer itself, the counter stays
// odd and a retry loop would hang. An overlapping write yields the single "changing" line instead.
std::vector<std::pair<std::string, std::string>> read_status_copy() {
    std::vector<std::pair<std::string, std::string>> lines;
    const auto changing = [] {
        return std::vector<std::pair<std::string, std::string>>{
            {std::string(status_changing_key), std::string(status_changing)}};
    };
    const std::uint64_t before = status_copy.sequence.load(std::memory_order_acquire);
    if (before & 1) return changing();
    // The size may belong to a write that began after the counter was read, so it is bounded here,
    // before the check below can reject it.
    const std::size_t size = std::min(status_copy.size.load(std::memory_order_relaxed), status_capacity);
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = status_copy.bytes[i].load(std::memory_order_relaxed);
    // Keeps the byte loads above from moving past the second look at the counter, which would let
    // a torn copy go unnoticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (status_copy.sequence.load(std::memory_order_relaxed) != before) return changing();
    std::size_t at = 0;
    // Splits the text back into pairs. "mods.active" and "(none)" take 19 bytes: the key ends at
    // 11, the value at 18, and at becomes 19, which ends the loop. An incomplete pair at the end
    // is left out.
    while (at < text.size()) {
        const std::size_t key_end = text.find('\0', at);
        if (key_end == std::string::npos) break;
        const std::size_t value_end = text.find('\0', key_end + 1);
        if (value_end == std::string::npos) break;
        lines.emplace_back(text.substr(at, key_end - at), text.substr(key_end + 1, value_end - key_end - 1));
        at = value_end + 1;
    }
    return lines;
}

constexpr mods::PackageLimits package_limits{10'000, 536'870'912, 134'217'728, 100, 65'536};
constexpr std::uint8_t all_content = content::cosmetic_content | content::game_content;

std::string dash_if_empty(const std::string& text) {
    return text.empty() ? "-" : log::printable(text);
}

// A mod without an entry in the player's defaults gives an empty list, which leaves make_mod_info
// with no overrides.
scripting::SettingValues chosen_settings(const ModChoices& choices, const std::string& mod_id) {
    scripting::SettingValues values;
    if (const auto it = choices.defaults.find(mod_id); it != choices.defaults.end())
        for (const auto& [key, value] : it->second)
            values.emplace_back(key, value);
    return values;
}

/// The values of a saved "settings" object; members of another kind are skipped with a warning.
scripting::SettingValues setting_overrides(const save::Json& settings) {
    scripting::SettingValues values;
    // A "settings" value that is not an object counts as having no overrides, without a warning.
    if (!settings.is_object()) return values;
    for (const std::string& key : settings.keys()) {
        const save::Json& value = *settings.find(key);
        if (value.is_bool())
            values.emplace_back(key, value.flag());
        else if (value.is_number())
            values.emplace_back(key, value.as_int(0));
        else if (value.is_string())
            values.emplace_back(key, value.text());
        else
            VLM_LOG("mods", warn, "saved setting '{}' = {} is not a boolean, integer or string; ignored",
                    log::printable(key), log::printable(value.dump()));
    }
    return values;
}

// Describes the mod as it is installed now: identity, package hash and the settings in effect.
// Storage, random state and errors stay at their defaults; add_mod fills them from an older record
// where there is one.
save::SavedMod saved_record(const mods::Package& package, const scripting::ModInfo& info) {
    save::SavedMod saved;
    saved.id = info.id;
    saved.version = info.version;
    // Without a hash the field stays empty, which the status lines show as "-".
    if (!package.hash.empty()) saved.package = "sha256:" + package.hash;
    // An api with major 2 and revision 1 is saved as "2.1"; a manifest that names none leaves the
    // field empty.
    if (package.manifest && package.manifest->api)
        saved.api = fmt::format("{}.{}", package.manifest->api->major, package.manifest->api->revision);
    saved.remake_only = package.manifest && package.manifest->remake_only;
    for (const auto& [key, value] : info.settings) {
        if (const bool* flag = std::get_if<bool>(&value))
            saved.settings.set(key, save::Json::from_bool(*flag));
        else if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
            saved.settings.set(key, save::Json::from_int(*number));
        else
            saved.settings.set(key, save::Json::from_string(std::get<std::string>(value)));
    }
    return saved;
}

// Moves over just what the scripts produced while running. Id, version, package, api and settings
// are left alone, so the record goes on describing the installed package rather than the one that
// was saved.
void take_script_state(save::SavedMod& to, const save::SavedMod& from) {
    to.storage = from.storage;
    to.rng = from.rng;
    to.suspended_reason = from.suspended_reason;
    to.suspended_date = from.suspended_date;
    to.errors = from.errors;
    to.extra = from.extra;
}

/// A file system of the packages alone, for reading their texts.
content::Vfs packages_vfs(std::span<const mods::Package* const> packages) {
    // Packages with errors are not mounted, so their texts do not show up in either text set.
    content::Vfs vfs;
    for (const mods::Package* package : packages)
        if (package->errors.empty()) vfs.mount(std::make_shared<const mods::PackageLayer>(*package), all_content);
    return vfs;
}

// The English set is loaded only when the language is another one. With "en" the caller's texts_en
// is left as it was, since texts already holds the English wordings.
void load_texts(std::span<const mods::Package* const> packages, const std::string& language, mods::ModTexts& texts,
                mods::ModTexts& texts_en) {
    const content::Vfs vfs = packages_vfs(packages);
    texts = mods::ModTexts::load(vfs, language);
    if (language != "en") texts_en = mods::ModTexts::load(vfs, "en");
}

ModNotice cannot_start_notice(const mods::Package& package, const scripting::ModInfo& info,
                              const scripting::CallResult& result) {
    ModNotice notice;
    notice.kind = ModNotice::Kind::cannot_start;
    notice.mod = package.manifest ? package.manifest->id : info.id;
    notice.version = info.version;
    notice.path = log::to_utf8(package.path);
    notice.detail = result.message;
    return notice;
}

// The caller finds the path because a failure carries only the mod's id. Failure kinds other than
// script errors and the instruction budget are reported as the memory cap.
ModNotice suspended_notice(const scripting::ScriptFailure& failure, std::string path) {
    ModNotice notice;
    notice.kind = ModNotice::Kind::suspended;
    notice.mod = failure.mod_id;
    notice.version = failure.version;
    notice.path = std::move(path);
    switch (failure.kind) {
    case scripting::FailureKind::script_errors:
        notice.cause = ModNotice::Cause::script_errors;
        break;
    case scripting::FailureKind::budget_exceeded:
        notice.cause = ModNotice::Cause::instruction_budget;
        break;
    default:
        notice.cause = ModNotice::Cause::memory_cap;
        break;
    }
    notice.where = failure.hook;
    notice.detail = failure.message;
    notice.errors = failure.error_count;
    return notice;
}

std::string sandbox_status(const scripting::Sandbox& sandbox) {
    if (sandbox.suspended()) return "suspended: " + log::printable(sandbox.suspension_reason());
    return fmt::format("running, {} script error(s)", sandbox.error_count());
}

// Multiplying after the xor makes the order of the values count, so the same change in two
// different mods gives different hashes.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    return (hash ^ value) * 0x100000001b3ull;
}

// A missing sandbox adds 1, a running one 2 and a suspended one 3, the last two followed by the
// error count. A mod that is suspended without a new error thus still changes the signature.
std::uint64_t sandbox_signature(std::uint64_t hash, const scripting::Sandbox* sandbox) {
    if (!sandbox) return mix(hash, 1);
    return mix(mix(hash, sandbox->suspended() ? 3 : 2), static_cast<std::uint64_t>(sandbox->error_count()));
}

} // namespace

// Puts the new session at the head of the chain at once, but the status copy keeps describing the
// previous session until a factory calls publish_status with the records complete.
SessionMods::SessionMods(const GameMods& mods)
    : language_(mods.language()), ui_packages_(mods.ui_packages()), choices_(mods.choices()) {
    previous_ = active_session_mods.exchange(this);
}

SessionMods::~SessionMods() {
    // The living session mods form a chain from the active ones back to the oldest, made and
    // destroyed on the main thread. A game that failed to start or load goes before the running
    // game's mods, which are then active again; a replaced game's mods only leave the chain.
    if (active_session_mods.load() == this) {
        // The head must change before the publish: publish_status does nothing for a session that
        // is not the active one.
        active_session_mods.store(previous_);
        if (previous_)
            previous_->publish_status();
        else
            write_status_copy({});
    } else {
        for (SessionMods* later = active_session_mods.load(); later; later = later->previous_)
            if (later->previous_ == this) {
                // A newer session still points here, so its link is passed on to the next older
                // one; otherwise its destructor would later make a destroyed session active. The
                // published status belongs to the newer session and stays.
                later->previous_ = previous_;
                break;
            }
    }
    // The runtimes go before the text sets and the issue function they point into: members are
    // destroyed in reverse order of declaration.
}

std::unique_ptr<SessionMods> SessionMods::for_new_game(const GameMods& mods) {
    std::unique_ptr<SessionMods> session(new SessionMods(mods));
    // No saved record is passed, so each mod takes its setting values from the player's choices.
    for (const mods::Package& package : mods.game_packages())
        session->add_mod(package, nullptr, &mods);
    if (!session->records_.empty()) {
        const auto ids = session->mod_ids();
        VLM_LOG("mods", info, "new game with mods: {}", log::printable(fmt::format("{}", fmt::join(ids, ", "))));
    }
    session->publish_status();
    return session;
}

// The save decides which mods take part. With A and B in the save and B and C installed, B becomes
// active, A's record is kept and C stays off. Without a sidecar the list of saved mods is empty,
// so no installed mod joins.
std::unique_ptr<SessionMods> SessionMods::for_load(const GameMods& mods, const save::Sidecar* sidecar) {
    std::unique_ptr<SessionMods> session(new SessionMods(mods));
    const std::span<const save::SavedMod> saved =
        sidecar ? std::span<const save::SavedMod>(sidecar->mods) : std::span<const save::SavedMod>();
    const std::vector<mods::Package> packages = mods.game_packages();
    std::vector<save::SavedMod> current;
    for (const mods::Package& package : packages)
        current.push_back(saved_record(package, scripting::make_mod_info(*package.manifest, {}, {}, {})));
    session->changes_ = save::compare_saved_mods(saved, current);
    for (const mods::Package& package : packages) {
        // Walking the installed packages rather than the saved list gives the records the order of
        // game_packages(). Packages are matched by id alone, so one of another version still takes
        // over its saved state.
        const auto it = std::find_if(saved.begin(), saved.end(),
                                     [&](const save::SavedMod& mod) { return mod.id == package.manifest->id; });
        if (it != saved.end()) session->add_mod(package, &*it, &mods);
    }
    // Records of mods that are not installed are carried along untouched and written back by
    // game_save. When the mod is installed again, a later load finds its storage and settings
    // still there.
    for (const save::SavedMod& mod : saved) {
        const bool present =
            std::any_of(current.begin(), current.end(), [&](const save::SavedMod& now) { return now.id == mod.id; });
        if (!present) session->kept_.push_back(mod);
    }
    for (const save::ModDifference& difference : session->changes_.differences)
        VLM_LOG("mods", warn, "loaded game: {}", difference.describe());
    for (const std::string& id : session->changes_.not_in_save)
        VLM_LOG("mods", info,
                "mod '{}' is installed but not part of this game; it stays off (game content is fixed per game)",
                log::printable(id));
    session->publish_status();
    return session;
}

// Saved settings win over the player's present choices, so changing a default does not alter a
// running game. The package must have a manifest, which is dereferenced without a check.
void SessionMods::add_mod(const mods::Package& package, const save::SavedMod* saved, const GameMods* mods) {
    const mods::ModManifest& manifest = *package.manifest;
    scripting::SettingValues overrides;
    if (saved)
        overrides = setting_overrides(saved->settings);
    else if (mods)
        overrides = chosen_settings(mods->choices(), manifest.id);
    SessionMod record{package, scripting::make_mod_info(manifest, {}, {}, overrides), {}, {}};
    record.saved = saved_record(package, record.info);
    if (saved) {
        take_script_state(record.saved, *saved);
        // record.saved already holds the installed version, so the version that wrote the state is
        // remembered apart for game_load.
        record.loaded_version = saved->version;
    }
    records_.push_back(std::move(record));
}

// Inputs go in the order of records_, each with its mod id. Without mods the rules stay untouched
// and the report is empty.
mods::RulePatchReport SessionMods::patch_rules(sim::RuleSet& rules) const {
    if (records_.empty()) return {};
    std::vector<mods::ResolvedMod> inputs;
    inputs.reserve(records_.size());
    for (const SessionMod& record : records_)
        inputs.push_back({&record.package, record.info.id, {}});
    mods::RulePatchReport report = mods::patch_rules(rules, inputs, package_limits);
    VLM_LOG("mods", info, "rule patches: {} file(s), {} key(s) set, {} rejected, {} conflict(s)", report.files_applied,
            report.keys_set, report.rejected_files.size(), report.conflicts.size());
    return report;
}

// Returns null when no mod has a sim script or none could start. Otherwise the pointer belongs to
// this session through hooks_ and is valid only as long as the session lives.
sim::ModHooks* SessionMods::start_scripts(const scripting::WorldView& view) {
    const auto has_sim = [](const SessionMod& record) {
        const auto& scripts = record.package.manifest->contents.scripts;
        return scripts && !scripts->sim.empty();
    };
    if (std::none_of(records_.begin(), records_.end(), has_sim)) return nullptr;
    std::vector<const mods::Package*> packages;
    for (const SessionMod& record : records_)
        packages.push_back(&record.package);
    // Texts are loaded for all packages, data-only ones included, before the first script starts,
    // because the lookups handed out below point into these two sets.
    load_texts(packages, language_, texts_, texts_en_);
    hooks_ = std::make_unique<scripting::LuaModHooks>(session_script_limits);
    for (const SessionMod& record : records_) {
        if (!has_sim(record)) continue;
        const mods::ModManifest& manifest = *record.package.manifest;
        scripting::ModInfo info = record.info;
        info.text_lookup = mod_text_lookup(&texts_, &texts_en_, manifest.id);
        // The script source refers to the package inside records_, so add_mod must not be called
        // once scripts have started: a growing vector would move the packages.
        info.script_lookup = package_source(&record.package);
        const scripting::CallResult result = hooks_->add_mod(std::move(info), manifest.contents.scripts->sim);
        // One mod's failure does not stop the rest; it becomes a notice that take_notices hands
        // over later.
        if (result.status == scripting::CallStatus::ok) continue;
        VLM_LOG("mods", error, "mod '{}' {} ({}): its sim script cannot start: {}: {}", manifest.id,
                record.info.version, log::path_text(record.package.path), scripting::call_status_name(result.status),
                log::printable(result.message, 1024));
        notices_.push_back(cannot_start_notice(record.package, record.info, result));
    }
    // With no mod running, hooks_ is dropped, so that the other methods' checks of hooks_ treat
    // the game as one without scripts.
    if (hooks_->mod_count() == 0) {
        hooks_.reset();
        publish_status();
        return nullptr;
    }
    hooks_->world = view;
    publish_status();
    return hooks_.get();
}

void SessionMods::start_ui(scripting::ModsUi::IssueCommand issue, const scripting::WorldView& view) {
    // A second call does nothing, even if no script started the first time, because ui_ is kept in
    // that case; the new issue function is then ignored.
    if (ui_packages_.empty() || ui_) return;
    std::vector<const mods::Package*> packages;
    for (const mods::Package& package : ui_packages_)
        packages.push_back(&package);
    load_texts(packages, language_, ui_texts_, ui_texts_en_);
    view_ = view;
    ui_ = std::make_unique<scripting::ModsUi>(std::move(issue), session_script_limits);
    std::size_t started = 0;
    for (const mods::Package& package : ui_packages_) {
        const mods::ModManifest& manifest = *package.manifest;
        // A mod that is part of this game keeps the game's setting values in its ui script too, so
        // that both of its scripts see one value; a ui-only mod follows the player's choices.
        const auto game_mod = std::find_if(records_.begin(), records_.end(),
                                           [&](const SessionMod& record) { return record.info.id == manifest.id; });
        scripting::ModInfo info = scripting::make_mod_info(
            manifest, package_source(&package), mod_text_lookup(&ui_texts_, &ui_texts_en_, manifest.id),
            game_mod != records_.end() ? game_mod->info.settings : chosen_settings(choices_, manifest.id));
        const std::string version = info.version;
        const scripting::CallResult result = ui_->add_mod(info, manifest.contents.scripts->ui);
        if (result.status == scripting::CallStatus::ok) {
            ++started;
            continue;
        }
        VLM_LOG("mods", error, "mod '{}' {} ({}): its ui script cannot start: {}: {}", manifest.id, version,
                log::path_text(package.path), scripting::call_status_name(result.status),
                log::printable(result.message, 1024));
        notices_.push_back(cannot_start_notice(package, info, result));
    }
    VLM_LOG("mods", info, "ui scripts: {} of {} started", started, ui_packages_.size());
    publish_status();
}

void SessionMods::game_init(const sim::GameState& state, std::uint64_t seed) {
    if (!hooks_) return;
    hooks_->game_init(state, seed);
    publish_if_changed();
}

// Also hands over records of mods that have no script or whose script did not start.
void SessionMods::game_load(const sim::GameState& state, const save::Sidecar* sidecar, std::uint64_t seed) {
    if (hooks_) {
        std::vector<scripting::ModRecord> records;
        records.reserve(records_.size());
        for (const SessionMod& record : records_) {
            const save::SavedMod& saved = record.saved;
            // Passes the version that wrote the storage, not the installed one: state saved by 1.0
            // is handed over as 1.0 even when 1.1 is now running.
            const std::string& version = record.loaded_version.empty() ? saved.version : record.loaded_version;
            // A negative count from the save becomes 0; cast directly, -1 would turn into
            // 4294967295.
            records.push_back({saved.id, version, saved.storage, saved.rng, saved.suspended_reason,
                               saved.suspended_date, static_cast<std::uint32_t>(std::max(saved.errors, 0))});
        }
        hooks_->game_load(state, records, seed);
        publish_if_changed();
    }
    // Pending events go in after game_load, so the scripts' saved state is handed over before any
    // event that was waiting on it.
    if (!sidecar || sidecar->pending_events.empty()) return;
    if (hooks_) {
        for (const sim::HookEvent& event : sidecar->pending_events)
            hooks_->push(event);
    } else {
        VLM_LOG("mods", warn, "{} pending mod event(s) of the save dropped: no mod script runs",
                sidecar->pending_events.size());
    }
}

// Brings the records up to date from the runtime first, then rebuilds the sidecar's mod list from
// them. Records of mods the runtime does not report keep the state they had, so a script that
// failed to start does not lose its storage.
void SessionMods::game_save(save::Sidecar& sidecar, const sim::GameState& state) {
    if (hooks_) {
        for (const scripting::ModRecord& running : hooks_->game_save(state)) {
            const auto it = std::find_if(records_.begin(), records_.end(),
                                         [&](const SessionMod& record) { return record.info.id == running.id; });
            if (it == records_.end()) continue;
            save::SavedMod& saved = it->saved;
            saved.storage = running.storage;
            saved.rng = running.random_state;
            saved.suspended_reason = running.reason;
            saved.suspended_date = running.suspended_at;
            // The smaller of count and limit is taken while still unsigned, so a huge count cannot
            // turn negative in the signed field.
            saved.errors = static_cast<std::int32_t>(
                std::min<std::uint32_t>(running.errors, static_cast<std::uint32_t>(save::mod_record_max_errors)));
        }
    }
    sidecar.mods.clear();
    for (const SessionMod& record : records_)
        sidecar.mods.push_back(record.saved);
    // The kept records follow the active ones, so saving does not lose the data of mods that are
    // not installed.
    sidecar.mods.insert(sidecar.mods.end(), kept_.begin(), kept_.end());
    sidecar.pending_events = hooks_ ? hooks_->queue() : std::vector<sim::HookEvent>{};
    sidecar.remake_only = remake_only();
    publish_status();
}

void SessionMods::notify(scripting::UiEvent event, std::string_view name, const sim::Simulation& simulation,
                         std::int64_t id) {
    if (!ui_) return;
    // ui_ exists even when every ui script failed to start; the state need not be handed over if
    // there is no sandbox to use it.
    const bool any_started = std::any_of(ui_packages_.begin(), ui_packages_.end(), [&](const mods::Package& p) {
        return ui_->find_sandbox(p.manifest->id) != nullptr;
    });
    if (!any_started) return;
    // The state is set before the event, so that handlers run against the current state rather
    // than that of an earlier notification.
    ui_->set_state(simulation.state, view_);
    ui_->notify(event, name, id);
    publish_if_changed();
}

// Messages of the sim scripts come before those of the ui scripts, whatever order they were made
// in.
std::vector<scripting::ModText> SessionMods::take_mod_messages() {
    std::vector<scripting::ModText> messages;
    if (hooks_) messages = hooks_->take_messages();
    if (ui_) {
        std::vector<scripting::ModText> more = ui_->take_messages();
        messages.insert(messages.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return messages;
}

std::vector<scripting::DialogRequest> SessionMods::take_dialogs() {
    if (!ui_) return {};
    return ui_->take_dialogs();
}

// Start failures come first, then suspensions from the sim scripts, then those from the ui
// scripts. A mod suspended in both runtimes gives two notices.
std::vector<ModNotice> SessionMods::take_notices() {
    std::vector<ModNotice> notices = std::move(notices_);
    // A moved-from vector has no promised content, so the clear makes sure no notice is handed out
    // twice.
    notices_.clear();
    if (hooks_)
        for (const scripting::ScriptFailure& failure : hooks_->take_failures()) {
            const auto it = std::find_if(records_.begin(), records_.end(),
                                         [&](const SessionMod& record) { return record.info.id == failure.mod_id; });
            notices.push_back(suspended_notice(failure, it == records_.end() ? "" : log::to_utf8(it->package.path)));
        }
    if (ui_)
        for (const scripting::ScriptFailure& failure : ui_->take_failures()) {
            const auto it = std::find_if(ui_packages_.begin(), ui_packages_.end(),
                                         [&](const mods::Package& p) { return p.manifest->id == failure.mod_id; });
            notices.push_back(suspended_notice(failure, it == ui_packages_.end() ? "" : log::to_utf8(it->path)));
        }
    publish_if_changed();
    return notices;
}

std::vector<std::string> SessionMods::mod_ids() const {
    std::vector<std::string> ids;
    ids.reserve(records_.size());
    for (const SessionMod& record : records_)
        ids.push_back(record.info.id);
    return ids;
}

// A missing mod counts too, since its record, flag included, is written back to the save.
bool SessionMods::remake_only() const {
    return std::any_of(records_.begin(), records_.end(), [](const SessionMod& r) { return r.saved.remake_only; }) ||
           std::any_of(kept_.begin(), kept_.end(), [](const save::SavedMod& r) { return r.remake_only; });
}

std::vector<std::pair<std::string, std::string>> SessionMods::status_lines() const {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t number = 0;
    for (const SessionMod& record : records_) {
        const scripting::Sandbox* sandbox = hooks_ ? hooks_->find_sandbox(record.info.id) : nullptr;
        const std::string status = sandbox ? sandbox_status(*sandbox) : "data only";
        lines.emplace_back(fmt::format("mods.active[{}]", ++number),
                           fmt::format("{} {} {} ({})", log::printable(record.info.id),
                                       log::printable(record.info.version), dash_if_empty(record.saved.package),
                                       status));
    }
    // Numbering runs on from the active mods: after two of them the first kept record is
    // mods.active[3]. The ui list starts again at 1.
    for (const save::SavedMod& record : kept_)
        lines.emplace_back(fmt::format("mods.active[{}]", ++number),
                           fmt::format("{} {} {} (missing: record kept)", log::printable(record.id),
                                       log::printable(record.version), dash_if_empty(record.package)));
    if (lines.empty()) lines.emplace_back("mods.active", "(none)");
    if (ui_) {
        number = 0;
        for (const mods::Package& package : ui_packages_) {
            const mods::ModManifest& manifest = *package.manifest;
            const scripting::Sandbox* sandbox = ui_->find_sandbox(manifest.id);
            lines.emplace_back(fmt::format("mods.ui[{}]", ++number),
                               fmt::format("{} {} ({})", log::printable(manifest.id), manifest.version.to_string(),
                                           sandbox ? sandbox_status(*sandbox) : "not started"));
        }
    }
    return lines;
}

// Covers only the sandboxes' presence, suspension and error counts. A change to records_ or kept_
// does not show here and needs a direct publish_status call.
std::uint64_t SessionMods::status_signature() const {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    if (hooks_)
        for (const SessionMod& record : records_)
            hash = sandbox_signature(hash, hooks_->find_sandbox(record.info.id));
    if (ui_)
        for (const mods::Package& package : ui_packages_)
            hash = sandbox_signature(hash, ui_->find_sandbox(package.manifest->id));
    return hash;
}

void SessionMods::publish_status() {
    // Remembered even when the session is not active and nothing is written; the destructor that
    // makes it active again calls this method, which then writes the lines.
    published_signature_ = status_signature();
    if (active_session_mods.load() != this) return;
    write_status_copy(status_lines());
}

// Comparing signatures spares the frequent callers, such as notify, from formatting every line and
// rewriting the buffer when nothing changed.
void SessionMods::publish_if_changed() {
    if (status_signature() != published_signature_) publish_status();
}

// Works from the copy alone, so it can be called from any thread and while a session is being
// destroyed.
std::vector<std::pair<std::string, std::string>> active_mod_status() {
    return read_status_copy();
}

// Mod "abc" of version 1.2 at path "mods/abc" is named "abc 1.2 (mods/abc)"; an empty version or
// path is left out along with its space or brackets.
std::string format_mod_message(const ModNotice& notice, Language language) {
    // The wordings come in the game's character set already; only the pieces are converted.
    std::string name = notice.mod;
    if (!notice.version.empty()) name += " " + notice.version;
    if (!notice.path.empty()) name += " (" + notice.path + ")";
    name = to_game_charset(name);
    const auto fill = [language](Text text, std::initializer_list<std::string> args) {
        const std::vector<std::string> list(args);
        return fill_placeholders(builtin_text(text, language), list);
    };
    const std::string detail = to_game_charset(log::printable(notice.detail, 200));
    switch (notice.kind) {
    case ModNotice::Kind::cannot_start:
        return fill(Text::mod_cannot_start, {name, detail});
    case ModNotice::Kind::not_loaded:
        return fill(Text::mod_not_loaded, {name, detail});
    case ModNotice::Kind::suspended:
        break;
    }
    // Only suspensions get this far. Their message is built in two steps: the cause is worded
    // first and then becomes the second piece of the outer sentence. The failure's own detail is
    // not part of it.
    const std::string where = to_game_charset(log::printable(notice.where, 64));
    std::string reason;
    switch (notice.cause) {
    case ModNotice::Cause::script_errors:
        reason = fill(Text::mod_cause_errors, {std::to_string(notice.errors), where});
        break;
    case ModNotice::Cause::instruction_budget:
        reason = fill(Text::mod_cause_budget, {where});
        break;
    default:
        reason = fill(Text::mod_cause_memory, {where});
        break;
    }
    return fill(Text::mod_suspended, {name, reason});
}

// The function holds the simulation by reference, so the simulation must outlive it. The tick and
// count live inside the function object, so a copy would count on its own.
scripting::ModsUi::IssueCommand player_command_sink(sim::Simulation& simulation) {
    return [&simulation, tick = std::uint64_t{0}, count = std::uint64_t{0}](std::string_view mod_id,
                                                                            const sim::cmd::Command& command) mutable {
        // The count starts over when the tick number has moved, so the limit is shared by the
        // commands of all mods between two ticks.
        if (simulation.tick_count != tick) {
            tick = simulation.tick_count;
            count = 0;
        }
        // With a limit of 3, commands counted 0, 1 and 2 are submitted, number 3 logs the warning,
        // and later ones are dropped silently, which keeps a looping script from flooding the log.
        const std::uint64_t before = count++;
        if (before < max_mod_commands_per_tick) {
            VLM_LOG("mods", debug, "player command of mod '{}' (ui): {}", log::printable(mod_id),
                    sim::cmd::describe(command));
            simulation.submit(command, false);
        } else if (before == max_mod_commands_per_tick) {
            VLM_LOG("mods", warn,
                    "more than {} player commands from mods before tick {}; mod '{}' and later ones are dropped "
                    "until the tick runs",
                    max_mod_commands_per_tick, simulation.tick_count + 1, log::printable(mod_id));
        }
    };
}

} // namespace vlm::app
