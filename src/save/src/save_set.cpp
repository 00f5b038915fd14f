/*
 * Holds a game's folder in memory as fixed-size file buffers, with an optional marker block and an
 * optional JSON sidecar, and moves it between disk, buffers and live state. Reading tolerates
 * missing or odd-sized files and lists them in a report; writing prepares part files before it
 * replaces anything. The state methods come in pairs, one taking values out of the buffers and one
 * putting them back. What the fixed files cannot hold goes into the sidecar, so both halves of a
 * pair must use the same member. The load rules then bring a decoded state to the point where play
 * resumes.
 */
#include <vlm/save/save_set.hpp>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/extended_records.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/economy.hpp>

namespace vlm::save {

namespace {

// Bytes per record in the station, stop and vehicle files. Offsets in to_state and from_state
// count from the start of a record: the station at index 2 begins at byte 120.
constexpr std::size_t station_record = 60;
constexpr std::size_t stop_record = 52;
constexpr std::size_t vehicle_record = 64;
constexpr std::size_t summarised_vehicles = 50; // the further summaries belong to the extra buses
// Clears the top bit of a CJ byte and keeps the other seven, so 0xC5 becomes 0x45.
constexpr std::uint8_t cj_kept_bits = 0x7F;
// The AV.DAT words the original clears when it loads a game that is not a running one.
constexpr std::size_t vanilla_cleared_words[] = {4, 28, 30};

// Keys shared by a writer and its reader: set_av stores the first two for av(), and write_network
// the last two for load_network. Changing a key makes sidecars already written lose that member on
// loading.
constexpr std::string_view member_money64 = "money64";
constexpr std::string_view member_count_limits = "count_limits";
constexpr std::string_view member_freight_stops = "freight_stops";
constexpr std::string_view member_extra_buses = "extra_buses";

// The table lists a map's files first, so a map is the leading part of the table and a save goes
// on past it.
std::size_t file_count(bool save) {
    return save ? save_file_count : map_file_count;
}

// The folder's own name: the last element, also when the path ends in separators.
std::string folder_name(const std::filesystem::path& folder) {
    std::string text = log::to_utf8(folder);
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    const std::size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Looks only at the first three letters, so "SAVE01" and "saved" both match. That is a weak sign,
// which is why read_into also looks at the files.
bool named_like_a_save(const std::filesystem::path& folder) {
    std::string name = folder_name(folder);
    if (name.size() < 3) return false;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return name.starts_with("sav");
}

// A resized buffer is brought back to its table size before it takes a file's bytes.
void restore_size(std::vector<std::uint8_t>& buffer, std::size_t size) {
    // Bytes within the size are kept and added ones are zero. read_files relies on this, because a
    // missing file leaves the buffer's content in place.
    if (buffer.size() != size) buffer.resize(size, 0);
}

void add(IoReport& report, std::string file, IoProblemKind kind, std::uint64_t size, std::uint64_t expected,
         std::string text) {
    report.problems.push_back({std::move(file), kind, size, expected, std::move(text)});
}

// Works on a copy, so that write can give a save its CJ content without changing the set.
// reset_save_only_files does the same in place.
std::vector<std::uint8_t> masked_cj(const std::vector<std::uint8_t>& cj) {
    std::vector<std::uint8_t> out = cj;
    for (auto& byte : out)
        byte &= cj_kept_bits;
    return out;
}

// Sets or erases a member of the sidecar's further members, by whether `value` is an object.
void keep_member(SaveSet& set, std::string_view key, Json value) {
    // sidecar() creates a sidecar when there is none, so a set gets one only when there is
    // something to keep. Without the erase, a member from an earlier state would be applied over
    // newer file contents at the next load.
    if (value.is_object())
        set.sidecar().extra.set(std::string(key), std::move(value));
    else if (set.has_sidecar())
        set.sidecar().extra.erase(key);
}

// Reads as many files as set.is_save calls for, so the kind must be settled first. A file that is
// missing or unreadable is reported and the loop goes on.
void read_files(SaveSet& set, const std::filesystem::path& folder, IoReport& report) {
    const std::string where = log::path_text(folder);
    for (std::size_t i = 0; i < file_count(set.is_save); ++i) {
        const SaveFileInfo& info = save_file_table[i];
        std::vector<std::uint8_t>& buffer = set.file(info.file);
        restore_size(buffer, info.size);
        const std::string name(info.name);
        const auto path = find_file(folder, info.name);
        if (!path) {
            add(report, name, IoProblemKind::missing, 0, info.size, "missing (buffer keeps its previous content)");
            VLM_LOG("save", warn, "{}: file missing in '{}'", name, where);
            continue;
        }
        // The size comes from the open file, and no more than the table size is ever read.
        BoundedRead read = read_bounded(*path, info.size);
        if (read.error) {
            add(report, name, IoProblemKind::unreadable, 0, info.size,
                fmt::format("cannot read '{}'", log::path_text(*path)));
            VLM_LOG("save", error, "{}: cannot read '{}'", name, log::path_text(*path));
            continue;
        }
        // read_bounded returns no more than info.size bytes, so the copy fits. A shorter file
        // leaves the rest of the buffer alone: with 100 bytes for a table size of 400, bytes 100
        // to 399 keep what they held.
        std::copy(read.bytes.begin(), read.bytes.end(), buffer.begin());
        if (read.over_limit) {
            // A file that grew after its size was taken can be over the limit although the size
            // says otherwise. It then holds at least one byte more than the table size: a reported
            // 390 for a table size of 400 gives 401.
            const std::uint64_t found = std::max<std::uint64_t>(read.size, info.size + 1);
            add(report, name, IoProblemKind::longer, found, info.size,
                fmt::format("{} bytes, expected {}: extra bytes ignored", found, info.size));
            VLM_LOG("save", warn, "{}: {} bytes, expected {}", name, found, info.size);
        } else if (read.bytes.size() < info.size) {
            const std::size_t found = read.bytes.size();
            add(report, name, IoProblemKind::shorter, found, info.size,
                fmt::format("{} bytes, expected {}: only the first {} bytes are overwritten", found, info.size, found));
            VLM_LOG("save", warn, "{}: {} bytes, expected {}", name, found, info.size);
        }
    }
}

// The save marker is tried first, and the first one that can be read whole becomes the block. One
// that is unreadable or too long is passed over without a problem in the report.
void read_marker(SaveSet& set, const std::filesystem::path& folder) {
    for (const std::string_view marker : {save_marker, map_marker}) {
        const auto path = find_file(folder, marker);
        if (!path) continue;
        BoundedRead read = read_bounded(*path, marker_max_bytes, OverLimit::read_nothing);
        if (read.error || read.over_limit) continue;
        set.attach_block(std::string(marker), std::move(read.bytes));
        return;
    }
}

// Assigns the sidecar only once a whole one has been parsed, so the caller must clear an old one
// first. A folder without the file is no problem and adds nothing to the report.
void read_sidecar(std::optional<Sidecar>& sidecar, const std::filesystem::path& folder, IoReport& report) {
    const std::string name(sidecar_file_name);
    const auto path = find_file(folder, sidecar_file_name);
    if (!path) return;
    SidecarText text = read_sidecar_text(*path);
    if (text.status == SidecarText::Status::too_large) {
        std::string problem = fmt::format("{} bytes, more than the limit of {}; ignored", text.size, sidecar_max_bytes);
        VLM_LOG("save", warn, "ignoring sidecar: {}", problem);
        add(report, name, IoProblemKind::malformed_sidecar, text.size, 0, std::move(problem));
        return;
    }
    if (text.status == SidecarText::Status::unreadable) {
        add(report, name, IoProblemKind::unreadable, 0, 0, "cannot read");
        return;
    }
    // Text that is not a JSON object throws: a set read without its sidecar would lose the money,
    // mods and map layers that only the sidecar holds.
    Sidecar parsed;
    try {
        parsed = Sidecar::from_json_text(text.text());
    } catch (const formats::FormatError& e) {
        const std::string_view what = e.what();
        // The message gets the file name in front unless it already begins with it, so the name
        // does not appear twice.
        if (what.starts_with(sidecar_file_name)) throw;
        throw formats::FormatError(fmt::format("{}: {}", sidecar_file_name, what));
    }
    // A newer version is loaded all the same; the report only says that it may not work.
    if (parsed.file_version > sidecar_version) {
        std::string problem =
            fmt::format("written by sidecar version {} (this release knows {}); loaded, may not work correctly",
                        parsed.file_version, sidecar_version);
        VLM_LOG("save", warn, "{}", problem);
        add(report, name, IoProblemKind::newer_sidecar, text.size, 0, std::move(problem));
    }
    sidecar = std::move(parsed);
}

// Writes the scenario into whichever of the two members is present as an object, and adds neither.
// Each member is copied, changed and stored again under its key, so its other contents stay.
void set_scenario_in_extension(Sidecar& sidecar, std::uint16_t scenario) {
    for (const std::string_view key : {"catalogue", "piece_layer"}) {
        const Json* member = sidecar.extra.find(key);
        if (!member || !member->is_object()) continue;
        Json changed = *member;
        changed.set("scenario", Json::from_int(scenario));
        sidecar.extra.set(std::string(key), std::move(changed));
    }
}

} // namespace

std::string_view io_problem_kind_name(IoProblemKind kind) {
    switch (kind) {
    case IoProblemKind::missing:
        return "missing";
    case IoProblemKind::unreadable:
        return "unreadable";
    case IoProblemKind::shorter:
        return "shorter than expected";
    case IoProblemKind::longer:
        return "longer than expected";
    case IoProblemKind::malformed_sidecar:
        return "malformed sidecar";
    case IoProblemKind::newer_sidecar:
        return "newer sidecar";
    }
    return "?";
}

// Joins the problems in the order they were found. A problem without a text of its own is
// described by the name of its kind.
std::string IoReport::summary() const {
    if (problems.empty()) return "no problems";
    std::string out;
    for (const IoProblem& problem : problems) {
        if (!out.empty()) out += "; ";
        out += fmt::format("{}: {}", problem.file,
                           problem.text.empty() ? io_problem_kind_name(problem.kind) : problem.text);
    }
    return out;
}

// SetKind::detect counts as a save until read_into decides. Buffers are made for the whole table,
// in a map too, so file() finds one of the right size whichever kind is read or written later.
SaveSet::SaveSet(SetKind kind) : is_save(kind != SetKind::map) {
    for (const SaveFileInfo& info : save_file_table)
        files_[static_cast<std::size_t>(info.file)].assign(info.size, 0);
}

SaveSet SaveSet::read(const std::filesystem::path& folder, SetKind kind, IoReport& report) {
    SaveSet set(kind);
    set.read_into(folder, kind, report);
    return set;
}

// The kind comes first, because it says how many files to read, and the scenario last, because it
// needs both AV.DAT and the sidecar. A folder that is not a directory throws before the set
// changes; a malformed sidecar throws after the buffers have been filled.
void SaveSet::read_into(const std::filesystem::path& folder, SetKind kind, IoReport& report) {
    const std::string where = log::path_text(folder);
    VLM_LOG_SCOPE("SaveSet::read", "folder={} kind={}", where, static_cast<int>(kind));
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw formats::FormatError(fmt::format("save folder '{}' does not exist or is not a directory", where));
    report = IoReport{};

    if (kind == SetKind::detect) {
        // Table rows past map_file_count belong to saves only, so finding any one of them settles
        // the kind.
        const bool has_save_file =
            std::any_of(save_file_table.begin() + map_file_count, save_file_table.end(),
                        [&](const SaveFileInfo& info) { return find_file(folder, info.name).has_value(); });
        // A map folder the editor wrote carries its "MAP" marker, so a map kept in a folder called,
        // say, "saved" is not taken for a save that lacks its three files.
        is_save = has_save_file || (named_like_a_save(folder) && !find_file(folder, "MAP"));
    } else {
        is_save = kind == SetKind::save;
    }
    // Clears what an earlier game left in CI, CE and the top bits of CJ. Without it, a map read
    // into a used set would carry that content along.
    reset_save_only_files();
    read_files(*this, folder, report);

    const std::string last(save_file_table[file_count(is_save) - 1].name);
    for (const IoProblem& problem : report.problems) {
        // A lost file makes the set incomplete. Losing the last file of this kind's part of the
        // table also makes the read failed. Files that are too short or too long do neither.
        const bool lost = problem.kind == IoProblemKind::missing || problem.kind == IoProblemKind::unreadable;
        report.incomplete = report.incomplete || lost;
        report.failed = report.failed || (lost && problem.file == last);
    }

    // read_marker and read_sidecar assign nothing when the folder lacks the file, so the previous
    // folder's block and sidecar must be dropped before each call.
    block_name_.reset();
    block_.clear();
    read_marker(*this, folder);

    sidecar_.reset();
    read_sidecar(sidecar_, folder, report);
    // The loop above ran before the sidecar was read, so an unreadable sidecar is added to the
    // result here.
    report.incomplete =
        report.incomplete || std::any_of(report.problems.begin(), report.problems.end(), [](const IoProblem& p) {
            return p.kind == IoProblemKind::unreadable && p.file == sidecar_file_name;
        });

    // A remake-only set is written with scenario 0, so that the original lists it as an empty slot.
    std::vector<std::uint8_t>& av_file = file(SaveFile::av);
    // Only a zero scenario word is filled in; one that AV.DAT states itself is kept. The word is
    // stored low byte first, so scenario 10 becomes the bytes 0x0A and 0x00.
    if (sidecar_ && av_file[0] == 0 && av_file[1] == 0)
        if (const std::uint32_t scenario = extension_scenario(*sidecar_); scenario != 0) {
            av_file[0] = static_cast<std::uint8_t>(scenario);
            av_file[1] = static_cast<std::uint8_t>(scenario >> 8);
            VLM_LOG("save", debug, "'{}': remake-only set, scenario {} from the sidecar", where, scenario);
        }
    VLM_LOG("save", debug, "read '{}' as {}: {} issue(s)", where, is_save ? "save" : "map", report.problems.size());
}

// kind says what is written and is_save what the set holds, and the two may differ. Failures to
// create the folder or write a file go into the report, which is cleared first.
void SaveSet::write(const std::filesystem::path& folder, WriteKind kind, IoReport& report,
                    const std::filesystem::path& named) const {
    // A writer that builds the set in a part folder first has the messages name its target.
    const std::filesystem::path& shown = named.empty() ? folder : named;
    const std::string where = log::printable(log::to_utf8(shown), 4096);
    VLM_LOG_SCOPE("SaveSet::write", "folder={} kind={} source_is_save={}", log::path_text(folder),
                  static_cast<int>(kind), is_save);
    report = IoReport{};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        add(report, where, IoProblemKind::unreadable, 0, 0, fmt::format("cannot create folder: {}", error.message()));
        report.failed = true;
        VLM_LOG("save", error, "cannot create '{}': {}", where, error.message());
        return;
    }

