/*
 * Checks and applies the effects that mod handlers ask for, and delivers queued hook events to
 * those handlers. flush hands each pending event to ModHooks with an Applier as the sink; the
 * Applier passes a handler's effects to apply_effects, which validates the whole list before it
 * changes anything. Emitted events collect in a vector shared between flush and the Applier, and
 * flush appends them to the events still to be delivered. A depth number travels with each event
 * and limits how far emits can chain.
 */
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/mod_hooks.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::hooks {

namespace {

// Below the int32 maximum, so the narrowing cast in apply_one keeps every validated amount intact.
constexpr std::int64_t max_book_amount = 999'999'999;
// Serves twice: as the largest change one effect may ask for, in either direction, and as the
// upper limit of the stored budget.
constexpr std::int64_t max_growth_amount = 30000;

/// Sites 0..59 are the station records, 60..99 the bus-stop records; the budget is the big-endian word
/// at bytes 4 and 5.
constexpr std::int64_t station_sites = 60;
constexpr std::uint64_t growth_column = 4;

// Bus-stop sites are rebased to their own table: site 59 is station record 59, site 60 is bus-stop
// record 0 and site 99 is bus-stop record 39.
std::uint64_t growth_record(std::int64_t site) {
    return static_cast<std::uint64_t>(site < station_sites ? site : site - station_sites);
}

/// The record table of a site that is in use; null for an empty or missing record.
transport::RecordTable* growth_site(transport::Network& network, std::int64_t site) {
    transport::RecordTable& table = site < station_sites ? network.stations : network.bus_stops;
    const std::uint64_t record = growth_record(site);
    // The row bound is tested first, so byte 0 is read only from a record that exists. A zero
    // there marks the record as empty.
    if (record >= table.rows || table.byte(record, 0) == 0) return nullptr;
    return &table;
}

/// Names and keys reach log lines, the player's message box and saved queues: a control byte could
/// break a line or a terminal, so it is refused; everything else is escaped where it is shown.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would compare below 0x20. The
        // cast keeps UTF-8 text from being refused as control characters.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Returns an empty string to accept the effect and the refusal text otherwise. It changes nothing,
// which lets apply_effects run it over the whole list first. apply_one relies on these checks and
// does not repeat them, so a new effect kind needs its conditions here.
std::string validate(const Effect& e, std::string_view mod, std::uint32_t depth, const EffectTargets& targets) {
    switch (e.kind) {
    case EffectKind::book:
        if (e.a < 0 || e.a > 2) return fmt::format("book: category {} not 0..2", e.a);
        if (e.b < 0 || e.b > 1) return fmt::format("book: kind {} not 0 (income) / 1 (expense)", e.b);
        if (e.c < 0 || e.c > max_book_amount) return fmt::format("book: amount {} outside 0..{}", e.c, max_book_amount);
        return {};
    case EffectKind::set_economy_index:
        if (e.a < std::numeric_limits<std::int32_t>::min() || e.a > std::numeric_limits<std::int32_t>::max())
            return fmt::format("set_economy_index: {} not an i32", e.a);
        return {};
    case EffectKind::set_bank_closed:
        if (e.a != 0 && e.a != 1) return fmt::format("set_bank_closed: {} not 0 / 1", e.a);
        return {};
    case EffectKind::emit: {
        const std::string_view name = e.text;
        // The name must be the mod's own name, a dot and at least one more character: for mod
        // "abc", "abc.x" passes while "abc." and "abcd.x" do not. The length test comes first and
        // keeps name[mod.size()] inside the string.
        if (name.size() <= mod.size() + 1 || name.size() > max_emit_name || !name.starts_with(mod) ||
            name[mod.size()] != '.')
            return fmt::format("emit: event name '{}' must be '{}.<name>' (at most {} characters)",
                               log::printable(name), mod, max_emit_name);
        if (has_control(name))
            return fmt::format("emit: event name '{}' holds a control character", log::printable(name));
        // An emitted event sits one level below the event being handled, so a handler running at
        // depth max_emit_depth can no longer emit.
        if (depth + 1 > max_emit_depth)
            return fmt::format("emit: '{}' exceeds the emit depth {} of one flush; dropped", log::printable(name),
                               max_emit_depth);
        return {};
    }
    case EffectKind::message:
        if (e.text.empty() || e.text.size() > max_message_key)
            return fmt::format("message: text key '{}' must have 1..{} characters", log::printable(e.text),
                               max_message_key);
        if (has_control(e.text))
            return fmt::format("message: text key '{}' holds a control character", log::printable(e.text));
        return {};
    case EffectKind::news_fire:
        if (e.a < 1 || e.a > city::last_news_id)
            return fmt::format("news_fire: news id {} outside 1..{}", e.a, city::last_news_id);
        // apply_one dereferences the city pointer without a test, so a missing model has to be
        // refused here.
        if (targets.city == nullptr) return "news_fire: no city model attached";
        return {};
    case EffectKind::growth_budget:
        if (e.a < 0 || e.a > 99) return fmt::format("growth_budget: site {} outside 0..{}", e.a, 99);
        if (e.b < -max_growth_amount || e.b > max_growth_amount)
            return fmt::format("growth_budget: amount {} outside -{}..{}", e.b, max_growth_amount, max_growth_amount);
        if (targets.network == nullptr) return "growth_budget: no transport network attached";
        // Requiring a record in use gives apply_one a non-null table to dereference.
        if (growth_site(*targets.network, e.a) == nullptr)
            return fmt::format("growth_budget: site {} has no {}", e.a, e.a < station_sites ? "station" : "bus stop");
        return {};
    }
    // Reached when kind holds a value that no case names, for example after a cast from a raw
    // number; such an effect is refused.
    return fmt::format("unknown effect kind {}", static_cast<int>(e.kind));
}

// Carries out one effect that validate has accepted. It has no way to report failure: a message
// that cannot be stored is dropped, and the handler's call still succeeds.
void apply_one(GameState& state, const RuleOptions& options, std::string_view mod, const Effect& e, std::uint32_t depth,
               std::vector<HookEvent>& emitted, const EffectTargets& targets) {
    switch (e.kind) {
    case EffectKind::book: {
        const auto amount = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.c));
        const auto category = static_cast<Category>(e.a & 0xFF);
        if (e.b == 1)
            economy::book_expense(state, category, amount);
        else
            economy::book_income(state, category, amount);
        VLM_LOG("mods", debug, "effect by {}: book {} {} cat {} -> cash {}", mod, e.b == 1 ? "expense" : "income",
                amount, e.a, state.cash);
        break;
    }
    case EffectKind::set_economy_index: {
        // Patched bounds may lie outside the index's 16 bits; the stored index never wraps.
        constexpr std::int64_t lo16 = std::numeric_limits<std::int16_t>::min();
        constexpr std::int64_t hi16 = std::numeric_limits<std::int16_t>::max();
        const std::int64_t lo = std::clamp<std::int64_t>(options.params.economy_index_min, lo16, hi16);
        const std::int64_t hi = std::clamp<std::int64_t>(options.params.economy_index_max, lo16, hi16);
        // std::clamp is undefined when its lower bound exceeds the upper one, hence the min. With
        // bounds patched to 50 and 20 both ends become 20, and any request stores 20.
        const auto index = static_cast<std::int16_t>(std::clamp(e.a, std::min(lo, hi), hi));
        VLM_LOG("mods", debug, "effect by {}: economy index {} -> {} (asked {})", mod, state.economy_index, index, e.a);
        state.economy_index = index;
        break;
    }
    case EffectKind::set_bank_closed:
        VLM_LOG("mods", debug, "effect by {}: bank closed {} -> {}", mod, state.bank_closed ? 1 : 0, e.a);
        state.bank_closed = e.a != 0;
        break;
    case EffectKind::emit:
        VLM_LOG("mods", debug, "effect by {}: emit {} ({}, {}, {}, {}) depth {}", mod, log::printable(e.text, 128), e.a,
                e.b, e.c, e.d, depth + 1);
        // The event goes into the shared vector instead of being delivered at once, so no handler
        // is entered from inside another handler's effects.
        emitted.push_back(HookEvent{HookId::mod_event, {e.a, e.b, e.c, e.d}, e.text, depth + 1});
        break;
    case EffectKind::message:
        VLM_LOG("mods", debug, "effect by {}: message '{}' ({}, {}, {}, {}){}", mod, log::printable(e.text, 1024), e.a,
                e.b, e.c, e.d, targets.outbox == nullptr ? " dropped: no outbox" : "");
        if (targets.outbox == nullptr) break;
        // The limit covers all messages waiting in the outbox, whereas max_messages in
        // apply_effects covers a single handler call.
        if (targets.outbox->size() >= max_waiting_messages) {
            VLM_LOG("mods", warn, "effect by {}: message '{}' dropped: {} messages already wait for the player", mod,
                    log::printable(e.text, 1024), targets.outbox->size());
            break;
        }
        targets.outbox->push_back(ModMessage{std::string(mod), e.text, {e.a, e.b, e.c, e.d}});
        break;
    case EffectKind::news_fire: {
        const std::uint32_t fired = city::news_event(*targets.city, state, static_cast<unsigned>(e.a));
        VLM_LOG("mods", debug, "effect by {}: news {} -> fired {}", mod, e.a, fired);
        break;
    }
    case EffectKind::growth_budget: {
        transport::RecordTable& table = *growth_site(*targets.network, e.a);
        const std::uint64_t record = growth_record(e.a);
        const std::uint16_t old = table.word_be(record, growth_column);
        // The sum is formed in 64 bits and then limited: 29990 plus 100 stores 30000, and 100
        // minus 200 stores 0. Each effect reads the stored word again, so several changes to one
        // site in a list add up.
        const auto budget = static_cast<std::uint16_t>(std::clamp<std::int64_t>(old + e.b, 0, max_growth_amount));
        table.set_word_be(record, growth_column, budget);
        VLM_LOG("mods", debug, "effect by {}: growth budget of site {} {} -> {}", mod, e.a, old, budget);
        break;
    }
    }
}

