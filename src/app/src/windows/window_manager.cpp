/*
 * Keeps the open windows in one stack, in opening order, and decides which of them sees an input
 * event. The uppermost modal window is polled by update; a non-modal one gets an event code from
 * route_event or route_panel_event when one of its hit lists holds that code. A window call may
 * open or close windows, so the code keeps the window's address across the call and looks its
 * index up again afterwards. Closing by index goes from the back of the stack down, so windows
 * opened later go first; close_one is the exception and takes a single window out of the middle.
 */
#include <vlm/app/window_manager.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

// The one code that update lets through while the opening click is still held, and that neither
// the menu path nor the right-panel path may claim.
constexpr std::uint16_t escape_code = ui::event::cancel;

// Runs a window call with the game pointer hidden; it comes back afterwards if it was shown, also
// when the call throws.
template <typename F>
decltype(auto) hidden(WindowContext& ctx, F&& call) {
    // Stays empty without a desktop, and the call still runs. The guard must be declared before
    // the call, so that it is destroyed after the call's result has been made.
    std::optional<ui::CursorGuard> guard;
    if (ui::Desktop* desktop = ctx.desktop()) guard.emplace(*desktop);
    return call();
}

bool lists_hold(const std::vector<std::vector<ui::HitEntry>>& lists, std::uint16_t code) {
    return std::ranges::any_of(lists, [&](const auto& hits) { return holds_event(hits, code); });
}

// The gathered lists are held by address and may contain null entries, which count as holding
// nothing.
bool refs_hold(const HitListRefs& lists, std::uint16_t code) {
    return std::ranges::any_of(lists, [&](const auto* hits) { return hits != nullptr && holds_event(*hits, code); });
}

} // namespace

// An entry of kind 0 ends the list, and entries behind it are not looked at. Kinds 1 and 2 match
// by their id; a kind above 9 stands for a grid of consecutive codes; kinds 3 to 9 match nothing.
bool holds_event(const std::vector<ui::HitEntry>& hits, std::uint16_t code) {
    for (const auto& hit : hits) {
        if (hit.kind == 0) break;
        if (hit.kind == 1 || hit.kind == 2) {
            if (hit.id == code) return true;
        } else if (hit.kind > 9) {
            // A grid's codes start at its kind plus grid_id_base, one for each cell: kind 12 with
            // 4 columns and 3 rows holds the 12 codes from grid_id_base + 12 to grid_id_base + 23.
            // The sums are made in 64 bits so that they cannot wrap at the 16 bits of a code. A
            // grid without columns or rows has count 0 and matches nothing.
            const std::int64_t first = std::int64_t{hit.kind} + ui::grid_id_base;
            const std::int64_t count = std::int64_t{hit.columns} * hit.rows;
            if (code >= first && code < first + count) return true;
        }
    }
    return false;
}

// Compares addresses and does not follow the pointer, so callers use it after a window call to
// learn whether the window is still open and where it stands now.
std::optional<std::size_t> WindowManager::index_of(const GameWindow* window) const {
    for (std::size_t i = 0; i < stack_.size(); ++i)
        if (stack_[i].window.get() == window) return i;
    return std::nullopt;
}

std::optional<std::size_t> WindowManager::top_modal_index() const {
    // Counts down from the back; testing before the decrement ends the unsigned loop after index
    // 0. Non-modal windows above are passed over: for modal, modal, non-modal the answer is 1.
    for (std::size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].window->is_modal()) return i;
    return std::nullopt;
}

GameWindow* WindowManager::top_modal() const {
    const auto i = top_modal_index();
    return i ? stack_[*i].window.get() : nullptr;
}

