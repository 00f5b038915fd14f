#include <vlm/mods/zip_reader.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <vlm/content/inflater.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/checksum.hpp>

namespace vlm::mods {
namespace {

constexpr std::size_t read_chunk = 65'536;
// A zip up to this size is read into memory at once and served from there: libzip's file source
// seeks the file before each of its reads, several times per entry.
constexpr std::uint64_t max_zip_in_memory = 16 * 1024 * 1024;
constexpr std::uint16_t method_stored = ZIP_CM_STORE;
constexpr std::uint16_t method_deflate = ZIP_CM_DEFLATE;

// Unix file types in the high half of a zip entry's external attributes.
constexpr std::uint32_t unix_type_mask = 0xF000;
constexpr std::uint32_t unix_regular = 0x8000;
constexpr std::uint32_t unix_folder = 0x4000;
constexpr std::uint32_t unix_symlink = 0xA000;

// The records of a zip's directory that name its entries.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t end_bytes = 22, zip64_locator_bytes = 20, zip64_end_bytes = 56, central_bytes = 46;
constexpr std::size_t max_comment_bytes = 65'535;

using StoredNames = std::map<std::uint64_t, std::string>;

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t{core::le32(bytes, at)} | std::uint64_t{core::le32(bytes, at + 4)} << 32;
}

/// The stored names that hold a NUL byte, by entry position, from the central directory that the
/// end record at `end_at` points to; nothing unless the directory has libzip's entry count and each
/// record the CRC-32 and method libzip gives for the entry in its place, so both read the same one.
std::optional<StoredNames> names_with_nul_at(zip_t* handle, std::uint64_t count, std::uint64_t end_at,
                                             std::span<const std::uint8_t> end, const ZipArchive::ByteReader& read,
                                             std::uint64_t& records_left) {
    std::uint64_t entries = core::le16(end, 10);
    std::uint64_t at = core::le32(end, 16);
    if (entries == 0xFFFF || at == 0xFFFF'FFFF) {
        std::array<std::uint8_t, zip64_locator_bytes> locator;
        std::array<std::uint8_t, zip64_end_bytes> record;
        if (end_at < locator.size() || !read(end_at - locator.size(), locator) ||
            core::le32(locator, 0) != zip64_locator_signature || !read(le64(locator, 8), record) ||
            core::le32(record, 0) != zip64_end_signature)
            return std::nullopt;
        entries = le64(record, 32);
        at = le64(record, 48);
    }
    if (entries != count) return std::nullopt;
    StoredNames found;
    std::array<std::uint8_t, central_bytes> header;
    std::vector<std::uint8_t> name;
    for (std::uint64_t index = 0; index < count; ++index) {
        if (records_left == 0) return std::nullopt;
        --records_left;
        zip_stat_t st;
        zip_stat_init(&st);
        if (!read(at, header) || core::le32(header, 0) != central_signature ||
            zip_stat_index(handle, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_CRC) ||
            !(st.valid & ZIP_STAT_COMP_METHOD) || core::le32(header, 16) != st.crc ||
            core::le16(header, 10) != st.comp_method)
            return std::nullopt;
        name.resize(core::le16(header, 28));
        if (!read(at + central_bytes, name)) return std::nullopt;
        if (std::find(name.begin(), name.end(), 0) != name.end())
            found.emplace(index, std::string(name.begin(), name.end()));
        at += central_bytes + name.size() + core::le16(header, 30) + core::le16(header, 32);
    }
    return found;
}

/// The stored names that hold a NUL byte, which libzip shows as a space; each end record in the
/// zip's last 64 KiB is tried from the end, as libzip may have taken any of them. The records read
/// in all are bounded, so that a tail full of false end records costs little.
std::optional<StoredNames> names_with_nul(zip_t* handle, std::uint64_t count, std::uint64_t archive_size,
                                          const ZipArchive::ByteReader& read) {
    if (!read || archive_size < end_bytes) return std::nullopt;
    std::uint64_t records_left = 4 * count + 256;
    std::vector<std::uint8_t> tail(
        static_cast<std::size_t>(std::min<std::uint64_t>(archive_size, end_bytes + max_comment_bytes)));
    const std::uint64_t tail_at = archive_size - tail.size();
    if (!read(tail_at, tail)) return std::nullopt;
    for (std::size_t at = tail.size() - end_bytes + 1; at-- > 0;)
        if (core::le32(tail, at) == end_signature)
            if (auto found = names_with_nul_at(handle, count, tail_at + at, std::span(tail).subspan(at, end_bytes),
                                               read, records_left))
                return found;
    return std::nullopt;
}

/// libzip's text for an error record, which is released afterwards.
std::string error_text(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

/// Makes a libzip source with `make` and opens it read-only with the library's consistency
/// checks; `failure` introduces the text of a source that cannot be made.
template <typename MakeSource>
ZipArchive open_source(MakeSource make, std::string_view failure, std::uint64_t archive_size,
                       const PackageLimits& limits, std::vector<PackageError>& errors,
                       const ZipArchive::ByteReader& zip_bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = make(&error);
    if (!source) {
        errors.push_back({"", fmt::format("{}: {}", failure, error_text(error))});
        return {};
    }
    zip_t* handle = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!handle) {
        zip_source_free(source);
        errors.push_back({"", fmt::format("not a valid zip file: {}", error_text(error))});
        return {};
    }
    zip_error_fini(&error);
    return ZipArchive::open_checked(handle, archive_size, limits, errors, zip_bytes);
}

/// A reader of bytes held in memory.
ZipArchive::ByteReader memory_reader(std::span<const std::uint8_t> data) {
    return [data](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > data.size() || data.size() - offset < out.size()) return false;
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    };
}