    // The set is not changed: a sidecar that must say the scenario is copied first.
    const Sidecar* sidecar = find_sidecar();
    // Declared at this level because the pointers sidecar and bytes may refer to these copies
    // until the last part file is written.
    std::optional<Sidecar> changed;
    std::optional<std::vector<std::uint8_t>> av_copy;
    // The scenario moves from AV.DAT to the sidecar copy, and read_into brings it back. With 7 in
    // AV.DAT, the file goes out with 0 and the sidecar with 7. If the word is already 0, the
    // sidecar stays as it is, so a scenario it holds is not replaced by 0.
    if (sidecar && has_map_extension(*sidecar)) {
        av_copy = file(SaveFile::av);
        const auto scenario = static_cast<std::uint16_t>(av_copy->size() >= 2 ? core::le16(*av_copy, 0) : 0);
        if (av_copy->size() >= 2) (*av_copy)[0] = (*av_copy)[1] = 0;
        if (scenario != 0) {
            changed = *sidecar;
            set_scenario_in_extension(*changed, scenario);
            sidecar = &*changed;
        }
        VLM_LOG("save", info, "'{}': remake-only set, AV.DAT written with scenario 0 (was {})", where, scenario);
    }

    // Every file goes into its part file first and replaces the old one only when all of them are
    // on the disk: a full disk or a bad buffer leaves the folder's set as it was, never a new file
    // beside old ones.
    // One flush of the file system for the whole set, not one per file. A link in the folder is
    // replaced, never followed out of it.
    os::ReplacingWrite files(true, os::LinkAtName::replaced);
    // Prepares one part file and reports a failure. The result goes into written, which the later
    // steps test, so nothing more is added after the first failure.
    const auto write_part = [&](const std::string& name, std::span<const std::uint8_t> bytes, std::uint64_t expected,
                                std::string_view what) {
        const auto path = folder / name;
        // An interrupt that a caller's catcher noted stops the set before its first rename.
        const std::error_code failed =
            os::caught_interrupt() ? std::make_error_code(std::errc::interrupted) : files.add(path, bytes);
        if (!failed) return true;
        add(report, name, IoProblemKind::unreadable, 0, expected, fmt::format("{}: {}", what, failed.message()));
        VLM_LOG("save", error, "{}: cannot write in '{}': {}", name, where, failed.message());
        return false;
    };

