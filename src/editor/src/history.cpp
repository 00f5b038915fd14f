/*
 * Records edits as runs of changed bytes, keeps them as undo steps within a byte budget, and turns
 * the editor's journal into text and back. The diff functions build the runs through one shared
 * scan, and apply writes them into the parts in either direction. The history itself never touches
 * a part: it moves a cursor and hands out the step to apply. The journal is separate from the
 * steps: a header line, then one JSON object per entry, which the parser reads back under the same
 * op names.
 */
#include <vlm/editor/history.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::editor {

// Part numbers run through the save table first and then the three extra names; a number past both
// gives "?", so a log line can still be written.
std::string_view slot_name(std::size_t part) {
    if (part < save::map_file_count) return save::save_file_table[part].name;
    constexpr std::array<std::string_view, 3> extra = {"catalogue extension", "piece layer", "extra buses"};
    return part < part_count ? extra[part - save::map_file_count] : "?";
}

namespace {

/// A stretch of a part with the bytes it held before: the whole part, or bytes a change may lie in.
struct Segment {
    std::size_t offset;
    // A view only: the old bytes must outlive the scan.
    std::span<const std::uint8_t> before;
    std::size_t end() const { return offset + before.size(); }
};

/// The runs over ascending, disjoint segments; outside them the part is as it was. A run ends after
/// `gap` equal bytes in a row, so two changes with fewer equal bytes between them share one.
void collect_runs(std::span<const Segment> segments, std::span<const std::uint8_t> after, std::uint64_t gap,
                  std::vector<ByteRun>& runs) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t at_segment = 0;
    // The first changed byte at or after `from`; the positions asked for only grow.
    const auto next = [&](std::size_t from) {
        // at_segment lives on between calls, so finished segments are not scanned again. Asking
        // for a smaller position later would miss changes in them.
        for (; at_segment < segments.size(); ++at_segment) {
            const Segment& s = segments[at_segment];
            if (from >= s.end()) continue;
            const std::size_t at = std::max(from, s.offset);
            // The length comes from the old bytes alone, so the new part must reach at least to
            // the segment's end.
            const auto changed = std::mismatch(s.before.begin() + static_cast<std::ptrdiff_t>(at - s.offset),
                                               s.before.end(), after.begin() + static_cast<std::ptrdiff_t>(at));
            if (changed.first != s.before.end())
                return s.offset + static_cast<std::size_t>(changed.first - s.before.begin());
        }
        return none;
    };
    std::size_t first_overlap = 0;
    for (std::size_t i = next(0); i != none;) {
        std::size_t last = i, following = none;
        // With a gap of 4, changes at 10 and 13 have 2 equal bytes between them and join; changes
        // at 10 and 15 have 4 and stay apart. A gap of 0 joins nothing, not even neighbouring
        // bytes.
        while ((following = next(last + 1)) != none && following - last - 1 < gap)
            last = following;
        const std::size_t end = last + 1;
        const auto from = after.begin() + static_cast<std::ptrdiff_t>(i),
                   to = after.begin() + static_cast<std::ptrdiff_t>(end);
        // Both sides start as the new bytes. Where no segment covers the run the part did not
        // change, so the new bytes are the old ones there.
        ByteRun run{static_cast<std::uint32_t>(i), {from, to}, {from, to}};
        // Runs ascend, so a segment that ends at or before this one is not needed again. The loop
        // stops because i itself lies in a segment.
        while (segments[first_overlap].end() <= i)
            ++first_overlap;
        // Puts the old bytes back where segments overlap the run. With segments 0 to 4 and 6 to 10
        // (ends excluded) and a run from 3 to 8, bytes 3, 6 and 7 are copied, while 4 and 5 stay
        // as filled above.
        for (std::size_t k = first_overlap; k < segments.size() && segments[k].offset < end; ++k) {
            const Segment& s = segments[k];
            const std::size_t lo = std::max(i, s.offset), hi = std::min(end, s.end());
            std::copy(s.before.begin() + static_cast<std::ptrdiff_t>(lo - s.offset),
                      s.before.begin() + static_cast<std::ptrdiff_t>(hi - s.offset),
                      run.before.begin() + static_cast<std::ptrdiff_t>(lo - i));
        }
        runs.push_back(std::move(run));
        i = following;
    }
}

} // namespace

// Equal parts give a diff without runs. Parts of different length cannot be compared byte for
// byte, so both are stored complete in a single run; only for a map file is that logged as an
// error.
FileDiff diff_part(std::uint8_t file, std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                   std::uint64_t gap) {
    FileDiff d{file, {}};
    if (before.size() == after.size()) {
        const Segment whole{0, before};
        collect_runs({&whole, 1}, after, gap, d.runs);
        return d;
    }
    if (file < save::map_file_count)
        VLM_LOG("editor", error, "diff: {} has {} bytes before and {} after; stored as one run", slot_name(file),
                before.size(), after.size());
    d.runs.push_back({0, {before.begin(), before.end()}, {after.begin(), after.end()}});
    return d;
}