/// The checks of one directory entry after its name was read; the problem, or none when the
/// entry is a file to keep. `folder` entries are never kept, with or without a problem.
std::optional<std::string> entry_problem(zip_t* handle, std::uint64_t index, const zip_stat_t& st, bool folder,
                                         std::string_view name, const PackageLimits& limits) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
        const std::uint32_t type = (attributes >> 16) & unix_type_mask;
        if (type == unix_symlink) return std::string(package_msg::symbolic_link);
        if (type != 0 && type != unix_regular && type != unix_folder)
            return fmt::format("special file (Unix file type 0{:o}) is not allowed", type);
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return "encrypted entries are not supported";
    const bool has_method = st.valid & ZIP_STAT_COMP_METHOD;
    if (has_method && st.comp_method != method_stored && st.comp_method != method_deflate)
        return fmt::format("compression method {} is not supported (only stored and deflate)", st.comp_method);
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) return "entry without size information";
    const std::uint64_t size = st.size, compressed = st.comp_size;
    if (folder) {
        if (size != 0) return fmt::format("folder entry with {} bytes of data", size);
        return std::nullopt;
    }
    if (!is_allowed_file(name)) return std::string(package_msg::file_type_not_allowed);
    if (size > limits.max_file_size)
        return fmt::format("uncompressed size {} bytes exceeds the per-file limit of {} bytes", size,
                           limits.max_file_size);
    if (has_method && st.comp_method == method_stored && size != compressed)
        return fmt::format("stored entry declares {} bytes but {} compressed bytes", size, compressed);
    if (!ratio_within(size, compressed, limits))
        return fmt::format("compression ratio {} ({} of {} bytes) exceeds the limit of {}:1 (zip bomb?)",
                           ratio_text(size, compressed), compressed, size, limits.max_ratio);
    return std::nullopt;
}