    // Only a save written from a map needs other bytes than the buffers hold: CI and CE as zeros,
    // CJ without its top bits. The zeros have CI's size and serve CE too, so the two sizes must
    // agree or the size test below stops the write.
    const bool from_map = kind == WriteKind::save && !is_save;
    const std::vector<std::uint8_t> zeros(save_file_info(SaveFile::ci).size, 0);
    const std::vector<std::uint8_t> cj = from_map ? masked_cj(file(SaveFile::cj)) : std::vector<std::uint8_t>{};
    bool written = true;
    for (std::size_t i = 0; i < file_count(kind == WriteKind::save) && written; ++i) {
        const SaveFileInfo& info = save_file_table[i];
        const std::string name(info.name);
        const std::vector<std::uint8_t>* bytes = &file(info.file);
        if (from_map && (info.file == SaveFile::ci || info.file == SaveFile::ce)) bytes = &zeros;
        if (from_map && info.file == SaveFile::cj) bytes = &cj;
        if (info.file == SaveFile::av && av_copy) bytes = &*av_copy;
        // A buffer of another size would give a file that read_files reports as too short or too
        // long, so the write stops before any file is replaced.
        if (bytes->size() != info.size) {
            add(report, name, IoProblemKind::unreadable, bytes->size(), info.size,
                fmt::format("buffer has {} bytes, expected {}", bytes->size(), info.size));
            VLM_LOG("save", error, "{}: buffer has {} bytes, expected {}", name, bytes->size(), info.size);
            written = false;
            break;
        }
        written = write_part(name, *bytes, info.size,
                             fmt::format("cannot write '{}'", log::printable(log::to_utf8(shown / name), 4096)));
    }