// Reuses an open non-modal window of the same entry through on_reopen, else builds a new one, puts
// it on the stack and opens it. False means that nothing new stays open: the repeated request
// closed the window, there was no factory or no window from it, or the window closed at once.
bool WindowManager::open(WindowContext& ctx, const WindowEntry& entry) {
    VLM_LOG_SCOPE("WindowManager::open", "name={} event={:#x} fmt={} open={}", entry.name, entry.event,
                  entry.layout_window, stack_.size());
    const bool is_tool = entry.kind == WindowKind::tool;
    const int tool_kind = static_cast<int>(entry.event) - tool_event_base;
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        // Entries are compared by address, not by name. Modal windows are skipped, so the same
        // modal entry may stand on the stack more than once.
        if (stack_[i].entry != &entry || stack_[i].window->is_modal()) continue;
        GameWindow* found = stack_[i].window.get();
        // True from on_reopen asks for the window to be closed, which lets a second request for it
        // switch it off. close_at then takes the windows above it as well.
        if (hidden(ctx, [&] { return found->on_reopen(ctx); })) {
            if (const auto at = index_of(found)) close_at(ctx, *at);
            return false;
        }
        if (is_tool) ctx.tool_opened(tool_kind);
        return true;
    }
    if (entry.opening_command) {
        // A refused command is logged and nothing more: the window is still built and opened.
        const sim::cmd::Result result = ctx.issue(*entry.opening_command);
        if (result.code != sim::cmd::Code::ok)
            VLM_LOG("app", warn, "window '{}': opening command {} -> {}", entry.name,
                    sim::cmd::name_of(*entry.opening_command), sim::cmd::code_name(result.code));
    }
    if (entry.factory == nullptr) {
        VLM_LOG("app", error, "window '{}' has no factory; not opened", entry.name);
        return false;
    }
    std::unique_ptr<GameWindow> built = entry.factory(entry);
    if (!built) {
        VLM_LOG("app", error, "window '{}': the factory returned nothing; not opened", entry.name);
        return false;
    }
    ui::Desktop* desktop = ctx.desktop();
    GameWindow* window = built.get();
    // The window goes on the stack before its open call runs, so a lookup afterwards can tell
    // whether it is still there. If the left button is down now, the click that opened the window
    // is marked as still going on, and update holds events back until it is over.
    stack_.push_back(OpenWindow{&entry, std::move(built), desktop != nullptr && desktop->input.left_down, false});
    // Starts as close so that a missing layout, which leaves it unassigned, takes the same way out
    // as a window that closes itself.
    Step opened = Step::close;
    try {
        opened = hidden(ctx, [&] { return window->open(ctx); });
    } catch (const formats::FmtWindowMissing& missing) {
        // A window the data lacks is a window that shows nothing: the game goes on without it.
        VLM_LOG("app", error, "window '{}': R9.FMT window {} is not in the window file ({}); not opened", entry.name,
                missing.window(), log::printable(missing.what(), 4096));
    }
    if (opened == Step::close) {
        // Takes out this window alone instead of calling close_at: windows that its open call put
        // above it stay, and the one below gets no on_resume. It leaves the stack before its close
        // call runs, so that call sees a stack without it.
        if (const auto at = index_of(window)) {
            std::unique_ptr<GameWindow> owned = std::move(stack_[*at].window);
            stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(*at));
            hidden(ctx, [&] { owned->close(ctx); });
        }
        VLM_LOG("app", debug, "window '{}' closed at once", entry.name);
        return false;
    }
    if (window->affects_view_bounds()) ctx.view_bounds_changed();
    if (is_tool) ctx.tool_opened(tool_kind);
    VLM_LOG("app", info, "window '{}' open ({} {}, {} open)", entry.name, window->is_modal() ? "modal" : "non-modal",
            entry.layout_window, stack_.size());
    ctx.window_opened(entry.name);
    return true;
}