/// Reads a deflated entry that fits the buffer whole: its compressed bytes through libzip, inflated
/// here by this thread's inflater and checked against the declared size and CRC-32, then passed to
/// the sink at once. libzip would set up an inflater with its window and buffers for every entry,
/// which costs more than inflating a small one. False, with nothing passed, unless all of it
/// holds: the caller then reads the entry through libzip, which tells what is wrong.
bool read_small_deflated(zip_t* handle, const ZipEntry& entry, std::span<std::uint8_t, read_chunk> buffer,
                         const ZipArchive::Sink& sink) {
    if (!entry.deflated || entry.compressed_size == 0 || entry.compressed_size > read_chunk || entry.size >= read_chunk)
        return false;
    thread_local std::vector<std::uint8_t> compressed;
    compressed.resize(static_cast<std::size_t>(entry.compressed_size));
    zip_file_t* file = zip_fopen_index(handle, entry.index, ZIP_FL_COMPRESSED);
    if (!file) return false;
    std::uint64_t got = 0;
    zip_int64_t now = 0;
    while (got < compressed.size() &&
           (now = zip_fread(file, compressed.data() + got, static_cast<zip_uint64_t>(compressed.size() - got))) > 0)
        got += static_cast<std::uint64_t>(now);
    if (zip_fclose(file) != 0 || now < 0 || got != compressed.size()) return false;
    z_stream* stream = content::fresh_inflater(content::DeflateFraming::raw);
    if (!stream) return false;
    stream->next_in = compressed.data();
    stream->avail_in = static_cast<uInt>(compressed.size());
    stream->next_out = buffer.data();
    stream->avail_out = static_cast<uInt>(buffer.size());
    if (inflate(stream, Z_FINISH) != Z_STREAM_END || stream->total_out != entry.size) return false;
    const auto size = static_cast<std::size_t>(entry.size);
    if (formats::crc32_update({buffer.data(), size}, 0) != entry.crc) return false;
    if (size != 0) sink(std::span<const std::uint8_t>(buffer.data(), size));
    return true;
}

} // namespace

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), entries_(std::move(other.entries_)),
      owned_bytes_(std::move(other.owned_bytes_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        discard();
        handle_ = std::exchange(other.handle_, nullptr);
        entries_ = std::move(other.entries_);
        owned_bytes_ = std::move(other.owned_bytes_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    discard();
}

void ZipArchive::discard() noexcept {
    if (handle_) zip_discard(handle_);
    handle_ = nullptr;
    entries_.clear();
    owned_bytes_.clear();
}

ZipArchive ZipArchive::open_file(const std::filesystem::path& path, const PackageLimits& limits,
                                 std::vector<PackageError>& errors) {
    VLM_LOG_SCOPE("ZipArchive::open_file", "file={}", log::path_text(path));
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        errors.push_back({"", fmt::format("cannot read the zip file: {}", ec.message())});
        return {};
    }
    if (size > max_zip_in_memory) {
        // Only a name that may hold a NUL byte is looked up in the file itself.
        auto file = std::make_shared<os::File>(os::open_for_reading(path, ec));
        const ByteReader zip_bytes = [file](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::error_code error;
            while (!out.empty()) {
                const std::size_t got = file->read_at(offset, out, error);
                if (error || got == 0) return false;
                out = out.subspan(got);
                offset += got;
            }
            return true;
        };
        return open_source([&](zip_error_t* error) { return zip_source_file_create(path.c_str(), 0, -1, error); },
                           "cannot open the zip file", size, limits, errors, zip_bytes);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    os::File file = os::open_for_reading(path, ec);
    std::size_t got = 0;
    while (!ec && got < bytes.size()) {
        const std::size_t now = file.read(std::span(bytes).subspan(got), ec);
        if (now == 0) break;
        got += now;
    }
    if (!ec && got != bytes.size()) ec = std::make_error_code(std::errc::io_error);
    if (ec) {
        errors.push_back({"", fmt::format("cannot read the zip file: {}", ec.message())});
        return {};
    }
    ZipArchive archive = open_memory(bytes, limits, errors);
    // The vector's buffer stays where it is when the vector moves, so libzip's view of it holds.
    archive.owned_bytes_ = std::move(bytes);
    return archive;
}

ZipArchive ZipArchive::open_memory(std::span<const std::uint8_t> data, const PackageLimits& limits,
                                   std::vector<PackageError>& errors) {
    return open_source([&](zip_error_t* error) { return zip_source_buffer_create(data.data(), data.size(), 0, error); },
                       "cannot open the zip data", data.size(), limits, errors, memory_reader(data));
}

ZipArchive ZipArchive::open_checked(::zip* handle, std::uint64_t archive_size, const PackageLimits& limits,
                                    std::vector<PackageError>& errors, const ByteReader& zip_bytes) {
    ZipArchive archive;
    archive.handle_ = handle;
    const std::size_t errors_before = errors.size();
    const zip_int64_t count = zip_get_num_entries(handle, 0);
    if (count < 0) {
        errors.push_back({"", "cannot read the zip directory"});
        return {};
    }
    if (static_cast<std::uint64_t>(count) > limits.max_entries) {
        errors.push_back({"", fmt::format("{} entries, more than the limit of {}", count, limits.max_entries)});
        return {};
    }
    // Views of libzip's own copies of the names, which live as long as the handle: a package of
    // thousands of entries would otherwise copy each name several times over.
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<std::size_t>(count));
    std::vector<std::string_view> names;
    names.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    // Looked up once, at the first name with a space.
    std::optional<StoredNames> with_nul;
    bool looked_up = false;
    for (std::uint64_t index = 0; index < static_cast<std::uint64_t>(count); ++index) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The names as stored: libzip would turn the bytes of a name without its UTF-8 flag from
        // code page 437 into UTF-8, and an ESC would be checked as the arrow it shows there.
        if (zip_stat_index(handle, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name) {
            errors.push_back({fmt::format("entry #{}", index), "cannot read the entry header"});
            continue;
        }
        std::string_view stored = st.name;
        if (stored.find(' ') != std::string_view::npos) {
            if (!looked_up)
                with_nul = names_with_nul(handle, static_cast<std::uint64_t>(count), archive_size, zip_bytes);
            looked_up = true;
            if (!with_nul && zip_bytes) {
                // The space might stand for a NUL byte, which would cut the name short in other tools.
                errors.push_back({display_name(stored), "cannot read the name as stored in the zip directory"});
                continue;
            }
            if (with_nul)
                if (const auto it = with_nul->find(index); it != with_nul->end()) stored = it->second;
        }
        // The printable name is needed only for a problem, which most entries do not have.
        const auto shown = [&] { return display_name(stored); };
        const bool folder = stored.ends_with('/');
        const std::string_view name = folder ? stored.substr(0, stored.size() - 1) : stored;
        if (auto problem = check_package_path(name)) {
            errors.push_back({shown(), std::move(*problem)});
            continue;
        }
        if (!seen.insert(name).second) {
            errors.push_back({shown(), "duplicate entry"});
            continue;
        }
        names.emplace_back(name);
        if (auto problem = entry_problem(handle, index, st, folder, name, limits)) {
            errors.push_back({shown(), std::move(*problem)});
            continue;
        }
        if (folder) continue;
        total += st.size;
        archive.entries_.push_back({std::string(name), index, st.size, st.comp_size, st.crc,
                                    (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == method_deflate});
    }
    if (total > limits.max_total_size)
        errors.push_back({"", fmt::format("total uncompressed size {} bytes exceeds the limit of {} bytes", total,
                                          limits.max_total_size)});
    if (!ratio_within(total, archive_size, limits))
        errors.push_back({"", fmt::format("overall compression ratio {} ({} bytes unpack to {}) exceeds the limit of "
                                          "{}:1 (zip bomb?)",
                                          ratio_text(total, archive_size), archive_size, total, limits.max_ratio)});
    check_case_collisions(names, errors);
    if (errors.size() != errors_before)
        VLM_LOG("mods", debug, "zip directory: {} problem(s), {} valid entries", errors.size() - errors_before,
                archive.entries_.size());
    // Zip tools mostly write entries in name order already, where checking costs less than sorting.
    const auto by_name = [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; };
    if (!std::is_sorted(archive.entries_.begin(), archive.entries_.end(), by_name))
        std::sort(archive.entries_.begin(), archive.entries_.end(), by_name);
    return archive;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const ZipEntry& e, std::string_view n) { return e.name < n; });
    if (it == entries_.end() || it->name != name) return nullptr;
    return &*it;
}

