#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::cli::construction {

namespace {

using sim::transport::Network;

/// Operation codes of a project frame. Picking (1), starting (2) and the whole build (7) need the
/// command executor's Super Project commands and stay unknown until it runs them.
enum class ProjectOp : std::uint8_t { line_step = 3, build_tick = 4, line_end = 5, note = 6, position = 8 };

/// The project window's lines that op 6 names for project 0 while it is built and once it is done.
constexpr std::uint32_t note_building = 45, note_finished = 85;
constexpr std::uint32_t not_found = 0xFFFFFFFF;

std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

int project_of(std::int16_t p0) {
    return p0 == 0 ? 0 : 1;
}

} // namespace

FrameOutcome run_project_frame(Network& network, std::span<const std::uint8_t> payload) {
    FrameOutcome outcome;
    if (payload.size() != project_payload) {
        outcome.error = "construction-step: project frame cut short";
        return outcome;
    }
    FrameReader reader(payload);
    sim::GameState state;
    state.cash = static_cast<std::int32_t>(reader.read_u32());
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
    switch (static_cast<ProjectOp>(code)) {
    case ProjectOp::line_step: {
        auto& record = state.super_projects[static_cast<std::size_t>(project)];
        const int result = sim::transport::project_line_step(network, project, record);
        response.add(static_cast<std::uint8_t>(RecordKind::status), bits(result), 0);
        break;
    }
    case ProjectOp::build_tick:
        response.add(static_cast<std::uint8_t>(RecordKind::status),
                     bits(sim::transport::project_build_tick(network, state)), 0);
        break;
    case ProjectOp::line_end:
        response.add(static_cast<std::uint8_t>(RecordKind::query),
                     sim::transport::project_line_end_ok(network, state, p[0], p[1], p[2]) ? 1 : 0, 0);
        break;
    case ProjectOp::note: {
        const auto project_state = static_cast<sim::transport::ProjectState>(state.super_projects[0].state);
        if (p[0] == 0 && project_state == sim::transport::ProjectState::building)
            response.add(static_cast<std::uint8_t>(RecordKind::project), note_building, 0);
        else if (p[0] == 0 && project_state == sim::transport::ProjectState::finished)
            response.add(static_cast<std::uint8_t>(RecordKind::project), note_finished, 0);
        break;
    }
    case ProjectOp::position: {
        const auto position = sim::transport::project_position(state, project);
        response.add(static_cast<std::uint8_t>(RecordKind::query),
                     position.found ? bits(position.x + position.y * 256) : not_found, 0);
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
