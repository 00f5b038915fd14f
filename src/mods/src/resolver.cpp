#include <vlm/mods/resolver.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::mods {
namespace {

// clang-format off
//                                                    name, by ExclusionReason value
constexpr std::array<std::string_view, 11> reason_names = {
    "disabled",
    "not installed",
    "incompatible game version",
    "incompatible Lua API",
    "wrong edition",
    "missing dependency",
    "dependency disabled",
    "dependency version",
    "dependency not loaded",
    "conflict",
    "cycle",
};
// clang-format on
static_assert(reason_names.size() == static_cast<std::size_t>(ExclusionReason::cycle) + 1,
              "one name per ExclusionReason, in value order");

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

struct Problem {
    ExclusionReason reason;
    std::string detail;
};

/// One call of `resolve`: the packages by id, the user's order, and the mods still in the running.
class Resolver {
public:
    Resolver(std::span<const Package* const> packages, const ResolveRequest& request) : request_(request) {
        for (const Package* package : packages)
            if (package != nullptr && package->manifest) packages_.try_emplace(package->manifest->id, package);
        if (request.enabled) {
            for (const auto& id : *request.enabled)
                enabled_.try_emplace(id, enabled_.size());
        } else {
            for (const auto& entry : packages_)
                enabled_.try_emplace(entry.first, enabled_.size());
        }
    }

    Resolution run() {
        for (const auto& entry : packages_)
            if (!enabled_.contains(entry.first))
                exclude(entry.first, ExclusionReason::disabled, "installed, but not enabled");
        std::vector<std::string> enabled_ids;
        for (const auto& entry : enabled_)
            enabled_ids.push_back(entry.first);
        for (const auto& id : enabled_ids) {
            if (packages_.contains(id))
                active_.insert(id);
            else
                exclude(id, ExclusionReason::not_installed,
                        "enabled, but no usable package with this id is in the mods folder");
        }
        check_requirements();
        check_dependencies();
        check_conflicts();
        check_dependencies();
        order_mods();
        return result();
    }

private:
    const ResolveRequest& request_;
    std::map<std::string, const Package*, std::less<>> packages_;
    std::map<std::string, std::size_t, std::less<>> enabled_;
    std::set<std::string, std::less<>> active_;
    std::map<std::string, Exclusion, std::less<>> exclusions_;
    std::vector<std::string> order_;

    const Package* package_of(std::string_view id) const {
        const auto it = packages_.find(id);
        return it == packages_.end() ? nullptr : it->second;
    }

    std::string label(std::string_view id) const {
        const Package* package = package_of(id);
        return package ? package->label() : fmt::format("'{}'", id);
    }

    void exclude(const std::string& id, ExclusionReason reason, std::string detail) {
        Exclusion exclusion{id, {}, {}, reason, std::move(detail)};
        if (const Package* package = package_of(id)) {
            exclusion.version = package->manifest->version.to_string();
            exclusion.path = package->path;
        }
        if (reason == ExclusionReason::disabled)
            VLM_LOG("mods", debug, "mod {} not loaded: {}", label(id), exclusion.to_string());
        else
            VLM_LOG("mods", warn, "mod {} not loaded: {}", label(id), exclusion.to_string());
        active_.erase(id);
        exclusions_.insert_or_assign(id, std::move(exclusion));
    }

    void check_requirements() {
        const std::vector<std::string> ids(active_.begin(), active_.end());
        for (const auto& id : ids) {
            const ModManifest& m = *package_of(id)->manifest;
            if (!m.game.accepts(request_.game)) {
                exclude(id, ExclusionReason::incompatible_game,
                        fmt::format("needs Velmora {}, this is {}", m.game.text, request_.game.to_string()));
                continue;
            }
            if (m.api && (m.api->major != request_.api.major || m.api->revision > request_.api.revision)) {
                exclude(id, ExclusionReason::incompatible_api,
                        fmt::format("needs Lua API {}.{}, this Velmora provides {}.{}", m.api->major, m.api->revision,
                                    request_.api.major, request_.api.revision));
                continue;
            }
            if (!request_.edition.empty() &&
                std::none_of(m.editions.begin(), m.editions.end(),
                             [&](const std::string& e) { return e == "any" || e == request_.edition; }))
                exclude(id, ExclusionReason::wrong_edition,
                        fmt::format("made for edition(s) {}, the installed edition is {}", join(m.editions, ", "),
                                    request_.edition));
        }
    }

