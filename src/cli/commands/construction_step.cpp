/*
 * Reads tagged frames from standard input in a loop and answers each operation frame on standard
 * output with a length and a payload. One network and one city live for the whole run: a tables
 * frame fills their tables, and each later operation frame passes the network to its handler.
 * Operations are therefore turned away until tables have arrived. The first failure of any kind is
 * logged and ends the run.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/construction_frames.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/network.hpp>

namespace {

namespace frames = vlm::cli::construction;
using frames::Tag;

constexpr std::size_t data_segment_size = 65536;
// Each of the two name fields takes 17 bytes behind the data segment, which makes a tables payload
// of 65536 + 34 = 65570 bytes.
constexpr std::size_t name_pattern_size = 17;

/// Ends the run with a logged failure.
int fail(std::string_view message) {
    VLM_LOG("cli", error, "{}", message);
    return 1;
}

/// A name pattern: the text up to the first NUL byte of its field.
std::string pattern(const std::uint8_t* field) {
    const auto* text = reinterpret_cast<const char*>(field);
    // strnlen stops at the field's end, so a name that fills all 17 bytes without a NUL is taken
    // whole and the next field is not read.
    return std::string(text, strnlen(text, name_pattern_size));
}

// Expects a payload of tables_payload bytes, which run has read in full. Both sets of tables are
// reset before they are filled, so a second tables frame leaves nothing of the first behind. The
// city is refreshed last, once its new tables are in place.
void load_tables(vlm::sim::transport::Network& network, vlm::sim::city::City& city,
                 const std::vector<std::uint8_t>& payload) {
    const std::span<const std::uint8_t> segment(payload.data(), data_segment_size);
    network.tables = vlm::sim::transport::Tables{};
    network.tables.fill(0, segment);
    network.tables.station_name = pattern(payload.data() + data_segment_size);
    network.tables.bus_stop_name = pattern(payload.data() + data_segment_size + name_pattern_size);
    city.tables = vlm::sim::city::CityTables{};
    city.tables.fill(0, segment);
    city.refresh_tables();
}

// The length is 4 bytes, low byte first, and does not count itself. If it cannot be written
// completely, the payload is not attempted.
bool write_response(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> length;
    frames::put_u32(length, static_cast<std::uint32_t>(payload.size()));
    const auto text = [](const std::vector<std::uint8_t>& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    return vlm::cli::write_text(stdout, text(length)) == length.size() && vlm::cli::write_stdout(text(payload));
}

// Returns 0 when the input ends between frames or a quit frame comes, 1 for any failure and 2 for
// an unexpected argument.
int run(const vlm::cli::Context& context) {
    if (!context.args.empty()) {
        VLM_LOG("cli", error,
                "construction-step: unexpected argument '{}' (it takes none; frames come on standard input)",
                vlm::log::printable(context.args[0], 256));
        return 2;
    }
    static_assert(data_segment_size + 2 * name_pattern_size == frames::tables_payload);
    // A driver that stops reading fails the response it was sent (exit 1, naming the broken pipe)
    // instead of ending the tool by the signal.
    const auto sigpipe_before = std::signal(SIGPIPE, SIG_IGN);
    // Puts the former handler back on every way out of run. SIG_ERR means that the signal call
    // itself failed, so there is nothing to restore.
    struct Restore {
        void (*handler)(int);
        ~Restore() {
            if (handler != SIG_ERR) std::signal(SIGPIPE, handler);
        }
    } const restore{sigpipe_before};
    // Both are large; the network is the transport side of a whole map.
    auto network = std::make_unique<vlm::sim::transport::Network>();
    // The city is given the network's address. Being declared second, it is destroyed first, so
    // the network outlives it.
    auto city = std::make_unique<vlm::sim::city::City>(network.get());
    bool tables_loaded = false;
    // One buffer serves every frame, so its memory is reused from one frame to the next.
    std::vector<std::uint8_t> payload;
    // Reads one operation frame, runs it and writes its response: 0 to go on, else the exit code.
    const auto operate = [&](std::size_t size, std::string_view cut_short, auto handler) {
        payload.resize(size);
        // Once a tag has been read, the end of the input is a failure, not a normal stop.
        if (!frames::read_exact(payload)) return fail(cut_short);
        const frames::FrameOutcome outcome = handler(*network, payload);
        // A failed operation writes nothing to standard output; the driver sees the exit code, not
        // a response.
        if (!outcome.ok()) return fail(outcome.error);
        // The tool's entry says why the response was lost.
        if (!write_response(outcome.response)) return 1;
        return 0;
    };

    for (;;) {
        std::uint8_t tag = 0;
        // Cleared so that a value left by an earlier call is not taken for the reason of a failed
        // read. If the read sets none, EIO is reported.
        errno = 0;
        if (!frames::read_exact({&tag, 1})) {
            // The end of the input between frames ends the run; a failed read is no end.
            if (!std::ferror(stdin)) return 0;
            const int reason = errno != 0 ? errno : EIO;
            return fail(fmt::format("construction-step: cannot read standard input: {}",
                                    std::generic_category().message(reason)));
        }
        switch (static_cast<Tag>(tag)) {
        case Tag::tables:
            payload.assign(frames::tables_payload, 0);
            if (!frames::read_exact(payload)) return fail("construction-step: tables frame cut short");
            load_tables(*network, *city, payload);
            tables_loaded = true;
            break;
        case Tag::op:
            if (!tables_loaded) return fail("construction-step: an op frame before the tables frame");
            // Any code but 0 ends the run with it; 0 goes on to the next tag.
            if (const int code =
                    operate(frames::op_payload, "construction-step: op frame cut short", frames::run_op_frame))
                return code;
            break;
        case Tag::city:
            if (!tables_loaded) return fail("construction-step: a city frame before the tables frame");
            // The city handler needs the city as well as the network, so the lambda supplies it
            // and fits the two-argument call in operate.
            if (const int code = operate(frames::city_payload, "construction-step: city frame cut short",
                                         [&](vlm::sim::transport::Network& net, std::span<const std::uint8_t> bytes) {
                                             return frames::run_city_frame(net, *city, bytes);
                                         }))
                return code;
            break;
        case Tag::project:
            if (!tables_loaded) return fail("construction-step: a project frame before the tables frame");
            if (const int code = operate(frames::project_payload, "construction-step: project frame cut short",
                                         frames::run_project_frame))
                return code;
            break;
        case Tag::quit:
            return 0;
        // A frame carries no length of its own; its size follows from its tag. An unknown tag
        // therefore cannot be skipped, as the start of the next frame is not known.
        default:
            VLM_LOG("cli", error, "construction-step: unknown frame tag {:#04x}", tag);
            return 1;
        }
    }
}

constexpr std::string_view help_text = "usage: construction-step\n"
                                       "  a binary filter for an outside driver: it reads frames from standard input\n"
                                       "  and answers each operation on standard output. A tables frame ('T') of the\n"
                                       "  program file's tables comes first; then operation frames on a map's state\n"
                                       "  image: 'O' (track drags, slopes, value queries), 'C' (the city's building\n"
                                       "  and land tools) and 'S' (Super Project operations). 'Q' or the end of the\n"
                                       "  input ends it. It takes no arguments.\n";

// Hands run and the help text to the command line at namespace scope; nothing here calls run
// directly.
const vlm::cli::CommandRegistration registration({"construction-step", "",
                                                  "run construction commands on state images from stdin (local "
                                                  "oracle comparison)",
                                                  run, help_text});

} // namespace