// Compares only the given stretches, which must be ascending and disjoint. A change outside them
// is not recorded, so undo would not bring it back.
FileDiff diff_changed(std::uint8_t file, std::span<const ChangedBytes> changed, std::span<const std::uint8_t> after,
                      std::uint64_t gap) {
    std::vector<Segment> segments;
    segments.reserve(changed.size());
    for (const ChangedBytes& c : changed)
        segments.push_back({c.offset, c.before});
    FileDiff d{file, {}};
    collect_runs(segments, after, gap, d.runs);
    return d;
}

// Unchanged parts get no entry, so an empty result means that nothing changed.
std::vector<FileDiff> diff(const Parts& before, const Parts& after, std::uint64_t gap) {
    std::vector<FileDiff> result;
    for (std::size_t s = 0; s < part_count; ++s)
        if (FileDiff d = diff_part(static_cast<std::uint8_t>(s), before[s], after[s], gap); !d.runs.empty())
            result.push_back(std::move(d));
    return result;
}

// Works in two passes: the first checks every run against the parts as they stand, the second
// writes. A false return therefore leaves all parts untouched.
bool apply(Parts& parts, const std::vector<FileDiff>& diffs, bool forward) {
    for (const FileDiff& d : diffs) {
        if (d.file >= part_count) {
            VLM_LOG("editor", error, "undo data names file {} of {}", d.file, part_count);
            return false;
        }
        const auto& part = parts[d.file];
        for (const ByteRun& r : d.runs) {
            // The side about to be replaced must be what the part holds now: the old bytes on
            // redo, the new ones on undo.
            const auto& replaced = forward ? r.before : r.after;
            if (r.whole_part()) {
                if (part != replaced) {
                    VLM_LOG("editor", error, "undo data for {} does not match the current file", slot_name(d.file));
                    return false;
                }
                continue;
            }
            // The offset is widened first so that the sum cannot wrap in 32 bits. Runs from the
            // scan have sides of equal length, so this bound serves undo too.
            if (std::uint64_t{r.offset} + r.before.size() > part.size()) {
                VLM_LOG("editor", error, "undo run {}+{} lies outside {} ({} bytes)", r.offset, r.before.size(),
                        slot_name(d.file), part.size());
                return false;
            }
            // A part changed outside the history (a restore, a repair) must not be overwritten by
            // bytes computed against another state.
            if (!std::equal(replaced.begin(), replaced.end(), part.begin() + r.offset)) {
                VLM_LOG("editor", error, "undo data for {} does not match the current file", slot_name(d.file));
                return false;
            }
        }
    }
    for (const FileDiff& d : diffs) {
        auto& part = parts[d.file];
        for (const ByteRun& r : d.runs) {
            const auto& side = forward ? r.after : r.before;
            if (r.whole_part())
                part = side;
            else
                std::copy(side.begin(), side.end(), part.begin() + r.offset);
        }
    }
    return true;
}

// An estimate from fixed amounts plus the variable data: a 5-letter label and one diff with one
// run of 3 bytes give 80 + 5 + 32 + 56 + 3 + 3 = 179. The history adds and subtracts this value,
// so a stored step must not change.
std::uint64_t HistoryStep::bytes() const {
    std::uint64_t total = 80 + label.size();
    for (const auto& c : commands)
        total += 32 + c.size();
    for (const auto& d : diffs) {
        total += 32;
        for (const auto& r : d.runs)
            total += 56 + r.before.size() + r.after.size();
    }
    if (freight_stops) total += 32 + freight_stops->before.size() + freight_stops->after.size();
    return total;
}

void History::push(HistoryStep step) {
    // A step is kept for long: it holds its runs without the room they grew in.
    for (FileDiff& d : step.diffs)
        d.runs.shrink_to_fit();
    step.diffs.shrink_to_fit();
    // Undone steps go first, as their diffs no longer follow from the current state. With 5 steps
    // and the cursor at 2, three are dropped and the new step becomes the third.
    while (steps_.size() > cursor_) {
        bytes_ -= steps_.back().bytes();
        steps_.pop_back();
    }
    // Counted before the move below empties the step.
    bytes_ += step.bytes();
    steps_.push_back(std::move(step));
    cursor_ = steps_.size();
    // The oldest steps go first, but keep_ of them stay even over budget. Each removal shifts the
    // indices by one, so the cursor moves along.
    while (bytes_ > budget_ && steps_.size() > keep_) {
        bytes_ -= steps_.front().bytes();
        steps_.pop_front();
        --cursor_;
        ++dropped_;
    }
}

// The cursor moves before the step is applied; if applying fails, redo_step moves it back. The
// pointer is good only while the step stays in the history, and null means nothing is left to
// undo.
const HistoryStep* History::undo_step() {
    if (cursor_ == 0) return nullptr;
    --cursor_;
    return &steps_[cursor_];
}

const HistoryStep* History::redo_step() {
    if (cursor_ == steps_.size()) return nullptr;
    // Returns the step at the old cursor, the one last undone, and then moves past it.
    return &steps_[cursor_++];
}