// One input step for the uppermost modal window: on_poll, then the desktop's poll over the
// gathered hit lists, then a decision in fixed order. A menu click comes first, then the hold of
// the opening click, then right-panel events, then the reasons to close, and on_event gets what is
// left. Without a modal window nothing is polled here.
void WindowManager::update(WindowContext& ctx) {
    const auto top = top_modal_index();
    if (!top) return;
    OpenWindow& open_window = stack_[*top];
    GameWindow* w = open_window.window.get();
    // Read before on_poll, which may change the stack and leave open_window dangling; after that
    // call the element is fetched again as current.
    const std::string_view name = open_window.entry->name;
    ui::Desktop* desktop = ctx.desktop();
    const bool held = desktop != nullptr && desktop->input.left_down;
    const bool new_press = desktop != nullptr && desktop->input.left_presses > 0;
    // A fresh press ends the opening click as well as a release does: if the button went up and
    // down again between two updates, it still reads as held, and left_presses alone shows that
    // this is another click.
    if (open_window.opening_click && (!held || new_press)) {
        open_window.opening_click = false;
        VLM_LOG("app", trace, "window '{}': the opening click is over", name);
    }
    // Lets the next right-panel click run again, once the button is up and no press is waiting.
    if (!held && !new_press) open_window.panel_click = false;
    const bool click_over = !open_window.opening_click;
    if (click_over) hidden(ctx, [&] { w->on_poll(ctx); });
    // on_poll may have closed windows.
    const auto again = index_of(w);
    if (!again || desktop == nullptr) return;
    OpenWindow& current = stack_[*again];

    HitListRefs lists;
    for (const auto& hits : w->hit_lists())
        lists.push_back(&hits);
    // The window's own lists stand in front, and this count marks where they end. With 2 own, 3
    // menu and 1 panel list, the poll sees all 6, and own below is cut back to the first 2.
    const std::size_t own_count = lists.size();
    HitListRefs menu_lists;
    if (w->menu_click_closes() && ctx.better_menus()) {
        submenu_hit_lists(menu_lists);
        for (const auto* hits : ctx.menu_hit_lists())
            menu_lists.push_back(hits);
        lists.insert(lists.end(), menu_lists.begin(), menu_lists.end());
    }
    if (w->passes_panel_events()) {
        for (const auto* hits : ctx.panel_hit_lists())
            lists.push_back(hits);
        panel_hit_lists(lists);
    }
    ui::PollArgs args;
    args.offset = w->origin;
    args.press_mode = w->press_mode();
    args.hit_lists = lists;
    const ui::PollResult polled = desktop->poll(args);
    std::uint16_t e = polled.event;
    if (e == 0 && polled.enter && click_over && ctx.modern_keys()) e = w->return_code();
    if (e == 0 && polled.scrolled && click_over && w->takes_scroll_codes()) e = polled.scroll_code;
    if (e == 0) return;

    const HitListRefs own(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(own_count));
    // A code that the window's own lists hold too stays with the window. Otherwise the window is
    // closed before the menu gets the code, so the menu's action runs with it gone; w and current
    // must not be used after that.
    if (!menu_lists.empty() && click_over && e != escape_code && !refs_hold(own, e) && refs_hold(menu_lists, e)) {
        VLM_LOG("app", debug, "window '{}': menu click {:#x} closes it", name, e);
        close_at(ctx, *again);
        ctx.menu_event(e);
        return;
    }
    if (!click_over && e != escape_code) return;

    bool to_close = false;
    if (w->passes_panel_events() && e != escape_code && !refs_hold(own, e) && ctx.is_panel_event(e)) {
        VLM_LOG("app", debug, "window '{}': right-panel event {:#x} runs, the tool stays open", name, e);
        // Runs the event once for a held button: the first poll stores the button's state, and
        // later polls see it set and skip the call. The flag is written before run_panel_event,
        // because that call may change the stack and invalidate current.
        if (!current.panel_click) {
            current.panel_click = desktop->input.left_down;
            hidden(ctx, [&] { w->run_panel_event(ctx, e); });
        }
        return;
    }
    if (e == escape_code && !w->takes_escape()) to_close = true;
    // Outranks takes_escape: a window that closes on any event closes on cancel too, even if it
    // takes that code itself.
    if (!to_close && w->closes_on_any_event()) to_close = true;
    if (to_close) {
        VLM_LOG("app", debug, "window '{}': event {:#x} closes it", name, e);
        close_at(ctx, *again);
        return;
    }
    if (hidden(ctx, [&] { return w->on_event(ctx, e); }) == Step::close)
        if (const auto at = index_of(w)) close_at(ctx, *at);
}

// Closes from the back until index windows are left. With 5 windows and index 2, those at 4, 3 and
// 2 close in that order, and the one at 1 gets on_resume. An index at or past the size closes
// nothing.
void WindowManager::close_at(WindowContext& ctx, std::uint64_t index) {
    while (stack_.size() > index) {
        // Moved out and popped before its close call, so the call sees the stack without this
        // window, while the object itself lives on to the end of the loop step.
        OpenWindow top = std::move(stack_.back());
        stack_.pop_back();
        hidden(ctx, [&] { top.window->close(ctx); });
        if (top.window->affects_view_bounds()) ctx.view_bounds_changed();
        VLM_LOG("app", info, "window '{}' closed ({} open)", top.entry->name, stack_.size());
        // Resuming waits until the wanted size is reached, so windows that are about to be closed
        // themselves are not resumed first.
        if (stack_.size() == index && !stack_.empty()) {
            GameWindow* below = stack_.back().window.get();
            if (hidden(ctx, [&] { return below->on_resume(ctx); }) == Step::close) {
                // Lowering index keeps the loop going, so a window that asks to close on resuming
                // is closed too, and the next one below is then resumed in its turn.
                if (const auto at = index_of(below)) index = *at;
            }
        }
    }
    ctx.is_map_screen();
}

