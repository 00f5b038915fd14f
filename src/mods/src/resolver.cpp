/*
 * Works out which mods load, in what order, and why the others do not. resolve builds a Resolver
 * for a single run, which starts with the enabled mods active and then only takes mods away: first
 * for game, API or edition, then for dependencies, conflicts and load-order cycles. The steps
 * share the active flags and the map of exclusions, and each mod taken out gets an entry there
 * that later messages quote. Because a removal can break the mods that depend on it, the
 * dependency check runs again after each step that excludes mods. What remains is sorted
 * topologically, with the position in the enabled list deciding between mods that are free to
 * load.
 */
#include <vlm/mods/resolver.hpp>

#include <algorithm>
#include <array>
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

// The separator is left out while the output is still empty, so empty items at the front leave no
// trace.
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

/// One call of `resolve`. Mods are numbered in ascending id order, so that every ordered walk
/// over the numbers is the walk over the ids that the rules describe, without string look-ups.
class Resolver {
public:
    Resolver(std::span<const Package* const> packages, const ResolveRequest& request) : request_(request) {
        std::map<std::string_view, const Package*> by_id;
        // Null packages and those without a manifest are skipped. When two packages share an id,
        // the first in the span wins, because try_emplace leaves an existing entry alone.
        for (const Package* package : packages)
            if (package != nullptr && package->manifest) by_id.try_emplace(package->manifest->id, package);
        for (const auto& [id, package] : by_id) {
            ids_.emplace_back(id);
            packages_.push_back(package);
        }
        const std::size_t n = ids_.size();
        if (request.enabled) {
            // The position is the number of distinct ids seen so far, so a repeated id keeps its
            // first place and leaves no gap: b, a, b, c gives b 0, a 1, c 2.
            for (const auto& id : *request.enabled)
                enabled_.try_emplace(id, enabled_.size());
        } else {
            // Without an enabled list every installed mod is enabled, with positions in ascending
            // id order.
            for (const auto& id : ids_)
                enabled_.try_emplace(id, enabled_.size());
        }
        position_.assign(n, 0);
        active_.assign(n, false);
        relations_.resize(n);
        // index_of searches ids_, so the relations can be filled only once that list is complete.
        // Dependencies and conflicts keep a target of -1 for a mod that is not installed;
        // load_after and load_before entries for such mods are dropped, as they have nothing to
        // order.
        for (std::size_t i = 0; i < n; ++i) {
            const ModManifest& m = manifest(i);
            Relations& r = relations_[i];
            for (const auto& d : m.dependencies)
                r.dependencies.push_back({index_of(d.id), &d});
            for (const auto& c : m.conflicts)
                r.conflicts.push_back({index_of(c.id), &c});
            for (const auto& id : m.load_after)
                if (const int j = index_of(id); j >= 0) r.after.push_back(j);
            for (const auto& id : m.load_before)
                if (const int j = index_of(id); j >= 0) r.before.push_back(j);
        }
    }

    // The order of steps matters. The first two loops establish that an installed mod is either
    // active or has an entry in exclusions_, which check_dependency relies on. Dependencies are
    // settled before conflicts so that a mod which cannot load anyway does not push out one that
    // conflicts with it, and again afterwards because conflicts may have removed something needed.
    Resolution run() {
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (!enabled_.contains(ids_[i]))
                exclude(static_cast<int>(i), ExclusionReason::disabled, "installed, but not enabled");
        for (const auto& [id, position] : enabled_) {
            const int i = index_of(id);
            if (i >= 0) {
                active_[static_cast<std::size_t>(i)] = true;
                position_[static_cast<std::size_t>(i)] = position;
            } else {
                // There is no package to take a version, path or label from, so those fields stay
                // empty and the id itself serves as the label.
                record({id,
                        {},
                        {},
                        ExclusionReason::not_installed,
                        "enabled, but no usable package with this id is in the mods folder"},
                       fmt::format("'{}'", log::printable(id)));
            }
        }
        check_requirements();
        check_dependencies();
        check_conflicts();
        check_dependencies();
        order_mods();
        return result();
    }

private:
    // The pointers in these references lead into the manifests of the caller's packages, which
    // must therefore outlive the Resolver.
    struct DependencyRef {
        int target; ///< the installed mod it names, or -1
        const Dependency* dependency;
    };
    struct ConflictRef {
        int target;
        const Conflict* conflict;
    };
    struct Relations {
        std::vector<DependencyRef> dependencies;
        std::vector<ConflictRef> conflicts;
        std::vector<int> after, before; ///< installed mods only
    };