// Binds the state, options and emitted vector of one flush, so that a handler supplies just its
// effects. The referenced objects must outlive it; targets are held as a copy.
class Applier : public EffectSink {
public:
    Applier(GameState& state, const RuleOptions& options, std::vector<HookEvent>& emitted, EffectTargets targets)
        : state_(state), options_(options), emitted_(emitted), targets_(targets) {}

    bool apply(std::string_view mod, std::span<const Effect> effects, std::string& error) override {
        return apply_effects(state_, options_, mod, effects, depth, emitted_, error, targets_);
    }

    // flush sets this to the depth of the current event before each delivery. A stale value would
    // give emitted events the wrong generation.
    std::uint32_t depth = 0;

private:
    GameState& state_;
    const RuleOptions& options_;
    std::vector<HookEvent>& emitted_;
    EffectTargets targets_;
};

} // namespace

// All or nothing: a refusal of any effect returns false with the reason in error, before the first
// one is applied. On success error is left untouched, and an empty list succeeds.
bool apply_effects(GameState& state, const RuleOptions& options, std::string_view mod, std::span<const Effect> effects,
                   std::uint32_t depth, std::vector<HookEvent>& emitted, std::string& error,
                   const EffectTargets& targets) {
    const auto count = [&](EffectKind kind) {
        return static_cast<std::size_t>(
            std::count_if(effects.begin(), effects.end(), [kind](const Effect& e) { return e.kind == kind; }));
    };
    if (effects.size() > max_effects) {
        error = fmt::format("{} effects in one handler call, at most {}", effects.size(), max_effects);
        return false;
    }
    if (const std::size_t emits = count(EffectKind::emit); emits > max_emits) {
        error = fmt::format("{} emits in one handler call, at most {}", emits, max_emits);
        return false;
    }
    if (const std::size_t messages = count(EffectKind::message); messages > max_messages) {
        error = fmt::format("{} messages in one handler call, at most {}", messages, max_messages);
        return false;
    }
    // This must stay a separate loop from the one that applies. Merged, a bad third effect would
    // be refused after the first two had already changed the state.
    for (const Effect& effect : effects)
        if (std::string refusal = validate(effect, mod, depth, targets); !refusal.empty()) {
            error = std::move(refusal);
            return false;
        }
    for (const Effect& effect : effects)
        apply_one(state, options, mod, effect, depth, emitted, targets);
    return true;
}

