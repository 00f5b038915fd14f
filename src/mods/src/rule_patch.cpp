/*
 * Applies the rule files of mods to the game's rule set, a whole file or nothing. patch_rules
 * walks the mods in the order given and passes each file's text to one shared RulePatcher. That
 * patcher checks the JSON key by key, tries the values on a copy of the rules and only then
 * replaces the real ones. Each file therefore builds on the files applied before it, and a later
 * file overrides an earlier one. The patcher also remembers who last set each key, to report
 * conflicts, and its report is taken once at the end.
 */
#include <vlm/mods/rule_patch.hpp>

#include <optional>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/mods/json.hpp>
#include <vlm/sim/rule_catalogue.hpp>

namespace vlm::mods {
namespace {

/// A member name as one JSON Pointer token, made printable.
std::string pointer_token(std::string_view name) {
    return log::printable(json::pointer_token(name), 128);
}

// A value that passed the per-key checks, held back until the whole file is known to be good. The
// path is kept because the rule set can still refuse the value later.
struct Pending {
    const sim::RuleParamInfo* row;
    std::int64_t value;
    std::string path;
};

} // namespace

std::string RulePatchProblem::text() const {
    // With a path this gives "mod a 1.0.0: r.json /set/k: message"; a problem of the file as a
    // whole has an empty path, and the space before it goes too.
    return fmt::format("mod {}: {}{}: {}", mod, file, path.empty() ? "" : " " + path, message);
}

std::string RuleConflict::text() const {
    return fmt::format("rule key {} is set by mod {} ({}) to {} and by mod {} ({}) to {}; the later one wins", key,
                       earlier_mod, earlier_file, earlier_value, later_mod, later_file, later_value);
}

// However many problems a file has, it adds one entry to rejected_files. Each problem is logged
// before it is moved into the report, since the move would empty its text.
void RulePatcher::refuse(std::string_view mod, std::string_view file, std::vector<RulePatchProblem> problems) {
    for (auto& problem : problems) {
        VLM_LOG("mods", warn, "rule patch rejected: {}", log::printable(problem.text(), 1024));
        report_.rejections.push_back(std::move(problem));
    }
    report_.rejected_files.push_back(fmt::format("{}: {}", mod, file));
}

void RulePatcher::reject(std::string_view mod, std::string_view file, std::string message) {
    refuse(mod, file, {{std::string(mod), std::string(file), {}, std::move(message)}});
}

bool RulePatcher::apply_file(std::string_view mod, std::string_view file, std::string_view text) {
    std::vector<RulePatchProblem> problems;
    std::size_t dropped = 0;
    // Checking goes on after a problem so that one run reports as many as possible; beyond the
    // limit they are only counted.
    const auto problem = [&](std::string path, std::string message) {
        if (problems.size() < max_rule_problems)
            problems.push_back({std::string(mod), std::string(file), std::move(path), std::move(message)});
        else
            ++dropped;
    };
    std::vector<Pending> pending;

    std::optional<json::ParseResult> parsed;
    // The size is checked first, so text over the limit never reaches the parser.
    if (text.size() > max_rules_file_bytes) {
        problem({}, fmt::format("{} bytes, more than the limit of {}", text.size(), max_rules_file_bytes));
    } else if (parsed = json::parse(text); !parsed->value) {
        problem({}, fmt::format("not valid JSON ({})", parsed->error));
    } else if (const json::Value& root = *parsed->value; root.kind != json::Kind::object) {
        problem({}, "must be a JSON object {\"set\": {...}}");
    } else {
        // An unknown member does not end the checks, but it is enough to refuse the file.
        for (const auto& [name, value] : root.members)
            if (name != "set") problem("/" + pointer_token(name), "is an unknown property (only \"set\" is allowed)");
        const json::Value* set = root.find("set");
        if (set == nullptr) {
            problem({}, "has no \"set\" object");
        } else if (set->kind != json::Kind::object) {
            problem("/set", "must be an object of rule key: integer");
        } else {
            for (const auto& [key, value] : set->members) {
                std::string path = "/set/" + pointer_token(key);
                const sim::RuleParamInfo* row = sim::find_param_spec(key);
                if (row == nullptr) {
                    problem(std::move(path), fmt::format("unknown rule key '{}' (value {})", log::printable(key, 128),
                                                         json::brief(value, 80)));
                    continue;
                }
                if (!json::is_integer(value)) {
                    problem(std::move(path), fmt::format("{} must be an integer, not {}", key, json::brief(value, 80)));
                    continue;
                }
                const std::int64_t number = json::as_int(value);
                // Both ends are allowed: with a range of 0..10, 10 passes and 11 is refused.
                if (number < row->min || number > row->max) {
                    problem(std::move(path), fmt::format("{} = {} is outside {}..{} ({})", key, number, row->min,
                                                         row->max, sim::rule_param_type_text(row->type)));
                    continue;
                }
                // Only keys of the builtin table can be set without a loaded EXE.
                if (row->table != sim::RuleParamTable::builtin && !rules_.exe_loaded) {
                    problem(std::move(path), fmt::format("{} = {} cannot be applied: the key is a field of the game's "
                                                         "EXE, which is not loaded here",
                                                         key, number));
                    continue;
                }
                pending.push_back({row, number, std::move(path)});
            }
        }
    }
    // Added directly, because going through the full list's limit would only raise the count
    // again. With 3 problems too many, the list ends in "and 3 more problems".
    if (dropped > 0)
        problems.push_back({std::string(mod), std::string(file), {}, fmt::format("and {} more problems", dropped)});
    if (!problems.empty()) {
        refuse(mod, file, std::move(problems));
        return false;
    }

    // Whatever the rule set still refuses refuses the whole file, so that a mod never takes effect
    // half-way: every value goes through a scratch copy before any reaches the real rule set.
    sim::RuleSet scratch = rules_;
    for (const auto& [row, value, path] : pending) {
        std::string error;
        if (!scratch.set(row->key, value, &error)) problem(path, std::move(error));
    }
    if (!problems.empty()) {
        refuse(mod, file, std::move(problems));
        return false;
    }
    // The commit point: nothing below can refuse the file any more.
    rules_ = std::move(scratch);
    for (const auto& [row, value, path] : pending) {
        // An existing entry is left as it is, so the earlier setter can still be read below.
        const auto [it, first] = setters_.try_emplace(row->key);
        Setter& setter = it->second;
        // Setting the same value again is no conflict, yet the later mod becomes the setter. If A
        // sets 5, B sets 5 and C sets 7, the conflict names B and C.
        if (!first && setter.value != value) {
            RuleConflict conflict{row->key,         setter.mod,        setter.file, setter.value,
                                  std::string(mod), std::string(file), value};
            VLM_LOG("mods", warn, "rule patch conflict: {}", conflict.text());
            report_.conflicts.push_back(std::move(conflict));
        }
        setter = {std::string(mod), std::string(file), value};
        // Counts settings, not distinct keys: a key set by two files counts twice.
        ++report_.keys_set;
    }
    ++report_.files_applied;
    VLM_LOG("mods", info, "rule patch applied: mod {} {} ({} keys)", mod, file, pending.size());
    return true;
}

RulePatchReport patch_rules(sim::RuleSet& rules, std::span<const ResolvedMod> mods, const PackageLimits& limits) {
    RulePatcher patcher(rules);
    std::vector<std::uint8_t> bytes;
    for (const auto& entry : mods) {
        if (entry.package == nullptr || !entry.package->manifest) continue;
        const ModManifest& manifest = *entry.package->manifest;
        const std::string label = fmt::format("{} {}", manifest.id, manifest.version.to_string());
        for (const auto& file : manifest.contents.rules) {
            if (const auto error = read_package_file(*entry.package, file, bytes, limits)) {
                patcher.reject(label, file, "cannot be read: " + *error);
                continue;
            }
            // The view points into the buffer that the next file reuses, so the patcher must copy
            // whatever text it keeps. The result can be ignored because the report records it.
            patcher.apply_file(label, file,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
    return patcher.take_report();
}

} // namespace vlm::mods
