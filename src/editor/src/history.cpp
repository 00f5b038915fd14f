#include <vlm/editor/history.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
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
    constexpr std::array<std::string_view, 6> names = {"begin", "cmd", "commit", "rollback", "undo", "redo"};
    const auto i = static_cast<std::size_t>(op);
    return i < names.size() ? names[i] : "?";
}

std::string describe_entry(const JournalEntry& entry) {
    if (entry.op == JournalOp::begin) return fmt::format("begin \"{}\"", entry.label);
    if (entry.op == JournalOp::cmd && entry.command) return describe_command(*entry.command);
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
        for (const std::string& key : command.keys())
            line.set(key, *command.find(key));
    }
    return line;
}

Journal parse_journal(std::string_view text) {
    constexpr std::string_view format = "velmora-editor-journal";
    Journal journal;
    bool header = false;
    std::uint64_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        from = end + 1;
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
    if (!header) throw formats::FormatError("journal: no header line");
    return journal;
}

} // namespace vlm::editor
