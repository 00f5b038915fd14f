/*
 * Checks one mod package, from reading its files to playing simulated days, and gathers the
 * results in a CheckReport. ModChecker::run goes through the checks in a fixed order, because the
 * rules and texts that earlier checks store in members are used by the script checks after them.
 * When the sim script loads, it can also be run in synthetic games without a map: three side by
 * side whose results must agree, and one that reloads its own save under another mod version.
 * Findings pass through add(), summaries go to report_.info, and CheckFinding::format makes the
 * printed lines.
 */
#include <vlm/cli/mod_check.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/text_checks.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/mods/asset_checks.hpp>
#include <vlm/mods/hd_art.hpp>
#include <vlm/mods/mod_maps.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/resolver.hpp>
#include <vlm/mods/rule_patch.hpp>
#include <vlm/mods/versions.hpp>
#include <vlm/mods/vfs_layer.hpp>
#include <vlm/save/av.hpp>
#include <vlm/scripting/diagnostics.hpp>
#include <vlm/scripting/lint.hpp>
#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/scripting/mod_info.hpp>
#include <vlm/scripting/mods_ui.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::cli {
namespace {

constexpr std::size_t hash_shown = 16;
constexpr std::size_t where_message_bytes = 1024;
constexpr std::size_t storage_shown = 200;
constexpr std::size_t storage_compared = 300;
constexpr std::size_t message_shown = 120;
// The width of the two columns that CheckFinding::format prints first, 8 for the severity and 13
// for the section: 8 + 13 = 21. Detail lines so start below the place and message; a change of
// either column width has to be repeated here.
constexpr std::size_t detail_indent = 21;
// Used twice in the migration run, before the save and after the reload, so that run plays up to
// 10 days.
constexpr std::uint32_t migration_days = 5;
constexpr std::uint16_t save_hour = 12;
/// "VLM_MOD" read as a big-endian number: the scripts' game seed in every checker run.
constexpr std::uint64_t mod_seed = 0x00564C4D5F4D4F44ULL;
constexpr std::uint8_t all_classes = 3;

std::string_view severity_name(CheckSeverity severity) {
    return severity == CheckSeverity::warning ? "warning" : "error";
}

std::string time_text(const sim::GameState& state) {
    return scripting::format_game_hour(state);
}

/// A world without a map: land rows have fixed values, everything else is the base class's.
class SyntheticWorld final : public sim::World {
public:
    ~SyntheticWorld() override = default;
    int land_row_value(unsigned row) override { return row == 0 ? 6706 : 6622; }
};

// One synthetic game. The simulation is given the world and a raw pointer to the hooks, so it is
// declared last and thereby destroyed first. Runs are held by unique_ptr, which keeps the world at
// one address for as long as the run lives.
struct SyntheticRun {
    SyntheticWorld world;
    std::unique_ptr<scripting::LuaModHooks> hooks;
    std::unique_ptr<sim::Simulation> simulation;
    std::vector<std::string> messages;
};

/// One tick; true when the day changed.
bool tick(SyntheticRun& run, bool keep_messages) {
    const std::uint16_t day = run.simulation->state.day;
    run.simulation->tick();
    // The messages are taken out of the hooks in either case. Only the determinism runs keep them,
    // because compare_runs compares the lists.
    for (auto& message : run.hooks->take_messages())
        if (keep_messages) run.messages.push_back(std::move(message.text));
    return run.simulation->state.day != day;
}

// Counts day changes, not ticks: for 5 days it ticks until the fifth change. A game that ends
// sooner stops the loop, so callers cannot rely on all the days having passed.
void advance_days(SyntheticRun& run, std::uint32_t days) {
    for (std::uint32_t passed = 0; passed < days && run.simulation->outcome == sim::Outcome::running;)
        if (tick(run, false)) ++passed;
}

// Does one check and is then used up, since run() moves report_ out. Script runtimes and their
// lookups get pointers to members (package_, english_, options_rules_, and patched_ or vanilla_),
// so they must not outlive the checker, and these members must not be replaced while a runtime
// lives.
class ModChecker {
public:
    ModChecker(std::filesystem::path path, CheckOptions options)
        : path_(std::move(path)), options_(std::move(options)),
          vanilla_(sim::RuleSet::vanilla(nullptr, nullptr, sim::Currency::dm)) {}

