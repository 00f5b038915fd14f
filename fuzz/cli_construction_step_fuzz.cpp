// The construction-step command takes its frames from an outside driver. The input becomes an op
// payload or a project payload (the input repeated to the payload's size) whose operation is chosen
// by the first byte among the built ones (a drag, a station click, a station stage, a slope, a value
// query or a vehicle's schedule; a line step, the build timetable, a guideway test, the project's
// note or its place), or is the raw byte; the frame runs on a fresh network, and what it answers
// must be a well-formed response whose image loads again unchanged. The frame reader also reads the
// raw input in steps the input chooses.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/transport/network.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::cli::construction;
using vlm::fuzz::check;
using vlm::fuzz::Repeat;
using vlm::sim::transport::Network;

void read_raw(std::span<const std::uint8_t> bytes) {
    FrameReader reader(bytes);
    std::size_t steps = 0;
    while (reader.position < reader.size && steps++ < 64) {
        switch (reader.read_u8() % 4) {
        case 0:
            reader.read_i16();
            break;
        case 1:
            reader.read_u32();
            break;
        default:
            reader.read_bytes(reader.read_u8());
        }
        check(reader.position <= reader.size);
    }
}

/// The frame's kind: where its response puts the state image, and how it runs.
struct FrameKind {
    std::size_t payload_size;
    std::size_t image_at;
    FrameOutcome (*run)(Network&, std::span<const std::uint8_t>);
    const char* cut_short;
};

constexpr FrameKind op_kind = {op_payload, 4, run_op_frame, "construction-step: op frame cut short"};
constexpr FrameKind project_kind = {project_payload, 52, run_project_frame,
                                    "construction-step: project frame cut short"};

void run_frame(std::span<const std::uint8_t> data) {
    Repeat in(data);
    const std::uint8_t choice = in.next();
    const bool project = choice < 0xF0 ? choice >= 0x80 : choice >= 0xF8;
    const FrameKind& kind = project ? project_kind : op_kind;
    std::vector<std::uint8_t> payload = in.take(kind.payload_size);
    // The operation code and its parameters close both payloads the same way.
    const std::size_t code_at = kind.payload_size - 13;
    const std::uint8_t ops[] = {1, 2, 3, 4, 5, 8};
    const std::uint8_t project_ops[] = {3, 4, 5, 6, 8};
    if (choice < 0x80)
        payload[code_at] = ops[choice % std::size(ops)];
    else if (choice < 0xF0)
        payload[code_at] = project_ops[choice % std::size(project_ops)];

    auto network = std::make_unique<Network>();
    const FrameOutcome outcome = kind.run(*network, payload);
    if (!outcome.ok()) {
        check(outcome.response.empty());
        return;
    }
    const std::vector<std::uint8_t>& response = outcome.response;
    check(response.size() >= kind.image_at + state_image_size + 2);
    FrameReader reader(response);
    reader.read_bytes(kind.image_at + state_image_size);
    const auto count = static_cast<std::uint16_t>(reader.read_i16());
    check(response.size() == kind.image_at + state_image_size + 2 + record_size * count);

    const std::span<const std::uint8_t> image(response.data() + kind.image_at, state_image_size);
    auto again = std::make_unique<Network>();
    check(load_state_image(*again, image));
    std::vector<std::uint8_t> written;
    write_state_image(*again, written);
    check(std::equal(written.begin(), written.end(), image.begin(), image.end()));

    // A payload one byte short is a frame cut short, whatever it holds.
    payload.pop_back();
    check(kind.run(*network, payload).error == kind.cut_short);
}

} // namespace

// A value query over a large block off the map logs every cell it reads there; the crash ring keeps
// no lines, so that such an input is judged by what it does and not by the cost of its log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vlm::log::Config config;
    config.levels = "off";
    config.ring_level = vlm::log::Level::off;
    config.use_environment = false;
    (void)vlm::log::init(config, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    read_raw(bytes);
    run_frame(bytes);
    return 0;
}
