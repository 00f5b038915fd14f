/*
 * Turns the path of a disc image into a DiscImage, choosing the reader by the file name's ending.
 * An ISO becomes one track, while a cue sheet is read line by line into tracks and data files and
 * then laid out on one run of disc addresses. The text helpers feed that parser with lines, words,
 * numbers and times, and the file helpers find partner files whose names differ only in letter
 * case. Malformed input ends in a format error whose message starts with the file concerned, and
 * with the line where one is known. Sector counts and positions are summed in 64 bits and checked
 * before they are narrowed to the 32-bit track fields.
 */
#include <vlm/formats/open_disc_image.hpp>

#include <charconv>
#include <limits>
#include <system_error>

#include <vlm/core/log.hpp>

namespace vlm::formats {

namespace fs = std::filesystem;

namespace {

// Highest sector count accepted for one data file of a cue sheet, 2^31 - 1. Positions across
// several files can still add up to more, so parse_cue checks each track's start as well.
constexpr std::uint64_t cue_sector_limit = 2'147'483'647;
// The largest 32-bit value, so a sector count that passes this limit fits Track::length without
// loss.
constexpr std::uint64_t iso_sector_limit = 4'294'967'295;

std::string line_prefix(std::string_view name, std::size_t line) {
    return std::string(name) + ":" + std::to_string(line);
}

// A FILE line is outside input: it may name only a file inside the sheet's own folder, so a
// sheet cannot make the reader open (or reveal the size of) anything else on the machine.
bool stays_in_folder(const std::string& name) {
    // The decision is made on the text of the name alone. "a/../b.bin" normalizes to "b.bin" and
    // passes, while "a/../../b.bin" becomes "../b.bin" and fails. After normalizing, a ".." that
    // climbs out can only stand at the front, so testing the first element is enough.
    const fs::path relative(name);
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
    const fs::path normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") return false;
    const auto first = *normal.begin();
    return first != "..";
}

} // namespace

// ---- text helpers ----

std::vector<std::string_view> split_text_lines(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(begin, i - begin));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line
        // and shift the later line numbers.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    lines.push_back(text.substr(begin));
    return lines;
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Changes A to Z only and does not depend on the locale, so the bytes of UTF-8 letters pass
// through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The whole text must be decimal digits: signs, blanks and an empty text give nullopt. Leading
// zeros are fine, so "01" is 1. "4294967295" is accepted, and "4294967296" fails through the range
// error of from_chars.
std::optional<std::uint32_t> parse_uint32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
    // One leading minus is allowed and a plus is not. The digits are checked without the sign, so
    // a lone "-" is refused, but from_chars gets the full text so that the most negative value
    // still parses.
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Converts a time to a sector count at 75 frames a second: "00:02:10" is 0 * 4500 + 2 * 75 + 10 =
// 160. The prefix only serves the error messages.
std::uint32_t parse_msf(const std::string& time, const std::string& prefix) {
    const auto first = time.find(':');
    // The first test matters because npos + 1 wraps to 0, and the search would start again from
    // the beginning.
    const auto second = first == std::string::npos ? std::string::npos : time.find(':', first + 1);
    std::optional<std::uint32_t> mm, ss, ff;
    // Exactly two colons are required. With any other number the three values stay empty and the
    // check below reports the form error.
    if (second != std::string::npos && time.find(':', second + 1) == std::string::npos) {
        const std::string_view view(time);
        mm = parse_uint32(view.substr(0, first));
        ss = parse_uint32(view.substr(first + 1, second - first - 1));
        ff = parse_uint32(view.substr(second + 1));
    }
    if (!mm || !ss || !ff) throw_format_error(prefix, ": '", time, "' is not a time in mm:ss:ff form");
    // The limit on minutes also keeps the result within 32 bits: 99999:59:74 gives 449,999,999.
    if (*mm > 99'999 || *ss >= 60 || *ff >= 75)
        throw_format_error(prefix, ": time '", time, "' out of range (seconds < 60, frames < 75)");
    return *mm * 4500 + *ss * 75 + *ff;
}

// Splits at spaces and tabs, while a quoted part is one word without its quotes, so a file name
// may hold blanks. A quote counts only at the start of a word, and there is no escape for a quote
// inside one. An empty pair of quotes yields an empty word, which still counts as an argument.
std::vector<std::string> split_cue_words(std::string_view line, const std::string& prefix) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
            if (close == std::string_view::npos) throw_format_error(prefix, ": unterminated quote");
            words.emplace_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const auto end = line.find_first_of(" \t", i);
        const auto stop = end == std::string_view::npos ? line.size() : end;
        words.emplace_back(line.substr(i, stop - i));
        i = stop;
    }
    return words;
}