void History::clear() {
    steps_.clear();
    cursor_ = 0;
    bytes_ = 0;
}

std::string_view journal_op_name(JournalOp op) {
    // The order must follow the values of JournalOp; these names are also what the parser matches.
    constexpr std::array<std::string_view, 6> names = {"begin", "cmd", "commit", "rollback", "undo", "redo"};
    const auto i = static_cast<std::size_t>(op);
    return i < names.size() ? names[i] : "?";
}

std::string describe_entry(const JournalEntry& entry) {
    if (entry.op == JournalOp::begin) return fmt::format("begin \"{}\"", entry.label);
    // A journal line is read back by tools: the command's compact JSON, as the journal file holds it.
    if (entry.op == JournalOp::cmd && entry.command) return command_to_json(*entry.command).dump();
    return std::string(journal_op_name(entry.op));
}

std::vector<std::string> Journal::tail(std::size_t n) const {
    std::vector<std::string> out;
    // With 10 entries and n of 3 this starts at 7; the test keeps the subtraction from wrapping
    // when fewer than n exist.
    const std::size_t from = entries.size() > n ? entries.size() - n : 0;
    for (std::size_t i = from; i < entries.size(); ++i)
        out.push_back(describe_entry(entries[i]));
    return out;
}

std::string Journal::to_text() const {
    save::Json header = save::Json::object();
    header.set("format", save::Json::from_string("velmora-editor-journal"));
    header.set("version", save::Json::from_int(1));
    header.set("base", save::Json::from_string(base));
    std::string out = header.dump();
    out += '\n';
    for (const JournalEntry& e : entries) {
        entry_to_json(e).append_dump(out);
        out += '\n';
    }
    return out;
}

save::Json entry_to_json(const JournalEntry& entry) {
    save::Json line = save::Json::object();
    line.set("op", save::Json::from_string(std::string(journal_op_name(entry.op))));
    if (entry.op == JournalOp::begin) line.set("label", save::Json::from_string(entry.label));
    if (entry.op == JournalOp::cmd && entry.command) {
        const save::Json command = command_to_json(*entry.command);
        // The command's keys stand beside "op" on the same level, so a command must not have a key
        // of that name.
        for (const std::string& key : command.keys())
            line.set(key, *command.find(key));
    }
    return line;
}

// Stops with an exception at the first bad line, so no partial journal is returned.
Journal parse_journal(std::string_view text) {
    constexpr std::string_view format = "velmora-editor-journal";
    Journal journal;
    bool header = false;
    std::uint64_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        // A last line without a line break ends at the text's end.
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
        // Blank lines count too, so the number in an error is the line's place in the text.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const save::Json value = save::Json::parse(line);
        if (!value.is_object()) throw formats::FormatError(fmt::format("journal line {}: not an object", number));
        if (!header) {
            const save::Json* f = value.find("format");
            if (!f || !f->is_string() || f->text() != format)
                throw formats::FormatError(fmt::format("journal line {}: not an {} header", number, format));
            const save::Json* v = value.find("version");
            // The text must also be exactly "1", which refuses other spellings of the same number.
            if (!v || !v->is_number() || v->as_int(0) != 1 || v->text() != "1")
                throw formats::FormatError(fmt::format("journal line {}: version {} is not supported (only {})", number,
                                                       v ? v->text() : std::string("none"), 1));
            if (const save::Json* base = value.find("base")) journal.base = base->text();
            header = true;
            continue;
        }
        const save::Json* op = value.find("op");
        if (!op || !op->is_string())
            throw formats::FormatError(fmt::format("journal line {}: 'op' is missing", number));
        JournalEntry entry;
        const std::string& name = op->text();
        if (name == "begin") {
            entry.op = JournalOp::begin;
            if (const save::Json* label = value.find("label")) entry.label = label->text();
        } else if (name == "cmd") {
            save::Json object = save::Json::object();
            // Undoes the merging in entry_to_json: what remains without "op" is the command.
            for (const std::string& key : value.keys())
                if (key != "op") object.set(key, *value.find(key));
            std::string error;
            entry.command = command_from_json(object, error);
            if (!entry.command) throw formats::FormatError(fmt::format("journal line {}: {}", number, error));
        } else {
            constexpr std::array<JournalOp, 4> plain = {JournalOp::commit, JournalOp::rollback, JournalOp::undo,
                                                        JournalOp::redo};
            const auto* found =
                std::find_if(plain.begin(), plain.end(), [&](JournalOp o) { return journal_op_name(o) == name; });
            if (found == plain.end())
                throw formats::FormatError(fmt::format("journal line {}: unknown op '{}'", number, name));
            entry.op = *found;
        }
        journal.append(std::move(entry));
    }
    // Reached without a header when the text is empty or has only blank lines; a header alone
    // gives a journal without entries.
    if (!header) throw formats::FormatError("journal: no header line");
    return journal;
}

} // namespace vlm::editor