    // The order of the calls matters: check_rules fills patched_ and options_rules_, and
    // check_texts fills english_ and german_, before the script checks, the lint and the synthetic
    // runs read them. A package with errors or without a manifest returns early, which is what
    // lets the later checks call manifest() without a test.
    CheckReport run() {
        VLM_LOG_SCOPE("ModCheck", "path={} days={}", log::path_text(path_), options_.days);
        mods::PackageOptions package_options;
        package_options.originals = options_.originals;
        package_ = mods::read_package(path_, package_options);
        report_.label = package_.label();
        report_.package_hash = package_.hash;
        if (package_.manifest) {
            report_.mod_id = package_.manifest->id;
            report_.version = package_.manifest->version.to_string();
        }
        std::vector<mods::PackageError> errors = std::move(package_.errors);
        // A moved-from vector is left in an unspecified state; clear() makes sure that the package
        // mounted below carries no errors.
        package_.errors.clear();
        if (!errors.empty()) {
            for (auto& error : errors)
                add(CheckSeverity::error, "package", std::move(error.path), std::move(error.message));
            return std::move(report_);
        }
        if (!package_.manifest) return std::move(report_);
        report_.info.push_back(fmt::format("package: {} file(s), mod.json valid, package hash {}",
                                           package_.files.size(), package_.hash.substr(0, hash_shown)));
        vfs_.mount(std::make_shared<mods::PackageLayer>(package_), all_classes);
        check_compat();
        check_assets();
        check_rules();
        check_texts();
        check_maps();
        // Only the sim script decides about the runs below: a ui script that fails adds its
        // finding and stops nothing. The lint also goes over scripts that did not load.
        const bool sim_loads = check_scripts();
        check_lint();
        if (sim_loads) {
            check_determinism();
            check_migration();
        }
        VLM_LOG("mods", info, "mod check {}: {} error(s), {} warning(s)", report_.label,
                report_.count(CheckSeverity::error), report_.count(CheckSeverity::warning));
        return std::move(report_);
    }

private:
    // Each finding is added here, so each is also in the debug log. The log call has to come
    // first, as the strings are moved into the finding after it.
    void add(CheckSeverity severity, std::string_view section, std::string where, std::string message,
             std::string code = {}, std::string detail = {}) {
        VLM_LOG("mods", debug, "mod check {}: {} {} {}: {}", report_.label, severity_name(severity), section, where,
                log::printable(message, where_message_bytes));
        report_.findings.push_back(CheckFinding{severity, std::string(section), std::move(where), std::move(message),
                                                std::move(code), std::move(detail)});
    }

    // Dereferences the manifest without a test, so it may be called only once run() has found one.
    const mods::ModManifest& manifest() const { return *package_.manifest; }

    // Resolves the package as if it were the only mod installed, so a dependency on another mod is
    // reported even when that mod exists somewhere.
    void check_compat() {
        mods::ResolveRequest request;
        request.game = mods::program_version();
        // The summary line at the end of this method prints the same 1 and 0, so the two places
        // change together.
        request.api = mods::ApiVersion{1, 0};
        const mods::Package* packages[] = {&package_};
        const mods::Resolution resolution = mods::resolve(packages, request);
        for (const auto& exclusion : resolution.excluded) {
            // Relies on the order of ExclusionReason: the reasons from missing_dependency to
            // dependency_not_loaded can come merely from checking the mod alone and are warnings,
            // while those outside that range are errors. A new enumerator's position therefore
            // decides its severity here.
            const auto reason = static_cast<int>(exclusion.reason);
            if (reason >= static_cast<int>(mods::ExclusionReason::missing_dependency) &&
                reason <= static_cast<int>(mods::ExclusionReason::dependency_not_loaded))
                add(CheckSeverity::warning, "compat", "mod.json",
                    exclusion.to_string() + " (checked alone; install the dependency to test them together)");
            else
                add(CheckSeverity::error, "compat", "mod.json", exclusion.to_string());
        }
        if (resolution.excluded.empty())
            report_.info.push_back(
                fmt::format("compat: loads in Velmora {} (Lua API {}.{})", mods::program_version().to_string(), 1, 0));
    }