    std::optional<Problem> check_dependency(const Dependency& d) const {
        const Package* p = package_of(d.id);
        const std::string needs = fmt::format("needs '{}' {}", d.id, d.range.text);
        const bool active = active_.contains(d.id);
        if (p != nullptr && !d.range.accepts(p->manifest->version)) {
            if (!d.optional || active)
                return Problem{ExclusionReason::dependency_version,
                               fmt::format("{}{}, but {} is installed", needs, d.optional ? " (optional)" : "",
                                           p->manifest->version.to_string())};
            return std::nullopt;
        }
        if (active || d.optional) return std::nullopt;
        if (p == nullptr)
            return Problem{ExclusionReason::missing_dependency, fmt::format("{}, which is not installed", needs)};
        const Exclusion& excluded = exclusions_.at(d.id);
        if (excluded.reason == ExclusionReason::disabled)
            return Problem{ExclusionReason::dependency_disabled,
                           fmt::format("{}, which is installed but not enabled", needs)};
        return Problem{ExclusionReason::dependency_not_loaded,
                       fmt::format("{}, which is not loaded ({})", needs, excluded.to_string())};
    }

    void check_dependencies() {
        for (bool changed = true; changed;) {
            changed = false;
            const std::vector<std::string> ids(active_.begin(), active_.end());
            for (const auto& id : ids) {
                for (const auto& dependency : package_of(id)->manifest->dependencies) {
                    if (auto problem = check_dependency(dependency)) {
                        exclude(id, problem->reason, std::move(problem->detail));
                        changed = true;
                        break;
                    }
                }
            }
        }
    }

    void check_conflicts() {
        std::vector<std::pair<std::string, std::string>> noted;
        for (const auto& id : active_) {
            for (const auto& conflict : package_of(id)->manifest->conflicts) {
                if (!active_.contains(conflict.id)) continue;
                const Version& other = package_of(conflict.id)->manifest->version;
                if (!conflict.range.accepts(other)) continue;
                noted.emplace_back(id, fmt::format("declares a conflict with '{}' {} (conflict range {})", conflict.id,
                                                   other.to_string(), conflict.range.text));
                break;
            }
        }
        for (auto& [id, detail] : noted)
            exclude(id, ExclusionReason::conflict, std::move(detail));
    }

    using Edges = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

    Edges build_edges() const {
        Edges edges;
        for (const auto& id : active_)
            edges[id];
        for (const auto& id : active_) {
            const ModManifest& m = *package_of(id)->manifest;
            for (const auto& dependency : m.dependencies)
                if (active_.contains(dependency.id)) edges[dependency.id].insert(id);
            for (const auto& before : m.load_after)
                if (active_.contains(before)) edges[before].insert(id);
            for (const auto& after : m.load_before)
                if (active_.contains(after)) edges[id].insert(after);
        }
        return edges;
    }

    /// The shortest cycle through `start` among the stuck ids, from `start` back to it; empty when
    /// there is none.
    static std::vector<std::string> find_cycle(const std::string& start, const Edges& edges,
                                               const std::map<std::string, std::size_t, std::less<>>& stuck) {
        std::deque<std::string> queue{start};
        std::map<std::string, std::string, std::less<>> from;
        while (!queue.empty()) {
            const std::string current = queue.front();
            queue.pop_front();
            for (const auto& next : edges.at(current)) {
                if (!stuck.contains(next)) continue;
                if (next == start) {
                    std::vector<std::string> cycle{start};
                    for (std::string at = current; at != start; at = from.at(at))
                        cycle.push_back(at);
                    std::reverse(cycle.begin() + 1, cycle.end());
                    cycle.push_back(start);
                    return cycle;
                }
                if (from.try_emplace(next, current).second) queue.push_back(next);
            }
        }
        return {};
    }

