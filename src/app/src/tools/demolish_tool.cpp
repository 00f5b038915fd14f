/*
 * Implements the tool that removes what stands on a cell. Both hovering and pressing ask
 * removal_plan about the cell with the scope set to everything; hovering shows the plan as
 * highlight, price and ghost, and pressing carries out its command. Goods take a separate path in
 * both cases, because they can be moved as well as deleted. The window draws its own small layout
 * and sets the price row there, which show_price needs before it can draw.
 */
#include <vlm/app/own_texts.hpp>
#include <vlm/app/tools/build_tool.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/demolish.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;

constexpr std::int32_t demolish_window_width = 112;
constexpr std::int32_t demolish_window_height = 62;
constexpr std::int32_t demolish_price_row = 33;

// Removes whatever stands on the clicked cell; goods are moved to a free cell nearby or, with
// Ctrl, deleted.
class DemolishToolWindow final : public BuildToolWindow {
public:
    explicit DemolishToolWindow(const WindowEntry& row)
        : BuildToolWindow(row), window_number_(static_cast<std::uint32_t>(row.layout_window)) {
        // Everything this tool shows is a removal: an accepted one looks like the removal
        // highlight of the other tools.
        removal_style_ = true;
    }

protected:
    // The small window is made here: a caption and the empty price row.
    ui::DrawnWindow draw_window(WindowContext& ctx) override {
        // The first record is the caption and the second, without text, the price field.
        formats::FmtWindow layout;
        layout.number = static_cast<std::int32_t>(window_number_);
        layout.width = demolish_window_width;
        layout.height = demolish_window_height;
        layout.records.push_back(fmt_record('D', {6, 9, 99, 20}, builtin_text(Text::demolish, ctx.language())));
        layout.records.push_back(fmt_record('D', {6, demolish_price_row, 99, 20}));
        // Set by hand because this layout is not in the window data that locate_price_box
        // searches. While price_box_y is negative, show_price draws nothing.
        price_box_y = demolish_price_row;
        price_y = demolish_price_row;
        return draw_fmt(ctx, layout, {window_x + 16, 16}, 0);
    }

    bool follows_menu() const override { return true; }
    // The window is the one made above, not the data's window of the same number.
    render::Size window_size(WindowContext&) override { return {demolish_window_width, demolish_window_height}; }
    bool ctrl_removes() const override { return true; }

    void show_state(WindowContext& ctx) override { show_price(ctx, std::nullopt); }

    void on_button(WindowContext&, std::uint16_t code) override {
        VLM_LOG("app", trace, "demolish tool: button {:#x} ignored", code);
    }

    void on_mode_changed(WindowContext& ctx) override { hover(ctx, cursor_); }

    void on_press(WindowContext& ctx, ScreenCell cell) override {
        // The plan is made afresh for the press instead of being kept from the last hover, so it
        // fits the city as it is now.
        const cmd::DemolishPlan plan = removal_plan(ctx, cell, cmd::DemolishScope::everything);
        if (plan.kind == cmd::DemolishKind::goods) {
            press_goods(ctx, plan, cell);
        } else if (plan.command) {
            build(ctx, *plan.command);
        } else {
            VLM_LOG("app", info, "demolish tool at ({}, {}): nothing to remove ({}; message {:#x}, {:#x})", cell.x,
                    cell.y, cmd::code_name(plan.result.code), plan.result.speaker, plan.result.dialog);
            // With speaker and dialog both 0 there is no message to show, and the refusal is just
            // logged.
            if (plan.result.speaker != 0 || plan.result.dialog != 0)
                ctx.show_message(static_cast<int>(plan.result.speaker), static_cast<int>(plan.result.dialog));
        }
        hover(ctx, cursor_);
    }

    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (!cell) {
            // Highlight and marks are cleared by passing empty lists.
            set_highlight(ctx, {});
            set_marks(ctx, {});
            show_price(ctx, std::nullopt);
            return;
        }
        const cmd::DemolishPlan plan = removal_plan(ctx, *cell, cmd::DemolishScope::everything);
        std::vector<ScreenCell> cells = plan_cells(plan);
        // Keeps the pointer visible on a cell where the plan covers nothing; goods_preview also
        // relies on the list having a front cell.
        if (cells.empty()) cells.push_back(*cell);
        if (plan.kind == cmd::DemolishKind::goods) {
            goods_preview(ctx, plan, std::move(cells));
            return;
        }
        set_highlight(ctx, cells);
        // A refusal for lack of money still shows what the removal would cost, say 500, but with
        // an amount of 0 it shows the dash. Without a command there is no price at all.
        const bool priced = plan.command && (plan.result.code == cmd::Code::ok ||
                                             (plan.result.code == cmd::Code::cannot_afford && plan.result.amount >= 1));
        show_price(ctx, priced ? std::optional<std::int64_t>(plan.result.amount) : std::nullopt);
        const cmd::Command ghost =
            plan.command ? *plan.command : cmd::Command(cmd::BuildingDemolish{cell->x, cell->y, current_level(ctx)});
        show_ghost(ctx, ghost, 1, cells);
    }

private:
    // Has three outcomes: deleting shows price 0 without a ghost, moving shows price 0 with a
    // ghost, and goods that can't move show a dash and the ghost of a plain demolition.
    void goods_preview(WindowContext& ctx, const cmd::DemolishPlan& plan, std::vector<ScreenCell> cells) {
        if (removing()) {
            // Deleting the goods costs nothing and leaves no picture of a change.
            set_highlight(ctx, cells);
            show_price(ctx, 0);
            return;
        }
        if (plan.goods_movable && plan.command) {
            // Adds the target to the highlight, so source and destination show together. Its row
            // is raised by two per level: y 40 on level 3 becomes 34.
            cells.push_back({plan.goods_target.x, plan.goods_target.y - 2 * plan.level});
            set_highlight(ctx, cells);
            show_price(ctx, 0);
            show_ghost(ctx, *plan.command, 0, cells);
            return;
        }
        set_highlight(ctx, cells);
        show_price(ctx, std::nullopt);
        show_ghost(ctx, cmd::BuildingDemolish{cells.front().x, cells.front().y, current_level(ctx)}, 1, cells);
    }

    void press_goods(WindowContext& ctx, const cmd::DemolishPlan& plan, ScreenCell cell) {
        // Deleting needs remove mode and a goods_command. Otherwise the goods are moved, and if no
        // move is possible the player gets a message and nothing is built.
        if (removing() && plan.goods_command) {
            build(ctx, *plan.goods_command);
        } else if (!plan.goods_movable || !plan.command) {
            VLM_LOG("app", info, "demolish tool at ({}, {}): no free cell for the goods", cell.x, cell.y);
            ctx.show_text_message(builtin_text(Text::goods_no_room, ctx.language()));
        } else {
            build(ctx, *plan.command);
        }
    }

    std::uint32_t window_number_;
};

} // namespace

// Returns the base type, so building_tool can create the window without knowing its class.
std::unique_ptr<GameWindow> make_demolish_tool(const WindowEntry& row) {
    return std::make_unique<DemolishToolWindow>(row);
}

} // namespace vlm::app::tools