    void check_assets() {
        for (auto& error : mods::check_hd_art_path(package_, mods::PackageLimits{}))
            add(CheckSeverity::error, "art", std::move(error.path), std::move(error.message));
        // These counts serve only the summary line, which is left out when both are 0. Its error
        // count covers the findings of check_mod_assets, not the art findings above: two fonts and
        // one art error give "2 font(s), 0 sound/music file(s), 0 error(s)".
        std::size_t fonts = 0;
        std::size_t sounds = 0;
        for (const auto& file : package_.files) {
            const std::string name = content::upper_key(file.name);
            if (name.starts_with("FONTS/") && name.ends_with(".PNG")) ++fonts;
            if (name.starts_with("SOUNDS/") || name.starts_with("MUSIC/")) ++sounds;
        }
        std::size_t errors = 0;
        for (auto& finding : mods::check_mod_assets(package_, mods::PackageLimits{})) {
            if (!finding.warning) ++errors;
            add(finding.warning ? CheckSeverity::warning : CheckSeverity::error, "assets", std::move(finding.path),
                std::move(finding.message));
        }
        if (fonts + sounds > 0)
            report_.info.push_back(
                fmt::format("assets: {} font(s), {} sound/music file(s), {} error(s)", fonts, sounds, errors));
    }

    void check_rules() {
        const auto& files = manifest().contents.rules;
        if (files.empty()) return;
        // Set only for a mod with rule files; otherwise patched_ stays empty and the script runs
        // use vanilla_. The copy in `base` must be made before patch_rules changes patched_, or
        // changed_keys would have nothing to differ from.
        patched_ = sim::RuleSet::vanilla(nullptr, nullptr, sim::Currency::dm);
        const sim::RuleSet base = *patched_;
        const mods::ResolvedMod mod{&package_, manifest().id, {}};
        const mods::RulePatchReport result = mods::patch_rules(*patched_, std::span(&mod, 1), mods::PackageLimits{});
        for (const auto& rejection : result.rejections)
            add(CheckSeverity::error, "rules",
                rejection.path.empty() ? rejection.file : rejection.file + " " + rejection.path, rejection.message);
        // This mod is the only one patched in, so a conflict is between files of its own, where
        // the later file wins.
        for (const auto& conflict : result.conflicts)
            add(CheckSeverity::warning, "rules", conflict.later_file,
                fmt::format("rule key {} is also set by {} ({} there, {} here; this file wins)", conflict.key,
                            conflict.earlier_file, conflict.earlier_value, conflict.later_value));
        report_.info.push_back(
            fmt::format("rules: {} of {} file(s) applied, {} key(s) set, {} key(s) differ from vanilla",
                        result.files_applied, files.size(), result.keys_set, patched_->changed_keys(base).size()));
        // Hands the patched values to the synthetic games: start_run and reload build their
        // simulations with options_rules_. Without this step the rules would be checked but the
        // runs would play without them.
        options_rules_.params = patched_->params();
    }

    // Loads both languages through the mounted package. The English texts answer the scripts'
    // lookups and the lint's key test; the German ones only add a remark to a lint warning.
    // Rejections and the count are read before `texts` is moved into its member.
    void check_texts() {
        for (const std::string_view language : {"en", "de"}) {
            mods::ModTexts texts = mods::ModTexts::load(vfs_, language);
            // The game drops the same texts before it shows any; each refusal is in `rejected`.
            app::check_mod_texts(texts);
            for (const auto& rejection : texts.rejected)
                add(CheckSeverity::error, "texts",
                    rejection.what.empty() ? rejection.file : rejection.file + " " + rejection.what, rejection.why);
            const std::size_t count = texts.fmt.size() + texts.messages.size() + texts.remake.size() + texts.mod.size();
            if (count > 0) report_.info.push_back(fmt::format("texts: texts/{}.json, {} text(s)", language, count));
            (language == "en" ? english_ : german_) = std::move(texts);
        }
    }

    void check_maps() {
        const mods::ModMapScan scan = mods::find_mod_maps(vfs_, options_.originals);
        for (const auto& rejection : scan.rejected)
            add(CheckSeverity::error, "maps", "maps/" + rejection.folder, rejection.why);
        if (!scan.maps.empty())
            report_.info.push_back(fmt::format("maps: {} map(s) with a valid map.json and map files of the right "
                                               "sizes (other files of a map folder are not used; what the map files "
                                               "hold is checked by the game and the map editor)",
                                               scan.maps.size()));
    }