// ---- files ----

fs::path resolve_file_name(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec) && !ec) return path;
    // A bare file name has an empty parent path, which cannot be listed, so the current folder
    // stands in for it.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string wanted = ascii_lower(path.filename().string());
    fs::directory_iterator it(folder, ec);
    if (ec) return path;
    for (; it != fs::directory_iterator(); ++it) {
        if (ascii_lower(it->path().filename().string()) == wanted) return it->path();
    }
    return path;
}

fs::path companion_path(const fs::path& image, std::string_view extension) {
    fs::path companion = image;
    companion.replace_extension(fs::path(std::string(extension)));
    return resolve_file_name(companion);
}

FileOpener file_opener() {
    return [](const fs::path& path) -> std::shared_ptr<const ByteSource> {
        return std::make_shared<FileSource>(resolve_file_name(path));
    };
}

std::string read_control_file(const fs::path& path) {
    const FileSource source(path);
    // The size is tested before the read, so a large data file with a control file's ending is not
    // loaded into memory.
    if (source.size() > control_file_limit)
        throw_format_error(log::path_text(path), ": file is ", source.size(),
                           " bytes, too large for a control file (limit ", control_file_limit, ")");
    const auto bytes = source.read_bytes(0, source.size());
    return std::string(bytes.begin(), bytes.end());
}

// ---- readers ----

DiscImage open_iso_image(std::shared_ptr<const ByteSource> source) {
    if (!source) throw_format_error("ISO image: no data source");
    const std::uint64_t size = source->size();
    // Zero needs its own test because 0 % 2048 is 0 and would pass as a whole number of sectors.
    if (size == 0 || size % DiscImage::sector_size != 0)
        throw_format_error(source->name(), ": size ", size, " is not a multiple of the 2048-byte sector size");
    const std::uint64_t sectors = size / DiscImage::sector_size;
    if (sectors > iso_sector_limit) throw_format_error(source->name(), ": too many sectors (", sectors, ")");
    Track track;
    track.number = 1;
    track.mode = TrackMode::mode1_2048;
    track.start = 0;
    // Lossless because of the limit checked above. A file of 4096 bytes gives a length of 2.
    track.length = static_cast<std::uint32_t>(sectors);
    track.source = source;
    track.stride = 2048;
    std::string name = source->name();
    return DiscImage(std::move(name), {std::move(track)});
}

