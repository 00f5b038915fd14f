#include <vlm/editor/history.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::editor {

std::string_view slot_name(std::size_t part) {
    if (part < save::map_file_count) return save::save_file_table[part].name;
    constexpr std::array<std::string_view, 3> extra = {"catalogue extension", "piece layer", "extra buses"};
    return part < part_count ? extra[part - save::map_file_count] : "?";
}

std::vector<FileDiff> diff(const Parts& before, const Parts& after, std::uint64_t gap) {
    std::vector<FileDiff> result;
    for (std::size_t s = 0; s < part_count; ++s) {
        const auto& b = before[s];
        const auto& a = after[s];
        FileDiff d{static_cast<std::uint8_t>(s), {}};
        if (b.size() == a.size()) {
            const std::size_t n = b.size();
            std::size_t i = 0;
            while (i < n) {
                // Skip equal bytes a word at a time where possible: most of a part is unchanged.
                const auto mismatch = std::mismatch(b.begin() + static_cast<std::ptrdiff_t>(i), b.end(),
                                                    a.begin() + static_cast<std::ptrdiff_t>(i));
                i = static_cast<std::size_t>(mismatch.first - b.begin());
                if (i >= n) break;
                std::size_t end = i + 1;
                std::uint64_t equal = 0;
                for (std::size_t j = i + 1; equal < gap && j < n; ++j) {
                    if (b[j] == a[j]) {
                        ++equal;
                    } else {
                        equal = 0;
                        end = j + 1;
                    }
                }
                const auto from = static_cast<std::ptrdiff_t>(i), to = static_cast<std::ptrdiff_t>(end);
                d.runs.push_back({static_cast<std::uint32_t>(i),
                                  {b.begin() + from, b.begin() + to},
                                  {a.begin() + from, a.begin() + to}});
                i = end;
            }
        } else {
            if (s < save::map_file_count)
                VLM_LOG("editor", error, "diff: {} has {} bytes before and {} after; stored as one run", slot_name(s),
                        b.size(), a.size());
            d.runs.push_back({0, b, a});
        }
        if (!d.runs.empty()) result.push_back(std::move(d));
    }
    return result;
}

bool apply(Parts& parts, const std::vector<FileDiff>& diffs, bool forward) {
    for (const FileDiff& d : diffs) {
        if (d.file >= part_count) {
            VLM_LOG("editor", error, "undo data names file {} of {}", d.file, part_count);
            return false;
        }
        const auto& part = parts[d.file];
        for (const ByteRun& r : d.runs) {
            const auto& replaced = forward ? r.before : r.after;
            if (r.whole_part()) {
                if (part != replaced) {
                    VLM_LOG("editor", error, "undo data for {} does not match the current file", slot_name(d.file));
                    return false;
                }
                continue;
            }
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

std::uint64_t HistoryStep::bytes() const {
    std::uint64_t total = 80 + label.size();
    for (const auto& c : commands)
        total += 32 + c.size();
    for (const auto& d : diffs) {
        total += 32;
        for (const auto& r : d.runs)
            total += 56 + r.before.size() + r.after.size();
    }
    return total;
}

void History::push(HistoryStep step) {
    while (steps_.size() > cursor_) {
        bytes_ -= steps_.back().bytes();
        steps_.pop_back();
    }
    bytes_ += step.bytes();
    steps_.push_back(std::move(step));
    cursor_ = steps_.size();
    while (bytes_ > budget_ && steps_.size() > keep_) {
        bytes_ -= steps_.front().bytes();
        steps_.pop_front();
        --cursor_;
        ++dropped_;
    }
}

const HistoryStep* History::undo_step() {
    if (cursor_ == 0) return nullptr;
    --cursor_;
    return &steps_[cursor_];
}

const HistoryStep* History::redo_step() {
    if (cursor_ == steps_.size()) return nullptr;
    return &steps_[cursor_++];
}

void History::clear() {
    steps_.clear();
    cursor_ = 0;
    bytes_ = 0;
}

std::string_view journal_op_name(JournalOp op) {
    constexpr std::array<std::string_view, 6> names = {"begin", "command", "commit", "rollback", "undo", "redo"};
    const auto i = static_cast<std::size_t>(op);
    return i < names.size() ? names[i] : "?";
}

std::string describe_entry(const JournalEntry& entry) {
    if (entry.op == JournalOp::begin) return fmt::format("begin \"{}\"", entry.label);
    if (entry.op == JournalOp::command && entry.command) return describe_command(*entry.command);
    return std::string(journal_op_name(entry.op));
}

std::vector<std::string> Journal::tail(std::size_t n) const {
    std::vector<std::string> out;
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
        save::Json line = save::Json::object();
        line.set("op", save::Json::from_string(std::string(journal_op_name(e.op))));
        if (e.op == JournalOp::begin) line.set("label", save::Json::from_string(e.label));
        if (e.command) line.set("command", command_to_json(*e.command));
        line.append_dump(out);
        out += '\n';
    }
    return out;
}

} // namespace vlm::editor