    // The lookups hold pointers to package_ and english_, so the result must not be used after the
    // checker is gone; the id is copied into the lambda. An unreadable file or an unknown key
    // comes back as nullopt and adds no finding here.
    scripting::ModInfo mod_info() const {
        const mods::Package* package = &package_;
        const mods::ModTexts* english = &english_;
        const std::string id = manifest().id;
        const scripting::TextLookup read_file = [package](std::string_view name) -> std::optional<std::string> {
            std::vector<std::uint8_t> bytes;
            // A returned value means failure (check_lint prints it as the problem), so the bytes
            // are used only when there is none.
            if (mods::read_package_file(*package, name, bytes, mods::PackageLimits{})) return std::nullopt;
            return std::string(bytes.begin(), bytes.end());
        };
        const scripting::TextLookup text = [english, id](std::string_view key) -> std::optional<std::string> {
            if (const mods::ModText* found = english->find(id, key)) return found->text;
            return std::nullopt;
        };
        return scripting::make_mod_info(manifest(), read_file, text, {});
    }

    // Needs a manifest with a scripts section. Its callers run only after check_scripts has
    // returned true, which means that a sim script is named and has loaded.
    const std::string& sim_script() const { return manifest().contents.scripts->sim; }

    // Puts the first line of the error into the message and the traceback into the detail lines.
    // For an error without a line end, find() gives npos and substr keeps the whole text.
    void report_start_failure(std::string_view context, const std::string& script,
                              const scripting::CallResult& result) {
        const std::string first_line = result.message.substr(0, result.message.find('\n'));
        add(CheckSeverity::error, "scripts", script,
            fmt::format("the {} script cannot start: {}: {}", context, scripting::call_status_name(result.status),
                        first_line),
            {}, result.traceback);
    }

    // Starts each named script once in a runtime that lives only for its block; the synthetic runs
    // later start their own. Returns true only when a sim script is named and was accepted,
    // whatever the ui script does.
    bool check_scripts() {
        const auto& scripts = manifest().contents.scripts;
        if (!scripts) return false;
        bool sim_loads = false;
        if (!scripts->sim.empty()) {
            scripting::LuaModHooks hooks;
            const scripting::CallResult result = hooks.add_mod(mod_info(), scripts->sim);
            if (result.status != scripting::CallStatus::ok) {
                report_start_failure("sim", scripts->sim, result);
            } else {
                report_.info.push_back(fmt::format("scripts: {} loads in the sim sandbox", scripts->sim));
                sim_loads = true;
            }
        }
        if (!scripts->ui.empty()) {
            // The command callback does nothing, as the script is only loaded and there is no game
            // that could take its commands.
            scripting::ModsUi ui([](std::string_view, const sim::cmd::Command&) {});
            const scripting::CallResult result = ui.add_mod(mod_info(), scripts->ui);
            if (result.status != scripting::CallStatus::ok)
                report_start_failure("ui", scripts->ui, result);
            else
                report_.info.push_back(fmt::format("scripts: {} loads in the ui sandbox", scripts->ui));
        }
        return sim_loads;
    }

