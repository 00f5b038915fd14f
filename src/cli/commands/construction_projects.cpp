#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::cli::construction {

namespace {

using sim::transport::Network;

/// Operation codes of a project frame.
enum class ProjectOp : std::uint8_t {
    pick = 1,
    start = 2,
    line_step = 3,
    build_tick = 4,
    line_end = 5,
    note = 6,
    whole_build = 7,
    position = 8,
};

/// The project window's lines that op 6 names for project 0 while it is built and once it is done.
constexpr std::uint32_t note_building = 45, note_finished = 85;
constexpr std::uint32_t not_found = 0xFFFFFFFF;
/// A whole build gives up after more blocked steps in a row than this.
constexpr int max_blocked_in_row = 3;

std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

int project_of(std::int16_t p0) {
    return p0 == 0 ? 0 : 1;
}

void add(StepResponse& response, RecordKind kind, std::uint32_t first, std::uint32_t second = 0) {
    response.add(static_cast<std::uint8_t>(kind), first, second);
}

/// The commands of a project frame act on its game state and the network, with no city and the
/// default rule options.
struct CommandWorld {
    sim::RuleOptions rules;
    sim::cmd::Target target;

    CommandWorld(Network& network, sim::GameState& state) {
        target.state = &state;
        target.rules = &rules;
        target.network = &network;
    }
    CommandWorld(const CommandWorld&) = delete;
    CommandWorld& operator=(const CommandWorld&) = delete;
};

/// Picks the place p2, p3 with direction p1 for project p0; a pick books nothing.
void pick(const sim::cmd::Target& target, const std::array<std::int16_t, 4>& p, StepResponse& response) {
    const sim::cmd::SuperProjectPick command{p[0], p[1], p[2], p[3], 0};
    report_result(sim::cmd::apply(command, target, false), 0, false, 0, response);
}

/// Starts project p0 at its quoted cost: the cost when the quote lets it start, what left the cash,
/// and the project window's line for the rail once it is being built.
sim::cmd::Result start(const sim::cmd::Target& target, std::int16_t p0, StepResponse& response) {
    sim::GameState& state = *target.state;
    const sim::transport::ProjectQuote quote = sim::transport::project_quote(*target.network, state, project_of(p0));
    const std::int64_t before = state.cash;
    const sim::cmd::Result result = sim::cmd::apply(sim::cmd::SuperProjectStart{p0, 0}, target, false);
    report_result(result, bits(quote.cost), quote.status == sim::transport::ProjectQuote::ok,
                  clamp_i32(before - state.cash), response);
    if (result.code == sim::cmd::Code::ok && p0 == 0) add(response, RecordKind::project, note_building);
    return result;
}

/// Builds a started line from its head to the far edge, one step at a time, and completes the
/// project when the line is through: the steps taken and the last step's result.
void build_line(Network& network, int project, sim::SuperProject& record, StepResponse& response) {
    std::uint32_t steps = 0;
    int last = 0;
    int blocked = 0;
    while (steps < max_build_steps) {
        last = sim::transport::project_line_step(network, project, record);
        ++steps;
        if (last == 1) break;
        blocked = last < 0 ? blocked + 1 : 0;
        if (blocked > max_blocked_in_row) break;
    }
    if (last == 1) {
        record.state = static_cast<std::int16_t>(sim::transport::ProjectState::finished);
        sim::transport::project_complete(network, project, record);
    }
    add(response, RecordKind::status, steps, bits(last));
}

} // namespace

FrameOutcome run_project_frame(Network& network, std::span<const std::uint8_t> payload) {
    FrameOutcome outcome;
    if (payload.size() != project_payload) {
        outcome.error = "construction-step: project frame cut short";
        return outcome;
    }
    FrameReader reader(payload);
    sim::GameState state = frame_state(static_cast<std::int32_t>(reader.read_u32()));
    state.weekday = static_cast<std::uint16_t>(reader.read_i16());
    state.hour = static_cast<std::uint16_t>(reader.read_i16());
    state.sub_tick = static_cast<std::uint16_t>(reader.read_i16());
    read_project_records(state, reader);
    if (!load_state_image(network, reader.read_bytes(state_image_size))) {
        outcome.error = "construction-step: state image rejected";
        return outcome;
    }
    const std::uint8_t code = reader.read_u8();
    std::array<std::int16_t, 4> p{};
    for (std::int16_t& value : p)
        value = reader.read_i16();

    StepResponse response;
    const int project = project_of(p[0]);
    auto& record = state.super_projects[static_cast<std::size_t>(project)];
    const CommandWorld world(network, state);
    switch (static_cast<ProjectOp>(code)) {
    case ProjectOp::pick:
        pick(world.target, p, response);
        break;
    case ProjectOp::start:
        start(world.target, p[0], response);
        break;
    case ProjectOp::whole_build:
        pick(world.target, p, response);
        if (record.level > 0 && start(world.target, p[0], response).code == sim::cmd::Code::ok)
            build_line(network, project, record, response);
        break;
    case ProjectOp::line_step:
        add(response, RecordKind::status, bits(sim::transport::project_line_step(network, project, record)));
        break;
    case ProjectOp::build_tick:
        add(response, RecordKind::status, bits(sim::transport::project_build_tick(network, state)));
        break;
    case ProjectOp::line_end:
        add(response, RecordKind::query, sim::transport::project_line_end_ok(network, state, p[0], p[1], p[2]) ? 1 : 0);
        break;
    case ProjectOp::note: {
        const auto project_state = static_cast<sim::transport::ProjectState>(state.super_projects[0].state);
        if (p[0] == 0 && project_state == sim::transport::ProjectState::building)
            add(response, RecordKind::project, note_building);
        else if (p[0] == 0 && project_state == sim::transport::ProjectState::finished)
            add(response, RecordKind::project, note_finished);
        break;
    }
    case ProjectOp::position: {
        const auto position = sim::transport::project_position(state, project);
        add(response, RecordKind::query, position.found ? bits(position.x + position.y * 256) : not_found);
        break;
    }
    default:
        outcome.error = fmt::format("construction-step: unknown project op {}", code);
        return outcome;
    }

    std::vector<std::uint8_t>& out = outcome.response;
    out.reserve(52 + state_image_size + 2 + response.bytes.size());
    put_u32(out, bits(clamp_i32(state.cash)));
    write_project_records(state, out);
    write_state_image(network, out);
    put_u16(out, response.count);
    out.insert(out.end(), response.bytes.begin(), response.bytes.end());
    return outcome;
}

} // namespace vlm::cli::construction