// Removes the lowest window of that name and leaves those above it open, unlike close_named; no
// window gets on_resume.
bool WindowManager::close_one(WindowContext& ctx, std::string_view name) {
    const auto it = std::ranges::find_if(stack_, [&](const OpenWindow& w) { return w.entry->name == name; });
    if (it == stack_.end()) return false;
    OpenWindow taken = std::move(*it);
    stack_.erase(it);
    taken.window->close(ctx);
    if (taken.window->affects_view_bounds()) ctx.view_bounds_changed();
    VLM_LOG("app", info, "window '{}' closed alone ({} open)", taken.entry->name, stack_.size());
    ctx.is_map_screen();
    return true;
}

bool WindowManager::close_named(WindowContext& ctx, std::string_view name) {
    // Searches from the bottom, so of two windows with the same name the lower one is found and
    // the upper one closes with it.
    for (std::size_t i = 0; i < stack_.size(); ++i)
        if (stack_[i].entry->name == name) {
            close_at(ctx, i);
            return true;
        }
    return false;
}

void WindowManager::close_all(WindowContext& ctx) {
    // close_at runs until the stack is empty, so windows that a close call opens meanwhile are
    // closed as well.
    if (!stack_.empty()) close_at(ctx, 0);
}

void WindowManager::close_top(WindowContext& ctx) {
    if (!stack_.empty()) close_at(ctx, stack_.size() - 1);
}

bool WindowManager::is_open(std::string_view name) const {
    return std::ranges::any_of(stack_, [&](const OpenWindow& w) { return w.entry->name == name; });
}

bool WindowManager::has_modal() const {
    return top_modal_index().has_value();
}

std::vector<std::string_view> WindowManager::open_names() const {
    std::vector<std::string_view> names;
    for (const auto& w : stack_)
        names.push_back(w.entry->name);
    return names;
}

// Newest window first; the first non-modal one whose lists hold the code gets it, and the search
// ends there whatever the window does with it. Returning right after the call means a stack
// changed by it does no harm to the loop.
bool WindowManager::route_event(WindowContext& ctx, std::uint16_t code) {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        GameWindow* w = stack_[i].window.get();
        if (w->is_modal() || !lists_hold(w->hit_lists(), code)) continue;
        if (hidden(ctx, [&] { return w->on_event(ctx, code); }) == Step::close)
            if (const auto at = index_of(w)) close_at(ctx, *at);
        return true;
    }
    return false;
}

// Makes the same test as route_event without delivering anything, so the two conditions must
// change together.
bool WindowManager::routes(std::uint16_t code) const {
    return std::ranges::any_of(
        stack_, [&](const OpenWindow& w) { return !w.window->is_modal() && lists_hold(w.window->hit_lists(), code); });
}

bool WindowManager::route_panel_event(WindowContext& ctx, std::uint16_t code) {
    for (std::size_t i = stack_.size(); i-- > 0;) {
        GameWindow* w = stack_[i].window.get();
        if (w->is_modal() || !w->in_panel() || !lists_hold(w->hit_lists(), code)) continue;
        if (hidden(ctx, [&] { return w->on_event(ctx, code); }) == Step::close)
            if (const auto at = index_of(w)) close_at(ctx, *at);
        return true;
    }
    return false;
}

bool WindowManager::panel_holds(std::uint16_t code) const {
    return std::ranges::any_of(stack_, [&](const OpenWindow& w) {
        return !w.window->is_modal() && w.window->in_panel() && lists_hold(w.window->hit_lists(), code);
    });
}

// True says that a modal window was there to receive the wheel, not that it used it.
bool WindowManager::wheel(WindowContext& ctx, int amount, render::Point at) {
    GameWindow* w = top_modal();
    if (w == nullptr) return false;
    if (hidden(ctx, [&] { return w->on_wheel(ctx, amount, at); }) == Step::close)
        if (const auto i = index_of(w)) close_at(ctx, *i);
    return true;
}