    void check_lint() {
        const auto& scripts = manifest().contents.scripts;
        const bool has_ui = scripts && !scripts->ui.empty();
        const bool has_sim = scripts && !scripts->sim.empty();
        std::size_t linted = 0;
        for (const auto& file : package_.files) {
            if (file.name.size() < 4 || !file.name.ends_with(".lua")) continue;
            std::vector<std::uint8_t> bytes;
            if (const auto problem = mods::read_package_file(package_, file.name, bytes, mods::PackageLimits{})) {
                add(CheckSeverity::error, "lint", file.name, "cannot read the file: " + *problem);
                continue;
            }
            ++linted;
            // The ui entry script is linted as ui and other files as sim, unless the mod has no
            // sim script. With sim.lua and ui.lua as entries, a helper lib.lua counts as sim; with
            // ui.lua alone, lib.lua counts as ui. When there is no scripts section, has_ui is
            // false and the test ends before it would dereference `scripts`.
            const bool ui = has_ui && (file.name == scripts->ui || !has_sim);
            const std::string source(bytes.begin(), bytes.end());
            const scripting::LintResult result =
                scripting::lint_lua_source(source, ui ? scripting::ScriptContext::ui : scripting::ScriptContext::sim);
            for (const auto& finding : result.findings)
                add(finding.severity == scripting::LintSeverity::error ? CheckSeverity::error : CheckSeverity::warning,
                    "lint", fmt::format("{}:{}", file.name, finding.line), finding.message, std::string(finding.rule));
            for (const auto& key : result.text_keys) {
                // An English text settles the key. A key found only in the German texts still gets
                // the warning, with a remark that names texts/de.json.
                if (english_.find(manifest().id, key.key) != nullptr) continue;
                add(CheckSeverity::warning, "lint", fmt::format("{}:{}", file.name, key.line),
                    fmt::format("{}(\"{}\"): texts/en.json has no \"mod\" text \"{}\"{}", key.function, key.key,
                                key.key,
                                german_.find(manifest().id, key.key) != nullptr ? " (only texts/de.json)" : ""),
                    "text-key");
            }
        }
        if (linted > 0) report_.info.push_back(fmt::format("lint: {} Lua file(s)", linted));
    }

    // The determinism and migration runs.

    std::unique_ptr<scripting::LuaModHooks> start_sim_script() const {
        // Gives a fresh runtime with the mod's sim script, or null when the script does not start.
        // The world's options and rules are set to point into this checker, with the patched rules
        // when the mod has rule files that were applied to them and vanilla_ otherwise.
        auto hooks = std::make_unique<scripting::LuaModHooks>();
        if (hooks->add_mod(mod_info(), sim_script()).status != scripting::CallStatus::ok) return nullptr;
        hooks->world.options = &options_rules_;
        hooks->world.rules = patched_ ? &*patched_ : &vanilla_;
        return hooks;
    }

    // Starts a new game from fixed map values, with random seed 1 and the constant mod_seed, so
    // that runs begin alike and a later difference points to the script. start_new_game fills the
    // state first, because game_init and the simulation are both given it. Returns null when the
    // script does not start.
    std::unique_ptr<SyntheticRun> start_run() const {
        auto run = std::make_unique<SyntheticRun>();
        sim::GameState state;
        state.valuation_sum = 847'700;
        std::vector<sim::Event> events;
        sim::economy::NewGameMapValues map;
        map.share_capital = 103'847'964;
        map.retained_profit = 0;
        map.loans = 0;
        map.scenario = 0;
        sim::economy::start_new_game(state, run->world, events, map, options_rules_);
        run->hooks = start_sim_script();
        if (!run->hooks) return nullptr;
        run->hooks->game_init(state, mod_seed);
        run->simulation =
            std::make_unique<sim::Simulation>(state, run->world, sim::Rng(1, sim::RngClock::game), options_rules_);
        run->simulation->set_mod_hooks(run->hooks.get());
        return run;
    }

    /// Loads the run's saved records into a fresh runtime and simulation, at the state and random
    /// source it stands at now.
    bool reload(SyntheticRun& run, std::span<const scripting::ModRecord> records,
                std::span<const sim::HookEvent> pending) const {
        // State and random source are copied out because the simulation that owns them is
        // destroyed next. It has to go before the hooks are replaced, since it was given a raw
        // pointer to them. The world and the collected messages stay with the run.
        const sim::GameState state = run.simulation->state;
        const sim::Rng rng = run.simulation->rng;
        run.simulation.reset();
        run.hooks = start_sim_script();
        // The run now has neither simulation nor hooks, so the caller must not tick it again.
        if (!run.hooks) return false;
        run.simulation = std::make_unique<sim::Simulation>(state, run.world, rng, options_rules_);
        run.simulation->set_mod_hooks(run.hooks.get());
        // The records go in before the waiting events, so that these meet a runtime that has its
        // saved data back. Leaving the events out could make the run differ for a reason that is
        // not the script's.
        run.hooks->game_load(state, records, mod_seed);
        for (const auto& event : pending)
            run.hooks->push(event);
        return true;
    }