// Works in two passes. The first collects files and tracks in sheet order, and the second computes
// positions, which needs the INDEX times of the following track and the size of each file.
DiscImage parse_cue(std::string_view text, const fs::path& sheet, const FileOpener& opener) {
    const std::string name = log::path_text(sheet);
    std::vector<std::shared_ptr<const ByteSource>> files;
    std::vector<CueTrack> cue_tracks;
    const auto lines = split_text_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string prefix = line_prefix(name, n + 1);
        // Splitting comes before the keyword is known, so an unterminated quote is an error even
        // on a line that would be ignored.
        const auto words = split_cue_words(trim_blanks(lines[n]), prefix);
        if (words.empty()) continue;
        const std::string keyword = ascii_lower(words[0]);
        // Keywords are matched without regard to case. Lines with other keywords, such as REM or
        // TITLE, match no branch and are skipped.
        if (keyword == "file") {
            if (words.size() != 3)
                throw_format_error(prefix, ": FILE needs a name and a type, found ", words.size() - 1, " arguments");
            if (ascii_lower(words[2]) != "binary")
                throw_format_error(prefix, ": FILE type '", words[2], "' is not supported (only BINARY)");
            const fs::path data = sheet.parent_path() / fs::path(words[1]);
            // Must stay ahead of the opener call, which is the first access to the named file.
            if (!stays_in_folder(words[1]))
                throw_format_error(log::path_text(data), ": cannot get file size: not a file inside the folder of ",
                                   name);
            files.push_back(opener(data));
        } else if (keyword == "track") {
            if (words.size() != 3 || files.empty())
                throw_format_error(prefix, ": TRACK must follow a FILE and have a number and a type");
            const auto number = parse_uint32(words[1]);
            if (!number || *number < 1 || *number > 99)
                throw_format_error(prefix, ": bad track number '", words[1], "'");
            CueTrack track;
            track.number = *number;
            // Ties the track to the latest FILE line. The second pass groups tracks by this index.
            track.file = files.size() - 1;
            const std::string type = ascii_lower(words[2]);
            if (type == "audio") {
                track.mode = TrackMode::audio;
                track.stride = 2352;
            } else if (type == "mode1/2048") {
                track.mode = TrackMode::mode1_2048;
                track.stride = 2048;
            } else if (type == "mode1/2352") {
                track.mode = TrackMode::mode1_2352;
                track.stride = 2352;
            } else if (type == "mode2/2352") {
                track.mode = TrackMode::mode2_2352;
                track.stride = 2352;
            } else {
                throw_format_error(prefix, ": track type '", words[2], "' is not supported");
            }
            cue_tracks.push_back(track);
        } else if (keyword == "index") {
            if (cue_tracks.empty()) throw_format_error(prefix, ": ", words[0], " before any TRACK");
            if (words.size() != 3) throw_format_error(prefix, ": INDEX needs a number and a time");
            // The time is checked for every index number, although only 0 and 1 are stored. A
            // repeated INDEX replaces the earlier value.
            const std::uint32_t time = parse_msf(words[2], prefix);
            const auto number = parse_uint32(words[1]);
            if (!number) throw_format_error(prefix, ": bad index number '", words[1], "'");
            if (*number == 0) cue_tracks.back().index0 = time;
            if (*number == 1) cue_tracks.back().index1 = time;
        } else if (keyword == "pregap") {
            if (cue_tracks.empty()) throw_format_error(prefix, ": ", words[0], " before any TRACK");
            if (words.size() != 2) throw_format_error(prefix, ": PREGAP needs one time argument");
            cue_tracks.back().pregap = parse_msf(words[1], prefix);
        }
    }
    if (cue_tracks.empty()) throw_format_error(name, ": no TRACK entries found");

    std::vector<Track> tracks;
    // Disc address at which the current file begins: the sectors and PREGAP gaps of the files
    // before it.
    std::uint64_t base = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const auto& source = files[f];
        // Points into cue_tracks, which must not grow from here on.
        std::vector<const CueTrack*> own;
        for (const auto& t : cue_tracks)
            if (t.file == f) own.push_back(&t);
        if (own.empty()) throw_format_error(name, ": FILE ", source->name(), " has no tracks");
        // One stride has to hold for the whole file, since INDEX times are turned into byte
        // offsets by a single multiplication with it.
        const std::uint32_t s0 = own.front()->stride;
        for (const CueTrack* t : own)
            if (t->stride != s0)
                throw_format_error(name, ": track ", t->number, " has sector size ", t->stride, " but track ",
                                   own.front()->number, " in the same file has ", s0);
        const std::uint64_t size = source->size();
        if (size % s0 != 0)
            throw_format_error(source->name(), ": size ", size, " is not a multiple of the sector size ", s0,
                               " given by the cue sheet");
        const std::uint64_t sectors = size / s0;
        if (sectors > cue_sector_limit) throw_format_error(source->name(), ": too many sectors (", sectors, ")");
        // PREGAP sectors declared so far in this file. They take up disc addresses but no bytes in
        // the file, so they move start and not offset.
        std::uint64_t gaps = 0;
        for (std::size_t k = 0; k < own.size(); ++k) {
            const CueTrack& t = *own[k];
            if (!t.index1) throw_format_error(name, ": track ", t.number, " has no INDEX 01");
            // A track runs to the next track's INDEX 00, or to its INDEX 01 if there is none, and
            // the last one runs to the end of the file. If the next track has neither, this track
            // passes for now and the next turn of the loop throws.
            std::uint64_t end = sectors;
            if (k + 1 < own.size()) {
                const CueTrack& next = *own[k + 1];
                if (next.index0)
                    end = *next.index0;
                else if (next.index1)
                    end = *next.index1;
            }
            // Guarantees at least one sector and an end inside the file, so the subtraction for
            // the length cannot wrap. An empty data file also ends here, as its INDEX 01 cannot
            // lie below 0.
            if (*t.index1 >= end || end > sectors)
                throw_format_error(name, ": track ", t.number, " has INDEX 01 at sector ", *t.index1,
                                   " but its data ends at sector ", end, " of ", source->name(), " (", sectors,
                                   " sectors)");
            gaps += t.pregap;
            // Take a file of 1000 sectors at base 0 whose second track has PREGAP 150, INDEX 00 at
            // 400 and INDEX 01 at 550. The first track, with INDEX 01 at 0, gets length 400. The
            // second starts at 0 + 150 + 550 = 700 with length 450, and its pregap is 150 + 150 =
            // 300.
            const std::uint64_t start = base + gaps + *t.index1;
            // Many large files and gaps could add up past the 32-bit disc addresses.
            if (start > std::numeric_limits<std::uint32_t>::max())
                throw_format_error(name, ": track ", t.number, " would start at LBA ", start,
                                   ", beyond the largest disc address");
            Track track;
            track.number = static_cast<std::int32_t>(t.number);
            track.mode = t.mode;
            track.start = static_cast<std::uint32_t>(start);
            track.length = static_cast<std::uint32_t>(end - *t.index1);
            // An INDEX 00 after INDEX 01 adds no pregap of its own.
            std::uint64_t pregap = t.pregap;
            if (t.index0 && *t.index0 <= *t.index1) pregap += *t.index1 - *t.index0;
            track.pregap = capped_pregap(pregap);
            track.source = source;
            // Widened before multiplying, because a sector number times 2352 can exceed 32 bits.
            track.offset = std::uint64_t{*t.index1} * s0;
            track.stride = s0;
            tracks.push_back(std::move(track));
        }
        base += sectors + gaps;
    }
    return DiscImage(name, std::move(tracks));
}

