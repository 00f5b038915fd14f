// The construction-step command takes its frames from an outside driver. The input becomes an op,
// a project or a city payload (the input repeated to the payload's size) whose operation is chosen
// by the first byte among the built ones (a drag, a station click, a station stage, a slope, a value
// query or a vehicle's schedule; a pick, a start, a line step, the build timetable, a guideway test,
// the project's note, a whole build or its place; a building tool or the land tool), or is the raw
// byte; the frame runs on a fresh network, and what it answers must be a well-formed response whose
// image loads again unchanged, and a whole build must stay within its step limit. The frame reader
// also reads the raw input in steps the input chooses.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include <vlm/cli/construction_frames.hpp>
#include <vlm/sim/city/city.hpp>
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

/// A city frame on a city made over the network, as the command keeps one beside it.
FrameOutcome run_city(Network& network, std::span<const std::uint8_t> payload) {
    auto city = std::make_unique<vlm::sim::city::City>(&network);
    return run_city_frame(network, *city, payload);
}

/// The frame's kind: where its response puts the state image and what follows it, where the
/// payload keeps its operation code, and how it runs.
struct FrameKind {
    std::size_t payload_size;
    std::size_t image_at;
    std::size_t after_image; ///< bytes between the image and the record count
    std::size_t code_from_end;
    FrameOutcome (*run)(Network&, std::span<const std::uint8_t>);
    const char* cut_short;
};

constexpr FrameKind op_kind = {op_payload, 4, 0, 13, run_op_frame, "construction-step: op frame cut short"};
constexpr FrameKind project_kind = {
    project_payload, 52, 0, 13, run_project_frame, "construction-step: project frame cut short"};
constexpr FrameKind city_kind = {city_payload, 20,       2 * city_block_words,
                                 17,           run_city, "construction-step: city frame cut short"};

void run_frame(std::span<const std::uint8_t> data) {
    Repeat in(data);
    const std::uint8_t choice = in.next();
    // 0x00..0x6F op frames, 0x70..0xBF project frames, 0xC0..0xEF city frames; from 0xF0 on the
    // frames of the three kinds keep their raw code.
    const FrameKind& kind = choice < 0xF0 ? (choice < 0x70   ? op_kind
                                             : choice < 0xC0 ? project_kind
                                                             : city_kind)
                                          : (choice < 0xF5   ? op_kind
                                             : choice < 0xFA ? project_kind
                                                             : city_kind);
    std::vector<std::uint8_t> payload = in.take(kind.payload_size);
    const std::size_t code_at = kind.payload_size - kind.code_from_end;
    const std::uint8_t ops[] = {1, 2, 3, 4, 5, 8};
    const std::uint8_t project_ops[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t city_ops[] = {6, 7};
    if (choice < 0x70)
        payload[code_at] = ops[choice % std::size(ops)];
    else if (choice < 0xC0)
        payload[code_at] = project_ops[choice % std::size(project_ops)];
    else if (choice < 0xF0)
        payload[code_at] = city_ops[choice % std::size(city_ops)];

    auto network = std::make_unique<Network>();
    const FrameOutcome outcome = kind.run(*network, payload);
    if (!outcome.ok()) {
        check(outcome.response.empty());
        return;
    }
    const std::vector<std::uint8_t>& response = outcome.response;
    const std::size_t records_at = kind.image_at + state_image_size + kind.after_image;
    check(response.size() >= records_at + 2);
    FrameReader reader(response);
    reader.read_bytes(records_at);
    const auto count = static_cast<std::uint16_t>(reader.read_i16());
    check(response.size() == records_at + 2 + record_size * count);

    // A whole build answers its steps last.
    constexpr std::uint8_t whole_build = 7;
    if (&kind == &project_kind && payload[code_at] == whole_build && count > 0) {
        FrameReader last(std::span(response).last(record_size));
        const std::uint8_t record_kind = last.read_u8();
        check(record_kind != static_cast<std::uint8_t>(RecordKind::status) || last.read_u32() <= max_build_steps);
    }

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