    bool save_and_reload(SyntheticRun& run) const {
        // Records and waiting events are both taken here, because reload destroys the hooks they
        // come from.
        const std::vector<scripting::ModRecord> records = run.hooks->game_save(run.simulation->state);
        const std::vector<sim::HookEvent> pending = run.hooks->queue();
        return reload(run, records, pending);
    }

    // Puts the run's state into a copy of av_template_. The rest of the image is thus the same for
    // each run, and a differing byte comes from the state. reset_av_template has to be called
    // first.
    std::vector<std::uint8_t> av_bytes(const sim::Simulation& simulation) const {
        save::AvImage image = av_template_;
        image.state = simulation.state;
        return save::encode_av(image, save::AvWriteMode::finish);
    }

    // Returns the first difference, or nullopt when the runs agree. What a mod author can read
    // most easily is compared first (outcome, storage, messages, cash); the encoded state comes
    // last as the catch-all, because it can only name a byte.
    std::optional<std::string> compare_runs(const SyntheticRun& first, const SyntheticRun& other) const {
        const sim::Simulation& a = *first.simulation;
        const sim::Simulation& b = *other.simulation;
        if (a.outcome != b.outcome)
            return fmt::format("the game outcome differs ({} vs {})", static_cast<int>(a.outcome),
                               static_cast<int>(b.outcome));
        const std::string storage_a = first.hooks->storage_of(report_.mod_id);
        const std::string storage_b = other.hooks->storage_of(report_.mod_id);
        if (storage_a != storage_b)
            return fmt::format("vlm.storage differs: {} vs {}", log::printable(storage_a, storage_compared),
                               log::printable(storage_b, storage_compared));
        if (first.messages != other.messages) {
            const auto last = [](const std::vector<std::string>& list) {
                return log::printable(list.empty() ? std::string() : list.back(), message_shown);
            };
            return fmt::format("the messages differ ({} vs {} so far; last: \"{}\" vs \"{}\")", first.messages.size(),
                               other.messages.size(), last(first.messages), last(other.messages));
        }
        if (a.state.cash != b.state.cash)
            return fmt::format("cash differs: {} vs {} (units of 10 DM)", a.state.cash, b.state.cash);
        const auto bytes_a = av_bytes(a);
        const auto bytes_b = av_bytes(b);
        // The offset is printed with four hex digits and the values with two: a difference at byte
        // 300 between 5 and 6 reads "AV.DAT byte 0x012c: 0x05 vs 0x06".
        for (std::size_t k = 0; k < bytes_a.size() && k < bytes_b.size(); ++k)
            if (bytes_a[k] != bytes_b[k])
                return fmt::format("the game state differs (AV.DAT byte {:#06x}: {:#04x} vs {:#04x})", k, bytes_a[k],
                                   bytes_b[k]);
        return std::nullopt;
    }

    void reset_av_template() { av_template_ = save::decode_av(std::vector<std::uint8_t>(save::av_size, 0)); }

    /// The script's errors in a run, or nothing when it raised none and was not suspended.
    std::optional<std::string> script_errors(const scripting::LuaModHooks& hooks, std::string_view text,
                                             std::string_view after_count) const {
        // A sandbox that is suspended counts as failed even with an error count of 0. With the
        // texts of the determinism run, two errors read "the sim script raised 2 error(s) during
        // the run".
        const scripting::Sandbox* sandbox = hooks.find_sandbox(report_.mod_id);
        if (!sandbox || (sandbox->error_count() == 0 && !sandbox->suspended())) return std::nullopt;
        return fmt::format("{} {} error(s){}{}", text, sandbox->error_count(), after_count,
                           sandbox->suspended() ? "; suspended: " + log::printable(sandbox->suspension_reason(), 1024)
                                                : std::string());
    }

    std::string log_hint() const {
        return fmt::format("the log (module mods.{}) has every error with its traceback", report_.mod_id);
    }