// Either file of a pair may be given: that one is used as named, and its partner is looked up
// beside it under the same base name.
DiscImage open_disc_image(const fs::path& path) {
    const std::string extension = path.extension().string();
    const std::string lowered = ascii_lower(extension);
    if (lowered == ".iso") return open_iso_image(std::make_shared<FileSource>(path));
    if (lowered == ".cue" || lowered == ".bin") {
        // A .bin path serves only to find its sheet. The data that gets opened is what the sheet's
        // FILE lines name.
        const fs::path sheet = lowered == ".cue" ? path : companion_path(path, ".cue");
        const FileOpener opener = file_opener();
        const std::string text = read_control_file(sheet);
        return parse_cue(text, sheet, opener);
    }
    if (lowered == ".mds" || lowered == ".mdf") {
        const fs::path descriptor = lowered == ".mds" ? path : companion_path(path, ".mds");
        const fs::path data = lowered == ".mdf" ? path : companion_path(path, ".mdf");
        const FileSource descriptor_source(descriptor);
        auto data_source = std::make_shared<FileSource>(data);
        return parse_mds(descriptor_source, std::move(data_source));
    }
    if (lowered == ".ccd" || lowered == ".img") {
        const fs::path control = lowered == ".ccd" ? path : companion_path(path, ".ccd");
        const fs::path data = lowered == ".img" ? path : companion_path(path, ".img");
        auto data_source = std::make_shared<FileSource>(data);
        const std::string text = read_control_file(control);
        return parse_ccd(text, log::path_text(control), std::move(data_source));
    }
    // The ending decides before the file is looked at: no reader would take this name, there or not.
    throw_format_error(log::path_text(path), ": unsupported image type '", log::printable(extension, 1024),
                       "' (expected .iso, .cue, .bin, .mds, .mdf, .ccd or .img)");
}

} // namespace vlm::formats