std::optional<std::string> ZipArchive::read(const ZipEntry& entry, const Sink& sink) const {
    if (!handle_) return "the zip file is not open";
    std::array<std::uint8_t, read_chunk> buffer;
    if (read_small_deflated(handle_, entry, buffer, sink)) return std::nullopt;
    zip_file_t* file = zip_fopen_index(handle_, entry.index, 0);
    if (!file) return fmt::format("cannot open the entry: {}", zip_strerror(handle_));
    // Each read asks for the whole buffer, even for a small entry: zlib decodes in its fast loop
    // only with room to spare, and libzip hands out the data it has before any error, so that an
    // entry that unpacks to more than it declares still shows as that.
    constexpr auto wanted = static_cast<zip_uint64_t>(read_chunk);
    std::uint64_t sum = 0;
    std::optional<std::string> problem;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), wanted);
        if (got < 0) {
            problem = fmt::format("read error: {}", zip_file_strerror(file));
            break;
        }
        if (got == 0) break;
        sum += static_cast<std::uint64_t>(got);
        if (sum > entry.size) {
            problem = fmt::format("unpacks to more than the declared {} bytes", entry.size);
            break;
        }
        sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    }
    zip_fclose(file);
    if (!problem && sum != entry.size) problem = fmt::format("unpacks to {} bytes, but declares {}", sum, entry.size);
    return problem;
}

std::optional<std::string> ZipArchive::read_all(const ZipEntry& entry, std::vector<std::uint8_t>& out) const {
    out.clear();
    out.reserve(static_cast<std::size_t>(entry.size));
    return read(entry, [&](std::span<const std::uint8_t> chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); });
}

} // namespace vlm::mods
