/*
 * Splits a text file into windows that open with '@', and each window into one record per
 * non-empty line. read_r9fmt first collects the offsets of the windows, then reads each header and
 * passes the lines below it to parse_record, which takes its numbers through read_field. A file
 * with no '@' or a window with a bad header ends the whole read with an error. A bad line does
 * not: its error is caught and the line is kept raw, so records stay in file order.
 */
#include <vlm/formats/r9fmt.hpp>

#include <optional>
#include <string>
#include <string_view>

#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {

// Compares against the ASCII range directly, so the result does not depend on the locale and bytes
// from 0x80 up are rejected whether char is signed or not.
bool digit(char c) {
    return c >= '0' && c <= '9';
}

/// Three ASCII digits and a comma at `at`; advances past them on success only.
std::optional<std::int32_t> read_field(std::string_view text, std::size_t& at) {
    // The order of the two tests matters: with `at` beyond the end, the unsigned subtraction would
    // wrap to a huge length and pass.
    if (at > text.size() || text.size() - at < 4) return std::nullopt;
    if (text[at + 3] != ',' || !digit(text[at]) || !digit(text[at + 1]) || !digit(text[at + 2])) return std::nullopt;
    // "042," gives 0 * 100 + 4 * 10 + 2 = 42, so a field lies in 0..999 and cannot be negative.
    const std::int32_t value = (text[at] - '0') * 100 + (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
    at += 4;
    return value;
}

// Count of numbers that parse_record demands ahead of any text. The 0 of the default case is not
// used there, because tile_box and unknown return before the count is asked for.
std::size_t fixed_fields(FmtClass kind) {
    switch (kind) {
    case FmtClass::button:
    case FmtClass::panel:
    case FmtClass::hit_area:
        return 4;
    case FmtClass::line:
        return 6;
    case FmtClass::point:
        return 3;
    case FmtClass::label:
    case FmtClass::label_alt:
        return 2;
    default:
        return 0;
    }
}

bool has_text(FmtClass kind) {
    return kind == FmtClass::button || kind == FmtClass::panel || kind == FmtClass::label ||
           kind == FmtClass::label_alt;
}

// Where a line stands, for error messages. It holds the name by reference and so must not outlive
// that string.
struct LineContext {
    const std::string& name;
    std::uint64_t window;
};

// Needs record.raw and record.offset filled in, which parse_record does before its first check.
// The exception ends only the current line, as read_r9fmt catches it.
[[noreturn]] void fail_record(const LineContext& at, const FmtRecord& record, std::string_view why) {
    throw_format_error(at.name, ": window ", at.window, ", line at offset ", hex_text(record.offset), ": ", why,
                       " in '", record.raw, "'");
}

// The line must not be empty, since line[0] is read unchecked; read_r9fmt skips empty lines first.
// For "P,010,020,003," the position goes 2, 6, 10, 14 and the numbers become 10, 20 and 3.
FmtRecord parse_record(const LineContext& at, std::string_view line, std::uint64_t offset) {
    FmtRecord record;
    record.raw = std::string(line);
    record.offset = offset;
    record.code = line[0];
    // A line without a comma in second place is no error: it returns with code and raw text set
    // and its kind untouched.
    if (line.size() < 2 || line[1] != ',') return record;
    record.kind = fmt_code_class(record.code);
    if (record.kind == FmtClass::unknown) return record;

    std::size_t pos = 2;
    // This kind has a list of any length, and its last number may lack the comma: "I,001,002"
    // reads 1 through read_field and 2 through the three-character case. "I," gives an empty list.
    if (record.kind == FmtClass::tile_box) {
        while (pos < line.size()) {
            if (line.size() - pos == 3 && digit(line[pos]) && digit(line[pos + 1]) && digit(line[pos + 2])) {
                record.numbers.push_back((line[pos] - '0') * 100 + (line[pos + 1] - '0') * 10 + (line[pos + 2] - '0'));
                break;
            }
            const auto value = read_field(line, pos);
            if (!value) fail_record(at, record, "expected a 3-digit number followed by a comma");
            record.numbers.push_back(*value);
        }
        return record;
    }
    const std::size_t count = fixed_fields(record.kind);
    for (std::size_t i = 1; i <= count; ++i) {
        const auto value = read_field(line, pos);
        if (!value)
            fail_record(at, record, "field " + std::to_string(i) + " is not a 3-digit number followed by a comma");
        record.numbers.push_back(*value);
    }
    if (has_text(record.kind)) {
        // The text ends at the first comma, so it cannot contain one; what follows stays only in
        // raw. "0,010,020,Hi,x" gives the text "Hi", and two adjacent commas give an empty text.
        const std::size_t comma = pos < line.size() ? line.find(',', pos) : std::string_view::npos;
        if (comma == std::string_view::npos) fail_record(at, record, "text field has no terminating comma");
        record.text = std::string(line.substr(pos, comma - pos));
    }
    return record;
}

// Carriage returns and the DOS end-of-file mark 0x1A. Blanks are not stripped, so a leading space
// would become the record's code.
bool line_junk(char c) {
    return c == '\r' || c == '\x1a';
}

} // namespace