std::optional<int> WindowManager::step_view_level(WindowContext& ctx, int delta) {
    GameWindow* w = top_modal();
    if (w == nullptr) return std::nullopt;
    return hidden(ctx, [&] { return w->wheel_view_level(ctx, delta); });
}

std::optional<int> WindowManager::step_build_height(WindowContext& ctx, int delta) {
    GameWindow* w = top_modal();
    if (w == nullptr) return std::nullopt;
    return hidden(ctx, [&] { return w->wheel_build_height(ctx, delta); });
}

// Appends to out without clearing it, as do the two other gatherers below; update relies on this
// when it adds panel lists behind those already collected.
void WindowManager::hit_lists(HitListRefs& out) const {
    for (const auto& w : stack_)
        if (!w.window->is_modal())
            for (const auto& hits : w.window->hit_lists())
                out.push_back(&hits);
}

void WindowManager::submenu_hit_lists(HitListRefs& out) const {
    for (const auto& w : stack_)
        if (!w.window->is_modal() && w.entry->kind == WindowKind::submenu)
            for (const auto& hits : w.window->hit_lists())
                out.push_back(&hits);
}

std::vector<std::uint16_t> WindowManager::open_submenu_events() const {
    std::vector<std::uint16_t> events;
    // Counts submenu entries whether or not their window is modal, while submenu_hit_lists leaves
    // modal ones out.
    for (const auto& w : stack_)
        if (w.entry->kind == WindowKind::submenu) events.push_back(static_cast<std::uint16_t>(w.entry->event));
    return events;
}

void WindowManager::panel_hit_lists(HitListRefs& out) const {
    for (const auto& w : stack_)
        if (!w.window->is_modal() && w.window->in_panel())
            for (const auto& hits : w.window->hit_lists())
                out.push_back(&hits);
}

template <typename F>
void WindowManager::each_window(WindowContext& ctx, bool non_modal_only, F&& call) {
    // Windows may open or close others from a notification: the size is read again every step.
    for (std::size_t i = 0; i < stack_.size(); ++i) {
        // Fetched anew at each step and not used after the call, which may destroy the window or
        // move the stack's storage.
        GameWindow* w = stack_[i].window.get();
        if (non_modal_only && w->is_modal()) continue;
        hidden(ctx, [&] { call(*w); });
    }
}

void WindowManager::notify_new_day(WindowContext& ctx) {
    each_window(ctx, false, [&](GameWindow& w) { w.on_day(ctx); });
}
void WindowManager::notify_new_hour(WindowContext& ctx) {
    each_window(ctx, false, [&](GameWindow& w) { w.on_hour(ctx); });
}
void WindowManager::notify_views_changed(WindowContext& ctx) {
    each_window(ctx, false, [&](GameWindow& w) { w.on_views_changed(ctx); });
}
void WindowManager::notify_pick_view_changed(WindowContext& ctx) {
    each_window(ctx, false, [&](GameWindow& w) { w.on_pick_view_changed(ctx); });
}
void WindowManager::notify_layout(WindowContext& ctx) {
    each_window(ctx, false, [&](GameWindow& w) { w.redraw(ctx); });
}
void WindowManager::notify_view_changed(WindowContext& ctx, int view) {
    each_window(ctx, false, [&](GameWindow& w) { w.on_panel_drawn(ctx, view); });
}
void WindowManager::redraw_after_map(WindowContext& ctx) {
    // Modal windows are passed over for map redraws, here and in redraw_area; the notifications
    // above reach them too.
    each_window(ctx, true, [&](GameWindow& w) { w.on_map_redrawn(ctx); });
}
void WindowManager::redraw_area(WindowContext& ctx, render::Rect rect) {
    each_window(ctx, true, [&](GameWindow& w) { w.on_map_rect_redrawn(ctx, rect); });
}

int WindowManager::covered_bottom() const {
    // Takes the largest inset, not the sum: insets of 20 and 48 give 48. Without windows the
    // answer is 0.
    int largest = 0;
    for (const auto& w : stack_)
        largest = std::max(largest, w.window->bottom_inset());
    return largest;
}

std::vector<render::Rect> WindowManager::covered_rects() const {
    std::vector<render::Rect> rects;
    for (const auto& w : stack_) {
        const auto more = w.window->covered_rects();
        // The rectangles are joined in stack order without merging, so they may overlap.
        rects.insert(rects.end(), more.begin(), more.end());
    }
    return rects;
}

} // namespace vlm::app