    const ResolveRequest& request_;
    std::vector<std::string> ids_; ///< ascending
    std::vector<const Package*> packages_;
    // Maps an id to its place in the load preference; it may hold ids that are not installed,
    // unlike the vectors, which are indexed by mod number.
    std::map<std::string, std::size_t, std::less<>> enabled_;
    std::vector<std::size_t> position_;
    std::vector<bool> active_;
    std::vector<Relations> relations_;
    std::map<std::string, Exclusion, std::less<>> exclusions_;
    std::vector<int> order_;

    // Binary search, valid because ids_ is ascending. Returns -1 for an unknown id, which
    // is_active accepts and reports as inactive.
    int index_of(std::string_view id) const {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id,
                                         [](const std::string& a, std::string_view b) { return a < b; });
        return it != ids_.end() && *it == id ? static_cast<int>(it - ids_.begin()) : -1;
    }
    const ModManifest& manifest(std::size_t i) const { return *packages_[i]->manifest; }
    bool is_active(int i) const { return i >= 0 && active_[static_cast<std::size_t>(i)]; }

    void record(Exclusion exclusion, const std::string& label) {
        if (exclusion.reason == ExclusionReason::disabled)
            VLM_LOG("mods", debug, "mod {} not loaded: {}", label, log::printable(exclusion.to_string(), 1024));
        else
            VLM_LOG("mods", warn, "mod {} not loaded: {}", label, log::printable(exclusion.to_string(), 1024));
        // The key needs its own copy, since the exclusion that holds the id is moved into the map
        // by the same call that uses the key.
        std::string id = exclusion.id;
        exclusions_.insert_or_assign(std::move(id), std::move(exclusion));
    }

    // Does not look at the mods that depend on this one; check_dependencies has to run afterwards
    // to catch them.
    void exclude(int i, ExclusionReason reason, std::string detail) {
        const auto at = static_cast<std::size_t>(i);
        const Package& package = *packages_[at];
        active_[at] = false;
        record({ids_[at], package.manifest->version.to_string(), package.path, reason, std::move(detail)},
               package.label());
    }

    // Stops at the first failed test for each mod, so a mod that fits neither the game nor the API
    // is reported for the game alone.
    void check_requirements() {
        for (std::size_t at = 0; at < ids_.size(); ++at) {
            if (!active_[at]) continue;
            const int i = static_cast<int>(at);
            const ModManifest& m = manifest(at);
            if (!m.game.accepts(request_.game)) {
                exclude(i, ExclusionReason::incompatible_game,
                        fmt::format("needs Velmora {}, this is {}", m.game.text, request_.game.to_string()));
                continue;
            }
            // The major number must match exactly, and the provided revision may be newer. A mod
            // that needs 1.3 is refused by 1.2 and by 2.0 but accepted by 1.4. A mod that states
            // no API skips the test.
            if (m.api && (m.api->major != request_.api.major || m.api->revision > request_.api.revision)) {
                exclude(i, ExclusionReason::incompatible_api,
                        fmt::format("needs Lua API {}.{}, this Velmora provides {}.{}", m.api->major, m.api->revision,
                                    request_.api.major, request_.api.revision));
                continue;
            }
            // An empty edition in the request turns this test off.
            if (!request_.edition.empty() &&
                std::none_of(m.editions.begin(), m.editions.end(),
                             [&](const std::string& e) { return e == "any" || e == request_.edition; }))
                exclude(i, ExclusionReason::wrong_edition,
                        fmt::format("made for edition(s) {}, the installed edition is {}", join(m.editions, ", "),
                                    request_.edition));
        }
    }

    // Returns nullopt when the dependency does not stand in the way of loading. The version is
    // tested before the active state, so an unsuitable version is named as the cause even if the
    // target is also excluded.
    std::optional<Problem> check_dependency(const DependencyRef& ref) const {
        const Dependency& d = *ref.dependency;
        const bool active = is_active(ref.target);
        if (ref.target >= 0) {
            const Version& installed = manifest(static_cast<std::size_t>(ref.target)).version;
            if (!d.range.accepts(installed)) {
                // An optional dependency of the wrong version is a problem only while that mod is
                // active, because the two would then load together. If it is inactive, it is
                // treated as absent.
                if (!d.optional || active)
                    return Problem{ExclusionReason::dependency_version,
                                   fmt::format("needs '{}' {}{}, but {} is installed", d.id, d.range.text,
                                               d.optional ? " (optional)" : "", installed.to_string())};
                return std::nullopt;
            }
        }
        if (active || d.optional) return std::nullopt;
        const std::string needs = fmt::format("needs '{}' {}", d.id, d.range.text);
        if (ref.target < 0)
            return Problem{ExclusionReason::missing_dependency, fmt::format("{}, which is not installed", needs)};
        // The lookup cannot miss: the target is installed but not active, so an exclusion was
        // recorded for it. Its text is quoted below, which makes the reason grow along a chain of
        // failed dependencies.
        const Exclusion& excluded = exclusions_.find(d.id)->second;
        if (excluded.reason == ExclusionReason::disabled)
            return Problem{ExclusionReason::dependency_disabled,
                           fmt::format("{}, which is installed but not enabled", needs)};
        return Problem{ExclusionReason::dependency_not_loaded,
                       fmt::format("{}, which is not loaded ({})", needs, excluded.to_string())};
    }

    // Repeats until a pass changes nothing, since an exclusion can break a mod already looked at.
    // If a needs b, b needs c and c is missing, the first pass drops b, the second drops a and the
    // third finds no change. It must end, because a pass that reports a change has removed an
    // active mod and none is ever activated again.
    void check_dependencies() {
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t at = 0; at < ids_.size(); ++at) {
                if (!active_[at]) continue;
                for (const auto& ref : relations_[at].dependencies) {
                    if (auto problem = check_dependency(ref)) {
                        exclude(static_cast<int>(at), problem->reason, std::move(problem->detail));
                        changed = true;
                        // One reason is enough, and the mod is inactive from here on, so its other
                        // dependencies need no look.
                        break;
                    }
                }
            }
        }
    }

    // Collects first and excludes afterwards, so that the result does not depend on id order. If a
    // and b each declare a conflict with the other, both go; excluding a at once would let b stay.
    // If only a declares it, only a goes.
    void check_conflicts() {
        std::vector<std::pair<int, std::string>> noted;
        for (std::size_t at = 0; at < ids_.size(); ++at) {
            if (!active_[at]) continue;
            for (const auto& [target, conflict] : relations_[at].conflicts) {
                if (!is_active(target)) continue;
                const Version& other = manifest(static_cast<std::size_t>(target)).version;
                if (!conflict->range.accepts(other)) continue;
                noted.emplace_back(static_cast<int>(at),
                                   fmt::format("declares a conflict with '{}' {} (conflict range {})", conflict->id,
                                               other.to_string(), conflict->range.text));
                break;
            }
        }
        for (auto& [i, detail] : noted)
            exclude(i, ExclusionReason::conflict, std::move(detail));
    }

    /// For each active mod, the active mods that must load after it: ascending, each once.
    std::vector<std::vector<int>> build_edges() const {
        std::vector<std::vector<int>> edges(ids_.size());
        for (std::size_t at = 0; at < ids_.size(); ++at) {
            if (!active_[at]) continue;
            const int i = static_cast<int>(at);
            const Relations& r = relations_[at];
            // Optional dependencies count here too: if the optional mod is active, it loads first.
            for (const auto& ref : r.dependencies)
                if (is_active(ref.target)) edges[static_cast<std::size_t>(ref.target)].push_back(i);
            for (const int j : r.after)
                if (is_active(j)) edges[static_cast<std::size_t>(j)].push_back(i);
            for (const int j : r.before)
                if (is_active(j)) edges[at].push_back(j);
        }
        for (auto& successors : edges) {
            // unique removes only neighbouring duplicates, so the sort has to come first.
            // Duplicates arise when, for example, a mod names the same one both as a dependency
            // and in load_after.
            std::sort(successors.begin(), successors.end());
            successors.erase(std::unique(successors.begin(), successors.end()), successors.end());
        }
        return edges;
    }

    /// The shortest cycle through `start` among the stuck mods, from `start` back to it; empty
    /// when there is none.
    static std::vector<int> find_cycle(int start, const std::vector<std::vector<int>>& edges,
                                       const std::vector<bool>& stuck, std::vector<int>& from) {
        // Breadth-first search, which is why the first way back to start is a shortest one. from
        // holds the predecessor of each mod reached and must be all -1 on entry; the caller reuses
        // it between calls.
        std::vector<int> queue{start};
        std::vector<int> touched;
        std::vector<int> cycle;
        for (std::size_t head = 0; head < queue.size() && cycle.empty(); ++head) {
            const int current = queue[head];
            for (const int next : edges[static_cast<std::size_t>(current)]) {
                if (!stuck[static_cast<std::size_t>(next)]) continue;
                if (next == start) {
                    // The predecessors are walked backwards and then reversed. For 0 -> 1 -> 2 ->
                    // 0 with start 0, this collects 2, 1, 0 and ends as 0, 1, 2, 0. A mod that
                    // must load before itself gives 0, 0.
                    for (int at = current; at != start; at = from[static_cast<std::size_t>(at)])
                        cycle.push_back(at);
                    cycle.push_back(start);
                    std::reverse(cycle.begin(), cycle.end());
                    cycle.push_back(start);
                    break;
                }
                if (from[static_cast<std::size_t>(next)] < 0) {
                    from[static_cast<std::size_t>(next)] = current;
                    touched.push_back(next);
                    queue.push_back(next);
                }
            }
        }
        // Resets only the entries that were set, which restores the all -1 state for the next
        // search without refilling the whole vector.
        for (const int t : touched)
            from[static_cast<std::size_t>(t)] = -1;
        return cycle;
    }

    // Each round sorts the active mods from scratch. If some cannot be placed, those on a cycle
    // are excluded and the next round starts with new edges. Unplaced mods imply at least one
    // cycle, so such a round removes at least one mod and the loop ends.
    void order_mods() {
        const std::size_t n = ids_.size();
        for (;;) {
            order_.clear();
            const auto edges = build_edges();
            std::vector<std::size_t> in_degree(n, 0);
            std::size_t active_count = 0;
            for (std::size_t at = 0; at < n; ++at) {
                if (!active_[at]) continue;
                ++active_count;
                for (const int next : edges[at])
                    ++in_degree[static_cast<std::size_t>(next)];
            }
            // Ordered by enabled position, so the earliest enabled mod that is free goes next.
            // With x, y, z enabled in that order and x needing z, y and z are ready at first, and
            // the result is y, z, x.
            std::set<std::pair<std::size_t, int>> ready;
            for (std::size_t at = 0; at < n; ++at)
                if (active_[at] && in_degree[at] == 0) ready.emplace(position_[at], static_cast<int>(at));
            while (!ready.empty()) {
                const int i = ready.begin()->second;
                ready.erase(ready.begin());
                order_.push_back(i);
                for (const int next : edges[static_cast<std::size_t>(i)]) {
                    const auto at = static_cast<std::size_t>(next);
                    if (--in_degree[at] == 0) ready.emplace(position_[at], next);
                }
            }
            if (order_.size() == active_count) return;

            // Mods still waiting for a predecessor are stuck, which includes those that merely
            // come after a cycle.
            std::vector<bool> stuck(n, false);
            for (std::size_t at = 0; at < n; ++at)
                stuck[at] = active_[at] && in_degree[at] > 0;
            std::vector<int> from(n, -1);
            std::vector<std::pair<int, std::string>> cycles;
            for (std::size_t at = 0; at < n; ++at) {
                if (!stuck[at]) continue;
                const auto cycle = find_cycle(static_cast<int>(at), edges, stuck, from);
                // This mod waits on a cycle without being part of one. It stays active and may
                // find its place in the next round.
                if (cycle.empty()) continue;
                std::vector<std::string> names;
                for (const int i : cycle)
                    names.push_back(ids_[static_cast<std::size_t>(i)]);
                cycles.emplace_back(static_cast<int>(at), join(names, " -> "));
            }
            for (const auto& [i, text] : cycles)
                exclude(i, ExclusionReason::cycle,
                        fmt::format("load-order cycle {} (each must load before the next: dependencies, load_after, "
                                    "load_before)",
                                    text));
            // Mods that require one of the excluded ones must go before the next sort; those tied
            // to it only by load_after or load_before can stay.
            check_dependencies();
        }
    }

    Resolution result() const {
        Resolution out;
        for (const int i : order_) {
            const auto at = static_cast<std::size_t>(i);
            ResolvedMod mod{packages_[at], ids_[at], {}};
            // Needs the final active flags, so it runs after order_mods. An optional dependency is
            // listed both when it is not installed and when it was excluded.
            for (const auto& ref : relations_[at].dependencies)
                if (ref.dependency->optional && !is_active(ref.target)) {
                    mod.missing_optional.push_back(ref.dependency->id);
                    VLM_LOG("mods", info, "mod {}: optional dependency '{}' is not loaded", packages_[at]->label(),
                            ref.dependency->id);
                }
            out.loaded.push_back(std::move(mod));
        }
        // The map is keyed by id, so the excluded mods come out in ascending id order, independent
        // of the step that removed them.
        for (const auto& entry : exclusions_)
            out.excluded.push_back(entry.second);
        VLM_LOG("mods", info, "mod load order: [{}]; {} excluded", join(out.load_order(), ", "), out.excluded.size());
        return out;
    }
};

} // namespace

// A value outside the table gives "?" instead of an out-of-range read.
std::string_view exclusion_reason_name(ExclusionReason reason) {
    const auto index = static_cast<std::size_t>(reason);
    return index < reason_names.size() ? reason_names[index] : "?";
}

std::string Exclusion::to_string() const {
    return fmt::format("{}: {}", exclusion_reason_name(reason), detail);
}

// Returns null if the id is not among the excluded. The pointer leads into this object's own list
// and is valid only as long as that list is unchanged.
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

// The Resolver keeps a reference to the request, which is sound because it is a temporary that
// ends with this statement.
Resolution resolve(std::span<const Package* const> packages, const ResolveRequest& request) {
    VLM_LOG_SCOPE("resolve_mods", "available={} game={} edition={}", packages.size(),
                  log::printable(request.game.to_string(), 4096), request.edition);
    return Resolver(packages, request).run();
}

} // namespace vlm::mods