    // Plays three games tick by tick: the first is the reference, the second repeats it, and the
    // third is saved and loaded once on the way. The first difference is reported and ends the
    // check.
    void check_determinism() {
        const std::string& script = sim_script();
        if (options_.days == 0) {
            report_.info.push_back("determinism: skipped (--days 0)");
            return;
        }
        reset_av_template();
        std::unique_ptr<SyntheticRun> runs[3] = {start_run(), start_run(), start_run()};
        if (!runs[0] || !runs[1] || !runs[2]) {
            add(CheckSeverity::error, "determinism", script,
                "the sim script loaded once but not again: its main script does not run the same way twice");
            return;
        }
        // Half of the days, but at least 1: 120 days give day 60, while 1 day gives 1 / 2 = 0,
        // which is raised to 1.
        const std::uint32_t save_day = std::max<std::uint32_t>(options_.days / 2, 1);
        std::uint32_t elapsed = 0;
        bool reloaded = false;
        std::string save_time;
        while (runs[0]->simulation->outcome == sim::Outcome::running) {
            const bool day_changed = tick(*runs[0], true);
            tick(*runs[1], true);
            tick(*runs[2], true);
            // Comes before the comparison, so that a change made by the callback is seen in the
            // same tick when that tick is compared.
            if (options_.after_tick)
                for (std::size_t i = 0; i < std::size(runs); ++i)
                    options_.after_tick(i, *runs[i]->hooks);
            if (day_changed) {
                ++elapsed;
                if (options_.on_day) options_.on_day(elapsed, options_.days);
            }
            const sim::GameState& state = runs[0]->simulation->state;
            // The runs are compared only on ticks where sub_tick is 0, not on each tick; the save
            // and load also wait for such a tick.
            if (state.sub_tick == 0) {
                // The plain repeat is tested before the saved run. A script that differs by itself
                // would often make the third run differ too, and the hint about saving would then
                // point to the wrong cause.
                if (const auto difference = compare_runs(*runs[0], *runs[1])) {
                    add(CheckSeverity::error, "determinism", script,
                        fmt::format("{} differs from the first run at {}: {}", "the second run", time_text(state),
                                    *difference),
                        {},
                        "the script depends on something outside the game: addresses (tostring of a table), pairs() "
                        "over tables used as keys, ...");
                    return;
                }
                if (const auto difference = compare_runs(*runs[0], *runs[2])) {
                    add(CheckSeverity::error, "determinism", script,
                        fmt::format("{} differs from the first run at {}: {}",
                                    "the run saved and loaded at " + save_time, time_text(state), *difference),
                        {},
                        "the script keeps game state outside vlm.storage (locals, globals, upvalues), changes "
                        "vlm.storage in game.save or depends on the order pairs() visits vlm.storage; see "
                        "docs/modding/scripting.md");
                    return;
                }
                // `reloaded` keeps this to one save, and the comparison above has just shown the
                // runs to be equal, so a difference found later arose after the load. With 120
                // days it happens on the first compared tick with hour 12 once 60 days have
                // passed.
                if (!reloaded && elapsed == save_day && state.hour == save_hour) {
                    save_time = time_text(state);
                    if (!save_and_reload(*runs[2])) {
                        add(CheckSeverity::error, "determinism", script,
                            "the sim script cannot start again after the save/load at " + save_time);
                        return;
                    }
                    reloaded = true;
                }
            }
            if (elapsed >= options_.days) break;
        }
        // Errors, refused batches and dropped events are read from the first run alone, which was
        // never reloaded, so its counters cover the whole time.
        if (const auto errors = script_errors(*runs[0]->hooks, "the sim script raised", " during the run"))
            add(CheckSeverity::error, "determinism", script, *errors, {}, log_hint());
        if (runs[0]->hooks->refused_batches > 0)
            add(CheckSeverity::warning, "determinism", script,
                fmt::format("{} effect transaction(s) refused during the run (invalid effects; see the log)",
                            runs[0]->hooks->refused_batches));
        if (const sim::ModHooks& hooks = *runs[0]->hooks; hooks.dropped_flushes > 0)
            add(CheckSeverity::warning, "determinism", script,
                fmt::format("mod '{}': mod event '{}' and later emits dropped in {} flush(es) of more than {} events "
                            "(see the log)",
                            report_.mod_id, log::printable(hooks.first_dropped_event, where_message_bytes),
                            hooks.dropped_flushes, sim::hooks::max_flush_events));
        // Reached whenever no difference was found, also after the findings just above: a script
        // can raise errors and still behave the same in each run. save_time is empty when the game
        // ended before the save, and "-" is printed for it.
        report_.info.push_back(fmt::format(
            "determinism: {} day(s) to {} on a synthetic economy, twice and with a save/load at {}: identical ({} "
            "message(s), cash {} units, storage {})",
            elapsed, time_text(runs[0]->simulation->state), save_time.empty() ? "-" : save_time,
            runs[0]->messages.size(), runs[0]->simulation->state.cash,
            log::printable(runs[0]->hooks->storage_of(report_.mod_id), storage_shown)));
    }

