#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/command.hpp>

namespace vlm::editor {

/// The document's sixteen byte parts: the 13 map files in table order, then the catalogue
/// extension, the piece layer and the extra buses.
inline constexpr std::size_t part_count = 16;
using Parts = std::array<std::vector<std::uint8_t>, part_count>;

/// "MB.DAT" .. "AV.DAT", "catalogue extension", "piece layer", "extra buses"; "?" past them.
std::string_view slot_name(std::size_t part);

/// Changed bytes of one part. An in-place run has equal, non-empty sides; a run whose sides differ
/// in length replaces the whole part.
struct ByteRun {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    bool whole_part() const { return before.size() != after.size(); }
    bool operator==(const ByteRun&) const = default;
};

struct FileDiff {
    std::uint8_t file = 0;
    std::vector<ByteRun> runs;
    bool operator==(const FileDiff&) const = default;
};

/// The differences from `before` to `after`: a run ends after `gap` equal bytes in a row.
std::vector<FileDiff> diff(const Parts& before, const Parts& after, std::uint64_t gap);
/// The runs of one part (none when it is equal); a part whose size changed is one run.
FileDiff diff_part(std::uint8_t file, std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                   std::uint64_t gap);

/// Bytes of a part where a change may lie, with what they held before it.
struct ChangedBytes {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> before;
};
/// The runs of one part that differs from its earlier state only inside `changed` (ascending,
/// disjoint, within the part): the same runs `diff_part` finds over the whole part, at the cost
/// of the changed bytes.
FileDiff diff_changed(std::uint8_t file, std::span<const ChangedBytes> changed, std::span<const std::uint8_t> after,
                      std::uint64_t gap);
/// Writes the after sides (`forward`) or the before sides; every run must find the side it
/// replaces, else nothing is written and false comes back (with the reason in the log).
bool apply(Parts& parts, const std::vector<FileDiff>& diffs, bool forward);

struct HistoryStep {
    std::string label;
    std::vector<std::string> commands;
    std::vector<FileDiff> diffs;
    /// The map's freight stops before and after the step, as the compact JSON text of their
    /// VELMORA.JSON member (empty for none), when the step changed them. They are kept beside the
    /// 16 slots, whose layout stays as it is.
    struct Stops {
        std::string before, after;
    };
    std::optional<Stops> freight_stops;
    /// What the step counts against the history's budget.
    std::uint64_t bytes() const;
};

/// Undo steps with a cursor; the newest `keep` steps stay whatever their size, older ones go while
/// the total passes the budget.
class History {
public:
    static constexpr std::uint64_t default_budget = 268435456;
    static constexpr std::uint64_t default_keep = 200;

    explicit History(std::uint64_t budget = default_budget, std::uint64_t keep = default_keep)
        : budget_(budget), keep_(keep) {}

    void push(HistoryStep step);
    /// The step to undo (the cursor moves back), or null at the start.
    const HistoryStep* undo_step();
    /// The step to redo (the cursor moves on), or null at the end.
    const HistoryStep* redo_step();
    void clear();

    const std::deque<HistoryStep>& steps() const { return steps_; }
    std::uint64_t cursor() const { return cursor_; }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    std::uint64_t budget_;
    std::uint64_t keep_;
    std::deque<HistoryStep> steps_;
    std::uint64_t cursor_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
};

enum class JournalOp : std::uint8_t { begin = 0, cmd = 1, commit = 2, rollback = 3, undo = 4, redo = 5 };
std::string_view journal_op_name(JournalOp op);

struct JournalEntry {
    JournalOp op = JournalOp::cmd;
    std::string label;
    std::optional<Command> command;
};

/// Everything done to a document since it was made or opened, from the hash it started at.
class Journal {
public:
    std::string base;
    std::vector<JournalEntry> entries;

    void append(JournalEntry entry) { entries.push_back(std::move(entry)); }
    /// The short texts of the last n entries, oldest first.
    std::vector<std::string> tail(std::size_t n) const;
    /// A header line, then one compact JSON object per entry, each ending in a newline.
    std::string to_text() const;
};

/// The short text of an entry: "begin" and the quoted label, a command's JSON, or the op's name.
std::string describe_entry(const JournalEntry& entry);
/// One journal line: "op" first, then the label of a begin or the members of a command.
save::Json entry_to_json(const JournalEntry& entry);
/// A journal's text read back; throws formats::FormatError naming the line for anything else.
Journal parse_journal(std::string_view text);

} // namespace vlm::editor