    void order_mods() {
        for (;;) {
            order_.clear();
            const Edges edges = build_edges();
            std::map<std::string, std::size_t, std::less<>> in_degree;
            for (const auto& [id, successors] : edges) {
                in_degree.try_emplace(id, 0);
                for (const auto& next : successors)
                    ++in_degree[next];
            }
            std::set<std::pair<std::size_t, std::string>> ready;
            for (const auto& [id, degree] : in_degree)
                if (degree == 0) ready.emplace(enabled_.at(id), id);
            while (!ready.empty()) {
                const std::string id = ready.begin()->second;
                ready.erase(ready.begin());
                order_.push_back(id);
                for (const auto& next : edges.at(id))
                    if (--in_degree[next] == 0) ready.emplace(enabled_.at(next), next);
            }
            if (order_.size() == active_.size()) return;

            std::map<std::string, std::size_t, std::less<>> stuck;
            for (const auto& [id, degree] : in_degree)
                if (degree > 0) stuck.emplace(id, degree);
            std::vector<std::pair<std::string, std::vector<std::string>>> cycles;
            for (const auto& entry : stuck)
                if (auto cycle = find_cycle(entry.first, edges, stuck); !cycle.empty())
                    cycles.emplace_back(entry.first, std::move(cycle));
            for (const auto& [id, cycle] : cycles)
                exclude(id, ExclusionReason::cycle,
                        fmt::format("load-order cycle {} (each must load before the next: dependencies, load_after, "
                                    "load_before)",
                                    join(cycle, " -> ")));
            check_dependencies();
        }
    }

    Resolution result() const {
        Resolution out;
        for (const auto& id : order_) {
            const Package* package = package_of(id);
            ResolvedMod mod{package, id, {}};
            for (const auto& dependency : package->manifest->dependencies)
                if (dependency.optional && !active_.contains(dependency.id)) {
                    mod.missing_optional.push_back(dependency.id);
                    VLM_LOG("mods", info, "mod {}: optional dependency '{}' is not loaded", package->label(),
                            dependency.id);
                }
            out.loaded.push_back(std::move(mod));
        }
        for (const auto& entry : exclusions_)
            out.excluded.push_back(entry.second);
        VLM_LOG("mods", info, "mod load order: [{}]; {} excluded", join(out.load_order(), ", "), out.excluded.size());
        return out;
    }
};

} // namespace

std::string_view exclusion_reason_name(ExclusionReason reason) {
    const auto index = static_cast<std::size_t>(reason);
    return index < reason_names.size() ? reason_names[index] : "?";
}

std::string Exclusion::to_string() const {
    return fmt::format("{}: {}", exclusion_reason_name(reason), detail);
}

const Exclusion* Resolution::find_excluded(std::string_view id) const {
    const auto it = std::find_if(excluded.begin(), excluded.end(), [&](const Exclusion& e) { return e.id == id; });
    return it == excluded.end() ? nullptr : &*it;
}

std::vector<std::string> Resolution::load_order() const {
    std::vector<std::string> ids;
    ids.reserve(loaded.size());
    for (const auto& mod : loaded)
        ids.push_back(mod.id);
    return ids;
}

Resolution resolve(std::span<const Package* const> packages, const ResolveRequest& request) {
    VLM_LOG_SCOPE("resolve_mods", "available={} game={} edition={}", packages.size(), request.game.to_string(),
                  request.edition);
    return Resolver(packages, request).run();
}

} // namespace vlm::mods
