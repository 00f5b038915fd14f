#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/transport/network.hpp>

/// The byte work of the construction-step exchange: frames of a tag byte and a payload of fixed size
/// come in on standard input, responses of a length and a payload go out. Every multi-byte value is
/// little-endian.
namespace vlm::cli::construction {

/// Payload sizes by frame tag.
inline constexpr std::size_t tables_payload = 65570;
inline constexpr std::size_t op_payload = 119423;
inline constexpr std::size_t city_payload = 122551;
inline constexpr std::size_t project_payload = 119469;

/// The network's part of a save set followed by its three block tables.
inline constexpr std::size_t state_image_size = 119398;
/// The city's block of tables in a city frame, in 16-bit words.
inline constexpr std::size_t city_block_words = 1557;
/// One response record: its kind, then two 32-bit values.
inline constexpr std::size_t record_size = 9;

/// A whole build of a project's line gives up after this many steps: a line crosses the map in at
/// most 128 cells, so the limit stops no line that can be built.
inline constexpr std::uint32_t max_build_steps = 400;

/// Frame tags.
enum class Tag : std::uint8_t { tables = 'T', op = 'O', city = 'C', project = 'S', quit = 'Q' };

/// A read view of one payload in memory. A read past the end gives 0 and leaves the position at
/// the end, so a cut payload can never reach beyond its bytes.
struct FrameReader {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;

    explicit FrameReader(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}
    std::int16_t read_i16();
    std::uint32_t read_u32();
    std::uint8_t read_u8();
    /// The next `count` bytes; an empty span when fewer are left.
    std::span<const std::uint8_t> read_bytes(std::size_t count);
};

void put_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value);

/// The records an operation answers; the count wraps at 16 bits as it travels in 16.
struct StepResponse {
    std::vector<std::uint8_t> bytes;
    std::uint16_t count = 0;

    void add(std::uint8_t kind, std::uint32_t first, std::uint32_t second);
};

/// Record kinds.
enum class RecordKind : std::uint8_t {
    message = 1, ///< a message pair
    amount = 2,  ///< a price, or the value that goes with a raised flag
    value = 3,   ///< a class or a kind, and what was booked
    status = 4,
    stage = 5,
    query = 6,
    project = 7,     ///< a project's note for the player: its window line
    effect = 8,      ///< a placement's change for the ships or planes: what changed; its x, y and direction
    route_entry = 9, ///< a schedule row: station, flags, arrival, departure; row index and platform, direction
};

/// The records of a command's result: the flag's value, the message unless it only says the cash
/// was short, and the amount.
void report_result(const sim::cmd::Result& result, std::uint32_t value, bool flag, std::int32_t amount,
                   StepResponse& response);

std::int32_t clamp_i32(std::int64_t value);

/// The game state of one operation frame: the frame's cash, kept by every booking within the cash
/// limits of the default rule options, as a running game keeps it within its own.
sim::GameState frame_state(std::int32_t cash);

/// Reads exactly the span's size from standard input; false at the end of input or on an error.
bool read_exact(std::span<std::uint8_t> buffer);

/// Loads the map layers, the save-file blocks and the block tables of a state image; false when the
/// image has another size or a loader refuses its part.
bool load_state_image(sim::transport::Network& network, std::span<const std::uint8_t> image);
/// Appends the state image of the network as it stands.
void write_state_image(const sim::transport::Network& network, std::vector<std::uint8_t>& out);

void read_city_block(std::span<std::uint16_t, city_block_words> block, FrameReader& reader);
/// Fills the game state's two Super Project records, twelve words each.
void read_project_records(sim::GameState& state, FrameReader& reader);
/// Appends the two records in the same layout.
void write_project_records(const sim::GameState& state, std::vector<std::uint8_t>& out);

/// What an operation frame came to: the response payload, or the message that fails the frame.
struct FrameOutcome {
    std::vector<std::uint8_t> response;
    std::string error;
    bool ok() const { return error.empty(); }
};

/// Runs the transport operation of one op payload on the network: a track drag (1), a slope (4) or
/// a value query (5). The network keeps the state the operation left.
FrameOutcome run_op_frame(sim::transport::Network& network, std::span<const std::uint8_t> payload);
/// Runs the city operation of one city payload on the network and the city: a building tool (6) or
/// the land tool (7). The subsidiary table and the footprint and port counts come from the frame.
FrameOutcome run_city_frame(sim::transport::Network& network, sim::city::City& city,
                            std::span<const std::uint8_t> payload);
/// Runs the Super Project operation of one project payload: a pick (1), a start (2), a line step
/// (3), the building timetable (4), a guideway test (5), the project's note (6), a pick, start and
/// build of the whole line (7) or the picked place (8). Picks and starts go through the command
/// executor, without a city.
FrameOutcome run_project_frame(sim::transport::Network& network, std::span<const std::uint8_t> payload);

} // namespace vlm::cli::construction