// Delivers in queue order, and events raised on the way join the end. With A and B queued and A
// emitting C, the order is A, B, C. Returns the number of events delivered.
std::uint64_t flush(ModHooks& hooks, GameState& state, const RuleOptions& options, const EffectTargets& targets) {
    std::vector<HookEvent> pending = hooks.take_queue();
    std::vector<HookEvent> emitted;
    EffectTargets with_outbox = targets;
    // Without an outbox from the caller, messages go to the one in hooks. The change is made on a
    // local copy, so the caller's targets stay as they were.
    if (with_outbox.outbox == nullptr) with_outbox.outbox = &hooks.outbox;
    Applier applier(state, options, emitted, with_outbox);
    bool dropped = false;
    // Whatever a delivery adds, emitted or posted, counts against one cap, so handlers that keep
    // raising events cannot keep a flush running.
    const auto append = [&](HookEvent event) {
        // Events already queued when the flush began count too, but are never cut: a queue that
        // starts at or above the cap is delivered whole and nothing is added.
        if (pending.size() < max_flush_events) {
            pending.push_back(std::move(event));
            return;
        }
        // The first drop of a flush is logged and counted; later ones are silent. dropped_flushes
        // therefore counts flushes, not events.
        if (!dropped) {
            // A hook event that a delivery posted has no name of its own: its hook names it.
            const std::string_view name = event.name.empty() ? hook_name(event.id) : std::string_view(event.name);
            VLM_LOG("mods", error,
                    "flush: mod event '{}' and later emits dropped: {} events in one flush ({}-{}-{} {}:00)",
                    log::printable(name, 128), pending.size(), state.year, state.month, state.day, state.hour);
            ++hooks.dropped_flushes;
            if (hooks.first_dropped_event.empty()) hooks.first_dropped_event = name;
        }
        dropped = true;
    };
    std::uint64_t delivered = 0;
    // The loop uses an index and rereads the size because append grows pending while it runs;
    // iterators would not survive a reallocation.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // A copy, not a reference: append may reallocate pending while event.depth is still needed
        // below.
        const HookEvent event = pending[i];
        applier.depth = event.depth;
        hooks.run_event(event, state, applier);
        ++delivered;
        for (HookEvent& e : emitted)
            append(std::move(e));
        // The moved-from events must go, or the next delivery would append them again as empty
        // ones.
        emitted.clear();
        // What the effects posted through the simulation (a news fired) is one generation further,
        // like an emit, so the emit depth bounds chains that run through the game as well.
        for (HookEvent& e : hooks.take_queue()) {
            e.depth = event.depth + 1;
            append(std::move(e));
        }
    }
    if (delivered > 0)
        VLM_LOG("mods", trace, "flush: {} events ({}-{}-{} {}:{:03})", delivered, state.year, state.month, state.day,
                state.hour, state.sub_tick);
    return delivered;
}

} // namespace vlm::sim::hooks