    // Plays a few days, saves, and loads that save as if another version of the mod had written
    // it. It tests the script's handling of the version with data that this version made, not with
    // a real old save.
    void check_migration() {
        if (options_.migrate_from.empty()) return;
        const std::string& script = sim_script();
        reset_av_template();
        std::unique_ptr<SyntheticRun> run = start_run();
        if (!run) {
            add(CheckSeverity::error, "migrate", script, "the sim script cannot start for the migration run");
            return;
        }
        advance_days(*run, migration_days);
        std::vector<scripting::ModRecord> records = run->hooks->game_save(run->simulation->state);
        // Has to be read before reload, which replaces the hooks and their storage.
        const std::string before = run->hooks->storage_of(report_.mod_id);
        // The version in the records is all that is changed; their data stays as game_save gave
        // it. The waiting events are not carried over here, unlike in save_and_reload.
        for (auto& record : records)
            record.version = options_.migrate_from;
        if (!reload(*run, records, {})) {
            add(CheckSeverity::error, "migrate", script, "the sim script cannot start again for the migration");
            return;
        }
        const std::string after = run->hooks->storage_of(report_.mod_id);
        // More days are played after the load, so that errors show which only appear once the
        // script works with the migrated storage.
        advance_days(*run, migration_days);
        // The reload made a new runtime, so the count covers the load and the days after it, not
        // the days before the save.
        if (const auto errors = script_errors(*run->hooks, "game.migrate or the days after it raised", "")) {
            add(CheckSeverity::error, "migrate", script, *errors, {}, log_hint());
            return;
        }
        report_.info.push_back(
            fmt::format("migrate: save of version '{}' loaded as {} after {} day(s): storage {} -> {}{}",
                        log::printable(options_.migrate_from, 64), report_.version, migration_days,
                        log::printable(before, storage_shown), log::printable(after, storage_shown),
                        before == after ? " (unchanged: no game.migrate, or it changed nothing)" : ""));
    }

    std::filesystem::path path_;
    CheckOptions options_;
    CheckReport report_;
    // Stays in place for the checker's lifetime: the resolver, the rule patch and the script
    // lookups are given pointers to it.
    mods::Package package_;
    content::Vfs vfs_;
    mods::ModTexts english_;
    mods::ModTexts german_;
    // Empty for a mod without rule files.
    std::optional<sim::RuleSet> patched_;
    sim::RuleSet vanilla_;
    // Default options, with the params of patched_ once check_rules has applied rule files.
    sim::RuleOptions options_rules_;
    // The image that av_bytes fills with a run's state; set by reset_av_template at the start of
    // each synthetic check.
    save::AvImage av_template_;
};

} // namespace

// Pads the severity to 8 columns and the section to 13, so "warning" is followed by one space and
// "rules" by eight. The colon is left out when there is no place to name.
std::string CheckFinding::format() const {
    std::string text = fmt::format("{:<8}{:<13}{}{}{}", severity_name(severity), section, log::printable(where, 1024),
                                   where.empty() ? "" : ": ", log::printable(message, 4096));
    if (!code.empty()) fmt::format_to(std::back_inserter(text), " [{}]", code);
    std::string_view rest = detail;
    // One indented line for each line of the detail. A line end at the very end adds no empty
    // line: "a\nb\n" gives two lines, because the rest is empty after "b". An empty line in the
    // middle is kept.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        text += '\n';
        text.append(detail_indent, ' ');
        text += log::printable(rest.substr(0, end), 4096);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return text;
}

std::size_t CheckReport::count(CheckSeverity severity) const {
    return static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(), [severity](const CheckFinding& f) { return f.severity == severity; }));
}

CheckReport check_mod(const std::filesystem::path& path, const CheckOptions& options) {
    // A new checker for each call, because run() can give its report away only once.
    return ModChecker(path, options).run();
}

} // namespace vlm::cli
