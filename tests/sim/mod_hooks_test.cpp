/*
 * Checks how effects returned by mods change the game and how events reach the mods. `apply` hands
 * a list of effects to `apply_effects`, which takes the list as a whole or refuses it with one
 * error text. Events are posted to a queue and delivered by `flush` in order; the effects a
 * handler answers with are applied, and its emits join the queue one depth deeper. Limits on list
 * size, depth and deliveries keep a handler from running on without end. The last tests cover hook
 * names, subscriptions and filters.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_hooks.hpp"
#include <vlm/sim/economy.hpp>

namespace {

using vlm::sim::Effect;
using vlm::sim::EffectKind;
using vlm::sim::Event;
using vlm::sim::EventKind;
using vlm::sim::GameState;
using vlm::sim::HookEvent;
using vlm::sim::HookId;
using vlm::sim::RuleOptions;
namespace hooks = vlm::sim::hooks;

GameState money_state() {
    GameState s;
    vlm::sim::economy::prepare_tick(s, {});
    s.cash = 1000;
    return s;
}

struct Applied {
    bool ok;
    std::string error;
    std::vector<HookEvent> emitted;
};

Applied apply(GameState& s, const std::vector<Effect>& effects, std::uint32_t depth = 0,
              std::vector<vlm::sim::ModMessage>* outbox = nullptr, const RuleOptions& options = {}) {
    // No city or network is attached, so effects that need one are refused here, and without an
    // `outbox` messages are dropped.
    Applied result;
    vlm::sim::EffectTargets targets;
    targets.outbox = outbox;
    result.ok = hooks::apply_effects(s, options, "testmod", effects, depth, result.emitted, result.error, targets);
    return result;
}

Effect effect(EffectKind kind, std::int64_t a = 0, std::int64_t b = 0) {
    return Effect{kind, a, b, 0, 0, {}};
}
// The arguments 1 to 4 are fixed, so that their order can be checked in the emitted event.
Effect emit(std::string name) {
    return Effect{EffectKind::emit, 1, 2, 3, 4, std::move(name)};
}
Effect message(std::string key) {
    return Effect{EffectKind::message, 0, 0, 0, 0, std::move(key)};
}
Effect book(std::int64_t category, std::int64_t kind, std::int64_t amount) {
    return Effect{EffectKind::book, category, kind, amount, 0, {}};
}

TEST(ModEffects, LimitsPerHandlerCall) {
    struct Case {
        std::size_t effects, emits, messages;
        std::string error;
    };
    // The first row sits exactly on all three limits: 16 emits, 4 messages and 236 bookings of 1
    // raise the cash to 1236. The others each go one past a single limit.
    const Case cases[] = {
        {256, 16, 4, ""},
        {257, 0, 0, "257 effects in one handler call, at most 256"},
        {17, 17, 0, "17 emits in one handler call, at most 16"},
        {5, 0, 5, "5 messages in one handler call, at most 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effects);
        std::vector<Effect> effects;
        for (std::size_t i = 0; i < c.emits; ++i)
            effects.push_back(emit("testmod.ping"));
        for (std::size_t i = 0; i < c.messages; ++i)
            effects.push_back(message("hello"));
        while (effects.size() < c.effects)
            effects.push_back(book(0, 0, 1));
        GameState s = money_state();
        std::vector<vlm::sim::ModMessage> outbox;
        const Applied result = apply(s, effects, 0, &outbox);
        EXPECT_EQ(result.ok, c.error.empty());
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(s.cash, c.error.empty() ? 1000 + static_cast<std::int64_t>(c.effects - c.emits - c.messages) : 1000);
        EXPECT_EQ(result.emitted.size(), c.error.empty() ? c.emits : 0u);
        EXPECT_EQ(outbox.size(), c.error.empty() ? c.messages : 0u);
    }
}

TEST(ModEffects, OneBadEffectRefusesTheCall) {
    struct Case {
        Effect effect;
        std::uint32_t depth;
        std::string error;
    };
    // 'testmod.' has 8 characters, so 121 more make 129, one past the limit. Control characters
    // are printed escaped in the error, except the tab, which counts as one but appears as it is.
    // One literal is split after its \x9b because the hex escape would otherwise take the
    // following 2 as another digit.
    const Case cases[] = {
        {book(3, 0, 5), 0, "book: category 3 not 0..2"},
        {book(0, 2, 5), 0, "book: kind 2 not 0 (income) / 1 (expense)"},
        {book(0, 0, 1'000'000'000), 0, "book: amount 1000000000 outside 0..999999999"},
        {effect(EffectKind::set_economy_index, 2147483648), 0, "set_economy_index: 2147483648 not an i32"},
        {effect(EffectKind::set_bank_closed, 2), 0, "set_bank_closed: 2 not 0 / 1"},
        {emit("testmod."), 0, "emit: event name 'testmod.' must be 'testmod.<name>' (at most 128 characters)"},
        {emit("other.x"), 0, "emit: event name 'other.x' must be 'testmod.<name>' (at most 128 characters)"},
        {emit("testmod." + std::string(121, 'x')), 0,
         "emit: event name 'testmod." + std::string(121, 'x') + "' must be 'testmod.<name>' (at most 128 characters)"},
        {emit("testmod.a\x1b[2Jb"), 0, "emit: event name 'testmod.a\\x1b[2Jb' holds a control character"},
        {emit("testmod.\x7f"), 0, "emit: event name 'testmod.\\x7f' holds a control character"},
        {emit("testmod.x"), 8, "emit: 'testmod.x' exceeds the emit depth 8 of one flush; dropped"},
        {emit("testmod.\xc2\x9b"
              "2J \xff"),
         8, "emit: 'testmod.\\xc2\\x9b2J \\xff' exceeds the emit depth 8 of one flush; dropped"},
        {message(""), 0, "message: text key '' must have 1..64 characters"},
        {message("a\nb"), 0, "message: text key 'a\\x0ab' holds a control character"},
        {message("tab\tkey"), 0, "message: text key 'tab\tkey' holds a control character"},
        {effect(EffectKind::news_fire, 150), 0, "news_fire: news id 150 outside 1..149"},
        {effect(EffectKind::news_fire, 5), 0, "news_fire: no city model attached"},
        {effect(EffectKind::growth_budget, 100), 0, "growth_budget: site 100 outside 0..99"},
        {effect(EffectKind::growth_budget, 5, 30001), 0, "growth_budget: amount 30001 outside -30000..30000"},
        {effect(EffectKind::growth_budget, 5, 10), 0, "growth_budget: no transport network attached"},
        {effect(static_cast<EffectKind>(9)), 0, "unknown effect kind 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        GameState s = money_state();
        // Good bookings before and after the bad effect show that the call is all or nothing: the
        // 50 of income must not appear.
        const Applied result = apply(s, {book(0, 0, 50), c.effect, book(1, 1, 20)}, c.depth);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(s.cash, 1000);
        EXPECT_EQ(s.income[0][0], 0);
    }
}

TEST(ModEffects, AcceptedEffectsApply) {
    GameState s = money_state();
    s.economy_index = 100;
    // Depth 7 is the last from which emits are accepted; the emitted event then carries 8.
    const Applied first = apply(s,
                                {book(2, 1, 300), effect(EffectKind::set_economy_index, 1000),
                                 effect(EffectKind::set_bank_closed, 1), emit("testmod.x")},
                                7);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(s.cash, 700);
    EXPECT_EQ(s.expenses[2][0], 300);
    // The requested 1000 is cut to the upper bound of the default rules, 220.
    EXPECT_EQ(s.economy_index, 220);
    EXPECT_TRUE(s.bank_closed);
    ASSERT_EQ(first.emitted.size(), 1u);
    EXPECT_EQ(first.emitted[0], (HookEvent{HookId::mod_event, {1, 2, 3, 4}, "testmod.x", 8}));

    // Patched bounds beyond 16 bits cannot make the index wrap.
    RuleOptions wide;
    wide.params.economy_index_min = -100'000;
    wide.params.economy_index_max = 100'000;
    // 50,000 lies within the widened bounds but not in 16 bits, so it ends at 32767; a plain
    // narrowing would turn it into -15536.
    ASSERT_TRUE(apply(s, {effect(EffectKind::set_economy_index, 50'000)}, 0, nullptr, wide).ok);
    EXPECT_EQ(s.economy_index, 32767);
    ASSERT_TRUE(apply(s, {effect(EffectKind::set_economy_index, -50'000)}, 0, nullptr, wide).ok);
    EXPECT_EQ(s.economy_index, -32768);
}

TEST(ModEffects, FullOutboxDropsOnlyTheMessage) {
    GameState s = money_state();
    // 32 messages fill the outbox. The late one is lost without making the call fail, and the
    // booking of 5 still counts.
    std::vector<vlm::sim::ModMessage> outbox(32);
    const Applied result = apply(s, {message("late"), book(0, 0, 5)}, 0, &outbox);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(outbox.size(), 32u);
    EXPECT_EQ(s.cash, 1005);
    outbox.pop_back();
    apply(s, {Effect{EffectKind::message, 1, 2, 3, 4, "shown"}}, 0, &outbox);
    EXPECT_EQ(outbox.back(), (vlm::sim::ModMessage{"testmod", "shown", {1, 2, 3, 4}}));
    EXPECT_TRUE(apply(s, {message("nowhere")}).ok); // no outbox: dropped, not refused
}

TEST(ModHooksFlush, DeliversFirstInFirstOutWithRisingDepth) {
    vlm::test::FakeHooks fake;
    GameState s = money_state();
    // Five values are posted and four arrive, as an event carries four arguments.
    hooks::post_event(fake, HookId::time_hour, {1, 2, 3, 4, 5});
    hooks::post_event(fake, HookId::time_day, {9});
    // The hour event emits a, and a emits b. Both go behind the day event that is already waiting,
    // so the order is hour, day, a, b, with a at depth 1 and b at depth 2.
    fake.handler = [](const HookEvent& event) {
        if (event.id == HookId::time_hour) return std::vector<Effect>{emit("testmod.a"), message("hi")};
        if (event.name == "testmod.a") return std::vector<Effect>{emit("testmod.b")};
        return std::vector<Effect>{};
    };
    EXPECT_EQ(hooks::flush(fake, s, {}, {}), 4u);
    ASSERT_EQ(fake.delivered.size(), 4u);
    EXPECT_EQ(fake.delivered[0].args, (std::array<std::int64_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(fake.delivered[1].id, HookId::time_day);
    EXPECT_EQ(fake.delivered[2].name, "testmod.a");
    EXPECT_EQ(fake.delivered[2].depth, 1u);
    EXPECT_EQ(fake.delivered[3].name, "testmod.b");
    EXPECT_EQ(fake.delivered[3].depth, 2u);
    EXPECT_EQ(fake.outbox.size(), 1u); // no outbox given: the hooks' own
    EXPECT_TRUE(fake.queue().empty());
}

TEST(ModHooksFlush, EndlessEmittersStopAtTheCap) {
    vlm::test::FakeHooks fake;
    GameState s = money_state();
    hooks::post_event(fake, HookId::time_hour, {});
    // Each delivery adds 16 events. The first event and two generations make 1 + 16 + 256 = 273
    // deliveries, and the 4096 events of the third no longer fit under the cap.
    fake.handler = [](const HookEvent&) { return std::vector<Effect>(16, emit("testmod.again")); };
    // Depth alone would stop this after 8 generations of 16 emits each; the cap comes first.
    EXPECT_EQ(hooks::flush(fake, s, {}, {}), 4096u);

    // Events that a delivery posts into the queue, as simulation effects do, count against the
    // same cap and carry the next depth, so a handler cannot keep a flush running by posting.
    vlm::test::FakeHooks poster;
    // The handler posts to the object that owns it, hence the capture by reference; a copy would
    // not feed the queue being flushed.
    poster.handler = [&poster](const HookEvent&) {
        hooks::post_event(poster, HookId::time_day, {});
        hooks::post_event(poster, HookId::time_day, {});
        return std::vector<Effect>{};
    };
    hooks::post_event(poster, HookId::time_hour, {});
    EXPECT_EQ(hooks::flush(poster, s, {}, {}), 4096u);
    // Delivery 0 posts 1 and 2, and delivery 1 posts 3 and 4, which makes 3 the first at depth 2.
    EXPECT_EQ(poster.delivered[1].depth, 1u);
    EXPECT_EQ(poster.delivered[3].depth, 2u);
    EXPECT_TRUE(poster.queue().empty()); // what found the list full was dropped
}

TEST(ModHooks, PostingAndNames) {
    vlm::test::FakeHooks fake;
    EXPECT_EQ(vlm::sim::hook_catalogue().size(), 42u);
    // With 42 hooks in the catalogue, 42 is the first number past its end and has no name.
    EXPECT_EQ(vlm::sim::hook_name(static_cast<HookId>(42)), "?");
    EXPECT_EQ(vlm::sim::hook_name(HookId::construction_price), "construction.price");
    ASSERT_NE(vlm::sim::hook_id_from_name("time.hour"), nullptr);
    EXPECT_EQ(vlm::sim::hook_id_from_name("time.hour")->id, HookId::time_hour);
    EXPECT_EQ(vlm::sim::hook_id_from_name("time.Hour"), nullptr);
    // Comparing addresses, not names, also catches two rows with the same name.
    for (const auto& row : vlm::sim::hook_catalogue())
        EXPECT_EQ(vlm::sim::hook_id_from_name(row.name), &row);

    fake.set_subscribed(HookId::economy_loan_repaid, true);
    hooks::post_sim_event(fake, Event{EventKind::season, 1, 0});
    hooks::post_sim_event(fake, Event{EventKind::loan_reminder, 1, 2}); // not subscribed
    hooks::post_sim_event(fake, Event{EventKind::loan_repaid, 500, 3});
    ASSERT_EQ(fake.queue().size(), 1u);
    // The arguments change places on the way: the event holds 500 and 3, the hook gets 3 first,
    // and the unused places are 0.
    EXPECT_EQ(fake.queue()[0].args, (std::array<std::int64_t, 4>{3, 500, 0, 0}));

    fake.suspended = 1;
    // While `suspended` is not 0 posts are dropped, so the queue keeps its one event.
    hooks::post_event(fake, HookId::time_hour, {1});
    EXPECT_EQ(fake.queue().size(), 1u);
}

TEST(ModHooks, FiltersFallBackToTheVanillaValue) {
    vlm::test::FakeHooks fake;
    GameState s;
    fake.filter = [](HookId, std::int64_t, auto) { return 100; };
    // An answer of 100 is not accepted for the bank rate, so the given 7 comes back; 99 further
    // down is accepted.
    EXPECT_EQ(hooks::run_filter(fake, HookId::economy_bank_rate, 7, {100, 0}, s), 7);
    EXPECT_EQ(hooks::run_filter(fake, HookId::economy_bank_rate, 7, {}, s), 7);
    fake.filter = [](HookId, std::int64_t, auto) { return 99; };
    EXPECT_EQ(hooks::run_filter(fake, HookId::economy_bank_rate, 7, {}, s), 99);
    int calls = 0;
    fake.filter = [&calls](HookId, std::int64_t, auto) { return ++calls; };
    fake.pure_filters = true;
    // With `pure_filters` the filter is asked twice and the answers must agree. The counter gives
    // 1 and then 2, so 7 stays.
    EXPECT_EQ(hooks::run_filter(fake, HookId::economy_bank_rate, 7, {}, s), 7);
    EXPECT_EQ(calls, 2);

    // Without a subscription the mods are not asked.
    RuleOptions options;
    options.mod_hooks = &fake;
    // `filter` looks at the subscription first, unlike `run_filter` above, so the counter stays at
    // 2.
    EXPECT_EQ(hooks::filter(options, HookId::economy_bank_rate, 7, {}, s), 7);
    EXPECT_EQ(calls, 2);
}

} // namespace