    // A save gets its marker file in any case, empty when the set has no block under that name. A
    // map gets one only when the set holds a map marker block. A block of the other kind is not
    // written.
    std::optional<std::string_view> marker;
    std::vector<std::uint8_t> marker_bytes;
    if (kind == WriteKind::save) {
        marker = save_marker;
        if (block_name_ == save_marker) marker_bytes = block_;
    } else if (block_name_ == map_marker) {
        marker = map_marker;
        marker_bytes = block_;
    }
    if (written && marker) written = write_part(std::string(*marker), marker_bytes, 0, "cannot write marker file");

    if (written && sidecar) {
        const std::string text = sidecar->to_json();
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        written = write_part(std::string(sidecar_file_name), bytes, 0, "cannot write sidecar");
    }

    // An interrupt can arrive after the last part file was checked. This is the last test before
    // the commit starts to replace files.
    if (written && os::caught_interrupt()) {
        add(report, where, IoProblemKind::unreadable, 0, 0, std::make_error_code(std::errc::interrupted).message());
        written = false;
    }
    if (written) {
        std::filesystem::path failed_path;
        if (const std::error_code failed = files.commit(&failed_path)) {
            const std::string name = log::to_utf8(failed_path.filename());
            add(report, name, IoProblemKind::unreadable, 0, 0,
                fmt::format("cannot write '{}': {}", log::printable(log::to_utf8(shown / failed_path.filename()), 4096),
                            failed.message()));
            VLM_LOG("save", error, "{}: cannot replace in '{}': {}", name, where, failed.message());
        }
    } else {
        files.abandon();
        VLM_LOG("save", error, "'{}': the set was not written; the folder keeps its files as they were", where);
    }
    // Every problem counts as a failure here, while a read can report problems and still give a
    // usable set.
    report.failed = !report.problems.empty();
}

// Replaces an earlier block, as a set holds one at most. write uses the block only when its name
// is the marker that fits the kind being written.
void SaveSet::attach_block(std::string name, std::vector<std::uint8_t> bytes) {
    block_name_ = std::move(name);
    block_ = std::move(bytes);
}

// Creates an empty sidecar on first use, which write would then put into the folder. Code that
// only wants to look should go through find_sidecar or has_sidecar.
Sidecar& SaveSet::sidecar() {
    if (!sidecar_) sidecar_.emplace();
    return *sidecar_;
}

// Sizes do not change, and a second call has no further effect.
void SaveSet::reset_save_only_files() {
    for (const SaveFile which : {SaveFile::ci, SaveFile::ce})
        std::fill(file(which).begin(), file(which).end(), std::uint8_t{0});
    for (auto& byte : file(SaveFile::cj))
        byte &= cj_kept_bits;
}

// The sidecar's values go on top of the decoded file, because AV.DAT holds clamped money and lacks
// the further ship and plane records. Applied the other way round, the decoded values would win.
AvImage SaveSet::av() const {
    AvImage image = decode_av(file(SaveFile::av));
    if (!sidecar_) return image;
    if (const Json* money = sidecar_->extra.find(member_money64)) apply_money64(*money, image.state, nullptr);
    if (const Json* limits = sidecar_->extra.find(member_count_limits))
        apply_count_limits(*limits, av_word(image, av_offset::ports), av_word(image, av_offset::airports), image.state,
                           nullptr);
    return image;
}

// Stores the image in AV.DAT and what does not fit in the sidecar. Cash of 3000000000 is above the
// signed 32-bit limit of 2147483647, so the file gets a clamped figure and the sidecar the full
// one. Once the money fits again, keep_member erases the old entry.
void SaveSet::set_av(const AvImage& image, AvWriteMode mode) {
    file(SaveFile::av) = encode_av(image, mode);
    const sim::GameState& state = image.state;
    Json money = money64_to_json(state);
    if (money.is_object())
        VLM_LOG("save", debug, "money beyond the i32 range: AV.DAT clamped, cash {} in the sidecar", state.cash);
    keep_member(*this, member_money64, std::move(money));
    Json limits = count_limits_to_json(state);
    if (limits.is_object())
        VLM_LOG("save", debug, "{} ship / {} plane records: the further ones in the sidecar",
                state.ships.records.size(), state.planes.size());
    keep_member(*this, member_count_limits, std::move(limits));
}

// Takes only the summary fields out of the records; any nonzero marker becomes 1. The flags of the
// station at index 2 are the two bytes from 2 * 60 + 58 = 178. The buffers must hold a record for
// each summary in the state.
void SaveSet::to_state(sim::GameState& state) const {
    const auto& as = file(SaveFile::as);
    for (std::size_t r = 0; r < state.station_summaries.size(); ++r) {
        const std::size_t at = r * station_record;
        auto& summary = state.station_summaries[r];
        summary.in_use = as[at] != 0 ? 1 : 0;
        summary.size = as[at + 3];
        summary.flags = core::le16(as, at + 58);
    }
    const auto& sb = file(SaveFile::sb);
    for (std::size_t r = 0; r < state.stop_summaries.size(); ++r) {
        const std::size_t at = r * stop_record;
        state.stop_summaries[r].in_use = sb[at] != 0 ? 1 : 0;
        state.stop_summaries[r].size = sb[at + 3];
    }
    const auto& at_file = file(SaveFile::at);
    // Stops at the first 50 vehicles, though the state may hold more summaries. The last one read
    // here has index 49 and its cars at byte 49 * 64 + 23 = 3159.
    for (std::size_t v = 0; v < summarised_vehicles; ++v) {
        state.vehicle_summaries[v].type = at_file[v * vehicle_record + 1];
        state.vehicle_summaries[v].cars = at_file[v * vehicle_record + 23];
    }
}

void SaveSet::from_state(const sim::GameState& state) {
    // An in-use marker is rewritten only when its truth changed, so a marker other than 1 survives.
    const auto mark = [](std::uint8_t& byte, bool in_use) {
        // A marker of 7 stays 7 while the record is in use and becomes 0 when it is not; a 0
        // becomes 1 when the record comes into use.
        if ((byte != 0) != in_use) byte = in_use ? 1 : 0;
    };
    auto& as = file(SaveFile::as);
    // Only the summary bytes are written and the rest of each record stays, so the offsets must
    // match those in to_state.
    for (std::size_t r = 0; r < state.station_summaries.size(); ++r) {
        const std::size_t at = r * station_record;
        const auto& summary = state.station_summaries[r];
        mark(as[at], summary.in_use != 0);
        as[at + 3] = summary.size;
        // Low byte first, as le16 reads it in to_state: flags of 0x1234 put 0x34 at offset 58 and
        // 0x12 at 59.
        as[at + 58] = static_cast<std::uint8_t>(summary.flags);
        as[at + 59] = static_cast<std::uint8_t>(summary.flags >> 8);
    }
    auto& sb = file(SaveFile::sb);
    for (std::size_t r = 0; r < state.stop_summaries.size(); ++r) {
        const std::size_t at = r * stop_record;
        mark(sb[at], state.stop_summaries[r].in_use != 0);
        sb[at + 3] = state.stop_summaries[r].size;
    }
    auto& at_file = file(SaveFile::at);
    for (std::size_t v = 0; v < summarised_vehicles; ++v) {
        at_file[v * vehicle_record + 1] = state.vehicle_summaries[v].type;
        at_file[v * vehicle_record + 23] = state.vehicle_summaries[v].cars;
    }
}

// Returns false when the network does not accept the five tables; the sidecar's freight stops and
// extra buses are then not applied.
bool SaveSet::load_network(sim::transport::Network& network) const {
    if (!network.load_files(file(SaveFile::at), file(SaveFile::as), file(SaveFile::sb), file(SaveFile::ap),
                            file(SaveFile::pb)))
        return false;
    // Emptied first, so that stops of a game loaded earlier do not stay when this set's sidecar
    // has none.
    network.freight_stops = sim::transport::FreightStops{};
    if (sidecar_) {
        if (const Json* stops = sidecar_->extra.find(member_freight_stops))
            apply_freight_stops(*stops, network.freight_stops, nullptr);
        if (const Json* buses = sidecar_->extra.find(member_extra_buses)) apply_extra_buses(*buses, network, nullptr);
    }
    return true;
}

void SaveSet::write_network(const sim::transport::Network& network) {
    const auto copy_into = [this](SaveFile which, const std::vector<std::uint8_t>& source) {
        std::vector<std::uint8_t>& buffer = file(which);
        // The buffer keeps its old content and size when the sizes differ, since write refuses a
        // buffer that is not of its table size. The other tables are still copied.
        if (buffer.size() != source.size()) {
            VLM_LOG("save", error, "{}: buffer has {} bytes, the network record table {}; not written",
                    save_file_info(which).name, buffer.size(), source.size());
            return;
        }
        buffer = source;
    };
    copy_into(SaveFile::at, network.encode_vehicles());
    copy_into(SaveFile::as, network.stations.bytes);
    copy_into(SaveFile::sb, network.bus_stops.bytes);
    copy_into(SaveFile::ap, network.switches);
    copy_into(SaveFile::pb, network.junctions);
    // Runs even when there is nothing to keep, because that is how keep_member removes members
    // left by an earlier network.
    keep_member(*this, member_freight_stops, freight_stops_to_json(network.freight_stops));
    keep_member(*this, member_extra_buses, extra_buses_to_json(network));
}

// Brings a decoded image to the state in which play resumes, changing image and world in place.
// vanilla adds the clearing of three AV.DAT words; start_new_game passes true.
void apply_load_rules(AvImage& image, const LoadHooks& hooks, bool vanilla, sim::World& world,
                      const sim::RuleOptions& rules) {
    sim::GameState& state = image.state;
    VLM_LOG_SCOPE("apply_load_rules", "date={}-{:02}-{:02} {:02}:{:03} vanilla={}", state.year, state.month, state.day,
                  state.hour, state.sub_tick, vanilla);
    sim::economy::prepare_tick(state, rules);
    if (vanilla)
        for (const std::size_t offset : vanilla_cleared_words)
            av_set_word(image, offset, 0);

    // A loaded game resumes at the start of the next full hour; what that hour raises is not shown.
    std::vector<sim::Event> events;
    state.sub_tick = 10000;
    sim::clock::advance(state, world, events, rules);
    // The step to the next hour can cross midnight: a game saved at 23:4000 resumes on the next
    // day, so the day type must come from the new date.
    state.day_type = sim::clock::day_type(state, rules);
    state.valuation_row = 0;
    state.new_game_setup = false;
    state.fast_forward = false;
    state.bank_closed = false;
    state.surcharge = false;

    sim::economy::on_game_loaded(state, rules);
    // With the rule on, this is met by a game saved on 1 June during the hour from 08:000, as the
    // step above takes it to exactly 09:000. The payment's events join the same local list and are
    // not shown either.
    if (rules.fix_economy_keep_tax_on_load && state.month == 6 && state.day == 1 && state.hour == 9 &&
        state.sub_tick == 0) {
        VLM_LOG("save", debug, "fix.economy.keep_tax_on_load: load landed on 1 June 09:00, paying the skipped tax {}",
                state.tax_due);
        sim::economy::tax_payment_9h(state, events, rules);
    }
    // The hooks come last, so they see the state after all the steps above. Either may be left
    // unset.
    if (hooks.after_economy) hooks.after_economy();
    if (hooks.with_state) hooks.with_state(state);
}

// Reads the last two characters as a number, after dropping separators at the end: "SAVE07/" gives
// 7 and "123" gives 23. "SAVE7" gives 0, because both characters must be digits. The range is not
// checked, so "X99" gives 99, and a 0 can mean either no number or "00".
unsigned scenario_from_folder(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    if (folder.size() < 2) return 0;
    const char tens = folder[folder.size() - 2];
    const char ones = folder.back();
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(tens) || !digit(ones)) return 0;
    return static_cast<unsigned>((tens - '0') * 10 + (ones - '0'));
}

} // namespace vlm::save