// Upper and lower case are separate codes: 'b' is a button like 'B', but 'a' is unknown although
// 'A' is not.
FmtClass fmt_code_class(char code) {
    switch (code) {
    case 'A':
    case 'B':
    case 'C':
    case 'b':
    case 'c':
        return FmtClass::button;
    case 'D':
    case 'E':
    case 'd':
    case 'e':
        return FmtClass::panel;
    case 'I':
    case 'J':
        return FmtClass::tile_box;
    case 'L':
    case 'l':
        return FmtClass::line;
    case 'M':
        return FmtClass::hit_area;
    case 'P':
        return FmtClass::point;
    case '0':
    case '1':
    case '5':
    case '6':
    case '7':
        return FmtClass::label;
    case '3':
    case '4':
        return FmtClass::label_alt;
    default:
        return FmtClass::unknown;
    }
}

FmtWindowMissing::FmtWindowMissing(std::uint64_t window, std::uint64_t count)
    : FormatError("R9.FMT window " + std::to_string(window) + " requested but the file has " + std::to_string(count) +
                  " windows"),
      window_(window), count_(count) {}

// Takes the position of the window in the file, counted from 0, not the number from its header.
const FmtWindow& R9Fmt::window(std::uint64_t index) const {
    if (index >= windows.size()) throw FmtWindowMissing(index, windows.size());
    return windows[index];
}

// Damaged and unknown lines count too, because read_r9fmt stores them as records.
std::uint64_t R9Fmt::record_count() const {
    std::uint64_t count = 0;
    for (const FmtWindow& w : windows)
        count += w.records.size();
    return count;
}

R9Fmt read_r9fmt(const ByteSource& source) {
    VLM_LOG_SCOPE("read_r9fmt", "file={} size={}", source.name(), source.size());
    source.check_size_limit(max_r9fmt_bytes);
    const std::vector<std::uint8_t> bytes = source.read_bytes(0, source.size());
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // The second byte of a two-byte character may be "@" without opening a window.
    std::vector<std::uint64_t> starts;
    // A lead byte at the very end makes i step one past the size, so the loop has to test with
    // "less than".
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] >= 0x80) {
            i += 2;
            continue;
        }
        if (bytes[i] == '@') starts.push_back(i);
        ++i;
    }
    if (starts.empty()) throw_format_error(source.name(), ": no '@' record found in ", bytes.size(), " bytes");

    R9Fmt result;
    result.windows.reserve(starts.size());
    std::uint64_t damaged = 0;
    std::string first_damage;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::uint64_t begin = starts[k];
        // A window reaches to the next '@' found by the scan, even one in the middle of a line.
        // Bytes ahead of the first '@' belong to no window.
        const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
        const std::string_view span = file.substr(begin, end - begin);

        FmtWindow window;
        window.offset = begin;
        std::size_t pos = 1;
        const auto number = read_field(span, pos);
        // Each field is read only if the one before it succeeded, so testing height alone covers
        // all three.
        const auto width = number ? read_field(span, pos) : std::nullopt;
        const auto height = width ? read_field(span, pos) : std::nullopt;
        if (!height)
            throw_format_error(source.name(), ": window ", k, " at offset ", hex_text(begin),
                               ": header is not '@NNN,WWW,HHH,' (found '", span.substr(0, 16), "')");
        window.number = *number;
        window.width = *width;
        window.height = *height;

        const LineContext context{source.name(), k};
        // 13 is the '@' plus three fields of four characters. Text after the header on the same
        // line is therefore read as a record. line_start may equal the span size, which yields one
        // empty line and then ends the loop.
        for (std::size_t line_start = 13; line_start <= span.size();) {
            std::size_t line_end = span.find('\n', line_start);
            if (line_end == std::string_view::npos) line_end = span.size();
            std::string_view line = span.substr(line_start, line_end - line_start);
            // Taken before junk is stripped, so it points at the start of the line in the file.
            const std::uint64_t offset = begin + line_start;
            line_start = line_end + 1;

            while (!line.empty() && line_junk(line.back()))
                line.remove_suffix(1);
            while (!line.empty() && line_junk(line.front()))
                line.remove_prefix(1);
            if (line.empty()) continue;
            try {
                FmtRecord record = parse_record(context, line, offset);
                if (record.kind == FmtClass::unknown)
                    VLM_LOG("formats", debug, "{}: window {} offset {:#x}: unknown record type '{}' kept raw",
                            source.name(), k, offset, log::printable(std::string_view(&record.code, 1)));
                window.records.push_back(std::move(record));
            } catch (const FormatError& e) {
                VLM_LOG("formats", debug, "{}", log::printable(e.what()));
                if (damaged++ == 0) first_damage = e.what();
                // The record under construction was lost with the exception, so a new one is built
                // from the line; numbers already read are dropped.
                FmtRecord raw;
                raw.code = line[0];
                raw.raw = std::string(line);
                raw.error = e.what();
                raw.offset = offset;
                window.records.push_back(std::move(raw));
            }
        }
        result.windows.push_back(std::move(window));
    }
    // One or two damaged lines show up only in the debug log; from three on, a single warning sums
    // them up.
    if (damaged > 2)
        VLM_LOG("formats", warn, "{}: {} damaged lines kept raw, the first: {}", source.name(), damaged,
                log::printable(first_damage));
    return result;
}

} // namespace vlm::formats
