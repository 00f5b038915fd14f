/*
 * Works out which known edition of the game a source holds, how it is laid out and which of its
 * files are intact. The EXE's digest decides first; only when no digest is known are the manifests
 * compared by path and size. The edition, layout and root chosen then steer everything after: they
 * turn manifest paths into source paths, whose files are hashed in parallel but judged in manifest
 * order, and disc images can have their audio tracks checked too. The result keeps pointers into
 * the source and the edition list, so both must outlive it; the report is written from that result
 * without reading files again.
 */
#include <vlm/content/identify.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/work_pool.hpp>
#include <vlm/formats/disc_image.hpp>

namespace vlm::content {
namespace {

// One possible reading of the source: an edition, the folder it starts in and its layout. Both
// search functions produce it and identify takes over the chosen one.
struct Candidate {
    const Edition* edition = nullptr;
    // Empty, or a folder path ending in "/", so that a relative path can be appended directly.
    std::string root;
    bool installed = false;
    // Null when the candidate comes from find_closest, which matches no EXE; only candidates of
    // find_by_exe may have it dereferenced.
    const SourceFile* exe = nullptr;
};

/// Digests of one identification, so that no file is read twice.
class HashCache {
public:
    explicit HashCache(const Source& source) : source_(source) {}

    /// The digest taken before, or null; safe while no other thread calls get.
    const std::string* find(const SourceFile& file) const {
        const auto it = digests_.find(file.path);
        return it == digests_.end() ? nullptr : &it->second;
    }

    // Hashes the file on the first request and stores the digest under its path. If reading
    // throws, nothing is stored. It changes the map without a lock, so it must not run beside find
    // or another get.
    const std::string& get(const SourceFile& file) {
        const auto it = digests_.find(file.path);
        if (it != digests_.end()) return it->second;
        return digests_.emplace(file.path, source_.sha256(file)).first->second;
    }

private:
    const Source& source_;
    // A std::map keeps its elements in place when others are added, so references and pointers
    // handed out earlier stay valid as long as the cache lives.
    std::map<std::string, std::string, std::less<>> digests_;
};

/// Source::sha256 that gives up when the pool asks its work to stop, or the program is asked to stop.
std::string sha256_until_stopped(const Source& source, const SourceFile& file, const std::stop_token& stop) {
    core::Sha256 digest;
    // Both checks run before each chunk is added, so a stop waits for one chunk at most. Giving up
    // leaves by exception, so no digest of a partly read file is ever returned.
    source.read(file, [&](std::span<const std::uint8_t> chunk) {
        core::stop_point(stop);
        throw_if_interrupted();
        digest.update(chunk);
    });
    return core::to_hex(digest.finish());
}

/// The part of `path` in front of `tail`, when that part is empty or ends with "/".
std::optional<std::string> strip_tail(std::string_view path, std::string_view tail) {
    if (tail.empty() || !path.ends_with(tail)) return std::nullopt;
    const std::string_view front = path.substr(0, path.size() - tail.size());
    // The tail must start at a folder boundary: with the tail "BIN/A.EXE", "x/BIN/A.EXE" gives
    // "x/" and "BIN/A.EXE" gives an empty root, but "xBIN/A.EXE" is refused.
    if (!front.empty() && front.back() != '/') return std::nullopt;
    return std::string(front);
}

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The caller must have checked that `path` starts with `prefix`; this only cuts off that many
// characters, and substr throws when the prefix is longer than the path.
std::string_view without_prefix(std::string_view path, std::string_view prefix) {
    return path.substr(prefix.size());
}

// Finds each file whose size and digest belong to a known EXE and returns one candidate for each
// edition that shares it. As a side effect it notes in `id` the first plausible EXE, known or not.
std::vector<Candidate> find_by_exe(const Source& source, const EditionDb& db, HashCache& cache, Identification& id) {
    std::set<std::string, std::less<>> names;
    std::set<std::uint64_t> sizes;
    for (const Edition& e : db.all()) {
        names.emplace(file_name(e.exe));
        sizes.insert(e.exe_size);
    }
    std::vector<Candidate> found;
    for (const SourceFile& file : source.files()) {
        // Cheap filter before any hashing. Name and size are tested separately, so the name of one
        // edition with the size of another still passes; by_exe then settles it by size and digest
        // together.
        if (!names.contains(file_name(file.path)) || !sizes.contains(file.size)) continue;
        const std::string& digest = cache.get(file);
        VLM_LOG("content", debug, "{}: EXE candidate '{}' size {} sha256 {}", source.name(), file.path, file.size,
                digest);
        // Kept even if the digest turns out to be unknown, so that the log and the report can name
        // the EXE that was found. A recognised EXE replaces it later.
        if (id.exe.empty()) {
            id.exe = file.path;
            id.exe_sha256 = digest;
        }
        for (const Edition* e : db.by_exe(file.size, digest)) {
            Candidate c{e, {}, false, &file};
            // The root follows from where the EXE lies. Take the edition's EXE as "DATA/A.EXE"
            // with install prefix "DATA/": "x/DATA/A.EXE" is the medium layout with root "x/",
            // while "x/A.EXE" fails the first test, matches without the prefix and is an installed
            // copy with root "x/".
            if (auto root = strip_tail(file.path, e->exe)) {
                c.root = std::move(*root);
            } else if (!e->install_prefix.empty() && e->exe.starts_with(e->install_prefix) &&
                       (root = strip_tail(file.path, without_prefix(e->exe, e->install_prefix)))) {
                c.root = std::move(*root);
                c.installed = true;
            } else {
                // The EXE lies at neither expected place, so its own folder, including the closing
                // "/", becomes the root. The copy counts as installed if the edition has an
                // install prefix at all.
                c.root = std::string(file.path.substr(0, file.path.size() - file_name(file.path).size()));
                c.installed = !e->install_prefix.empty();
            }
            found.push_back(std::move(c));
        }
    }
    return found;
}

// Fallback for an unknown EXE: counts, for each edition and layout, the manifest files present
// with the right path and size. No file is read. Paths are looked up from the top of the source,
// so the root stays empty.
std::optional<Candidate> find_closest(const Source& source, const EditionDb& db) {
    std::optional<Candidate> best;
    std::size_t best_count = 0;
    for (const Edition& e : db.all()) {
        if (e.status == EditionStatus::exe_only) continue;
        // The medium layout is tried first. Since a later result must have a strictly higher count
        // to win, a tie keeps the medium layout, and between editions the earlier one.
        for (const bool installed : {false, true}) {
            if (installed && e.install_prefix.empty()) continue;
            std::size_t count = 0;
            for (const ManifestFile& f : e.files) {
                std::string_view path = f.path;
                if (installed) {
                    if (!path.starts_with(e.install_prefix)) continue;
                    path = without_prefix(path, e.install_prefix);
                }
                const SourceFile* found = source.find(path);
                if (found && found->size == f.size) ++count;
            }
            VLM_LOG("content", debug, "{}: {} ({}) matches {} of {} files by name and size", source.name(), e.id,
                    installed ? "installed" : "medium", count, e.files.size());
            // At least two files and a tenth of the whole manifest must match, also for an
            // installed copy that can hold only part of it. With 45 files, 5 matches pass (50 >=
            // 45) and 4 do not (40 < 45).
            if (count > best_count && count >= 2 && count * 10 >= e.files.size()) {
                best_count = count;
                best = Candidate{&e, {}, installed, nullptr};
            }
        }
    }
    return best;
}

} // namespace

std::string_view status_name(FileStatus status) {
    switch (status) {
    case FileStatus::ok:
        return "ok";
    case FileStatus::missing:
        return "missing";
    case FileStatus::different:
        return "different";
    }
    // Reached only by a value outside the three enumerators.
    return "?";
}

// With `needed_only`, files of kind extra are left out of the count, whatever their status.
std::size_t Identification::count(FileStatus status, bool needed_only) const {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const FileCheck& c) {
        return c.status == status && !(needed_only && c.file->kind == FileKind::extra);
    }));
}

// Extra files may be missing or different without harm, and the audio checks play no part. An
// edition known by its EXE only is never complete.
bool Identification::complete() const {
    if (!edition || edition->status != EditionStatus::full) return false;
    return std::all_of(files.begin(), files.end(), [](const FileCheck& c) {
        return c.file->kind == FileKind::extra || c.status == FileStatus::ok;
    });
}

// Maps a manifest path, which follows the medium, to its place in the source. For an installed
// copy with prefix "DATA/" and root "x/", "DATA/B.BIN" becomes "x/B.BIN"; a path outside the
// prefix is not part of such a copy and gives an empty string.
std::string Identification::source_path(std::string_view manifest_path) const {
    if (!installed_layout) return root + std::string(manifest_path);
    if (!edition || !manifest_path.starts_with(edition->install_prefix)) return {};
    return root + std::string(without_prefix(manifest_path, edition->install_prefix));
}

Identification identify(const Source& source, const EditionDb& editions, const IdentifyOptions& options) {
    VLM_LOG_SCOPE("Identify", "source={}", source.name());
    Identification id;
    id.source = &source;
    HashCache cache(source);

    std::vector<Candidate> candidates = find_by_exe(source, editions, cache, id);
    if (!candidates.empty()) {
        // The lowest priority value wins, then the shortest root, so a copy at the top beats one
        // in a sub folder. The stable sort leaves full ties in the order they were found.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.edition->priority != b.edition->priority) return a.edition->priority < b.edition->priority;
            return a.root.size() < b.root.size();
        });
        const Candidate& best = candidates.front();
        id.edition = best.edition;
        id.installed_layout = best.installed;
        id.root = best.root;
        id.exe_match = true;
        id.exe = best.exe->path;
        // Already hashed by find_by_exe, so this reads no file. It also replaces the digest of the
        // first EXE noted, which may be another file.
        id.exe_sha256 = cache.get(*best.exe);
        VLM_LOG("content", info, "{}: {} recognised by '{}' (sha256 {}), layout {}, root '{}'", source.name(),
                id.edition->id, id.exe, id.exe_sha256, id.installed_layout ? "installed" : "medium", id.root);
    } else if (const auto closest = find_closest(source, editions)) {
        id.edition = closest->edition;
        id.installed_layout = closest->installed;
        VLM_LOG("content", warn, "{}: no known EXE (found '{}' sha256 '{}'); closest edition by file names: {}",
                source.name(), id.exe, id.exe_sha256, id.edition->id);
    } else {
        // `id.exe` and its digest may be set even here; the report uses them to say which EXE had
        // an unknown digest.
        VLM_LOG("content", warn, "{}: not recognised (no known EXE, no edition with matching files)", source.name());
        return id;
    }

    // Where each manifest file lies; those of the right size are hashed.
    const std::vector<ManifestFile>& manifest = id.edition->files;
    // Runs parallel to the manifest, with null for a file that is missing or outside the installed
    // layout. It is filled before the threads start, so they only read it.
    std::vector<const SourceFile*> found(manifest.size(), nullptr);
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const std::string path = id.source_path(manifest[i].path);
        if (!path.empty()) found[i] = source.find(path);
    }
    // A file of the wrong size already counts as different, so hashing it would tell nothing more.
    // This same test guards the total, the progress, the work and the use of its result.
    const auto hashed_file = [&](std::size_t i) { return found[i] && found[i]->size == manifest[i].size; };
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < manifest.size(); ++i)
        if (hashed_file(i)) total += manifest[i].size;
    std::set<std::string_view> matched;
    std::uint64_t hashed = 0;
    // The files are hashed on a few threads when there is more than a chunk for each; progress
    // and results are taken in manifest order, so the progress, log lines and first read error
    // come as a loop over the files would give them.
    core::for_each_in_order<std::string>(
        manifest.size(), core::work_threads(total, source_chunk_size),
        [&](std::size_t i) {
            // An interrupt stops the scan between files: no report of a half-checked source.
            throw_if_interrupted();
            if (!hashed_file(i)) return;
            // Reports the bytes of the files before this one: with sizes 100 and 200 the calls
            // give 0 and then 100 of 300.
            if (options.progress) options.progress("hash", manifest[i].path, hashed, total);
            hashed += manifest[i].size;
        },
        [&](std::size_t i, const std::stop_token& stop) {
            if (!hashed_file(i)) return std::string();
            // Saves a second read of EXE files hashed during the search. Calling find from the
            // threads is allowed because the last call of get lies before this loop.
            if (const std::string* digest = cache.find(*found[i])) return *digest;
            return sha256_until_stopped(source, *found[i], stop);
        },
        [&](std::size_t i, core::Outcome<std::string>& outcome) {
            const ManifestFile& f = manifest[i];
            FileCheck check{&f, FileStatus::missing, found[i], {}};
            if (check.found) {
                const std::string& path = check.found->path;
                // Differing files are entered too, so that they are not listed again as unknown.
                matched.insert(path);
                if (hashed_file(i)) {
                    const std::string& digest = outcome.get();
                    if (digest == f.sha256) {
                        check.status = FileStatus::ok;
                    } else if (is_options_file(f)) {
                        check.status = FileStatus::ok;
                        VLM_LOG("content", info, "{}: '{}' was changed by the game (user data); accepted",
                                source.name(), path);
                    } else {
                        check.status = FileStatus::different;
                        check.sha256 = digest;
                    }
                } else {
                    // The size settles it; `check.sha256` stays empty because no digest was taken.
                    check.status = FileStatus::different;
                }
                if (check.status == FileStatus::different)
                    VLM_LOG("content", warn, "{}: '{}' differs: size {} (expected {}), sha256 {} (expected {})",
                            source.name(), path, check.found->size, f.size, check.sha256, f.sha256);
            }
            // Exactly one entry for each manifest file, in manifest order, including the missing
            // ones.
            id.files.push_back(std::move(check));
        });

    for (const SourceFile& file : source.files())
        if (file.path.starts_with(id.root) && !matched.contains(file.path)) id.unknown.push_back(file.path);

    // A folder has no disc, so `id.audio` stays empty for it; the report tells that case from a
    // disc whose audio was not checked.
    if (options.check_audio && source.disc()) {
        const formats::DiscImage& disc = *source.disc();
        for (const ManifestAudio& expected : id.edition->audio) {
            TrackCheck check{&expected, FileStatus::missing, 0};
            const formats::Track* track = disc.find_track(expected.track);
            // A data track under the expected number is treated like an absent one and stays
            // missing.
            if (track && track->mode == formats::TrackMode::audio) {
                check.sectors = track->length;
                const std::string digest = detail::audio_pcm_sha256(disc, *track, options.progress);
                check.status = track->length == expected.sectors && digest == expected.pcm_sha256
                                   ? FileStatus::ok
                                   : FileStatus::different;
            }
            id.audio.push_back(check);
        }
    }

    VLM_LOG("content", info, "{}: {} files ok, {} missing, {} different, {} unknown; complete={}", source.name(),
            id.count(FileStatus::ok, false), id.count(FileStatus::missing, false),
            id.count(FileStatus::different, false), id.unknown.size(), id.complete());
    return id;
}

namespace detail {

// Hands the track's samples to `sink` in order, in runs of at most audio_run_sectors, so a whole
// track is never held in memory. With runs of 4, a track of 10 sectors is read as 4, 4 and 2, with
// progress at 0, 9408 and 18816 of 23520 bytes. An empty track calls neither `sink` nor
// `progress`.
void read_audio_pcm(const formats::DiscImage& disc, const formats::Track& track, const ByteSink& sink,
                    const ProgressFn& progress) {
    // Bytes of audio in one CD sector.
    constexpr std::uint64_t frame = 2352;
    const std::string name = fmt::format("track {}", track.number);
    for (std::uint32_t first = 0; first < track.length;) {
        const std::uint32_t run = std::min(track.length - first, audio_run_sectors);
        if (progress) progress("audio", name, std::uint64_t{first} * frame, std::uint64_t{track.length} * frame);
        throw_if_interrupted();
        const std::vector<std::uint8_t> pcm = disc.read_audio(track.number, first, run);
        sink(pcm);
        first += run;
    }
}

std::string audio_pcm_sha256(const formats::DiscImage& disc, const formats::Track& track, const ProgressFn& progress) {
    core::Sha256 digest;
    read_audio_pcm(
        disc, track, [&](std::span<const std::uint8_t> pcm) { digest.update(pcm); }, progress);
    return core::to_hex(digest.finish());
}

} // namespace detail

// ---- the report ----

namespace {

// The title gives the full number even when the list is cut: 5 lines with a limit of 3 print
// "(5)", three lines and "... and 2 more". An empty list prints nothing, not even its title.
void list_lines(std::string& out, std::string_view title, const std::vector<std::string>& lines,
                std::size_t max_listed) {
    if (lines.empty()) return;
    out += fmt::format("{} ({}):\n", title, lines.size());
    for (std::size_t i = 0; i < lines.size() && i < max_listed; ++i)
        out += "  " + lines[i] + "\n";
    if (lines.size() > max_listed) out += fmt::format("  ... and {} more\n", lines.size() - max_listed);
}

} // namespace

// Builds the text from the finished result and ends early in two cases: without an edition there
// is no manifest to compare with, and for an edition known by its EXE only no verdict on files is
// possible. `id.source` must still be alive.
std::string identification_report(const Identification& id, std::size_t max_listed) {
    // Paths and names come from the source's folders and from manifest files: shown escaped, they
    // forge no line and drive no terminal.
    const auto shown = [](std::string_view text) { return vlm::log::printable(text, 4096); };
    const Source& source = *id.source;
    std::string out = fmt::format("source:  {} ({}, {} files", source.name(), source.type(), source.files().size());
    if (source.disc()) out += fmt::format(", {} tracks", source.disc()->tracks().size());
    out += ")\n";
    if (!id.edition) {
        out += "edition: not recognised";
        if (!id.exe.empty()) out += " (found " + shown(id.exe) + " with unknown sha256 " + id.exe_sha256 + ")";
        out += "\n";
        return out;
    }
    const Edition& e = *id.edition;
    // The name comes from a manifest file: shown escaped, it forges no line and drives no terminal.
    out += "edition: " + e.id + " - " + vlm::log::printable(e.name);
    if (id.exe_match) {
        out += " (recognised by " + shown(id.exe) + ")\n";
    } else {
        out += "\n         CLOSEST MATCH by file names only: ";
        out += id.exe.empty()
                   ? std::string("no game EXE found")
                   : shown(id.exe) + " has an unknown sha256 " + id.exe_sha256 + " (modified or unknown build)";
        out += "\n";
    }
    out += "layout:  ";
    if (id.installed_layout)
        out += "installed copy (contents of the medium's " + shown(e.install_prefix) + ")";
    else
        out += e.medium == "cd" ? "CD medium" : "game folder";
    if (!id.root.empty()) out += " in sub folder " + shown(id.root);
    out += "\n";
    if (e.status == EditionStatus::exe_only) {
        out += "result:  this build is known by its EXE only; its file list has not been recorded yet, so it cannot "
               "be verified or imported\n";
        return out;
    }

    using enum FileStatus;
    out += fmt::format("files:   {} ok, {} missing, {} different (of {}; needed for import: {} ok, {} missing, {} "
                       "different)\n",
                       id.count(ok, false), id.count(missing, false), id.count(different, false), e.files.size(),
                       id.count(ok, true), id.count(missing, true), id.count(different, true));

    std::vector<std::string> different_lines;
    std::vector<std::string> missing_lines;
    std::size_t missing_extra = 0;
    for (const FileCheck& c : id.files) {
        if (c.status == different) {
            // Equal sizes mean the digest decided and `c.sha256` is filled; otherwise only the
            // sizes can be shown. `c.found` is not null here, since identify gives this status
            // only to files it found.
            if (c.found->size == c.file->size)
                different_lines.push_back(shown(c.file->path) + ": sha256 " + c.sha256 + ", expected " +
                                          c.file->sha256);
            else
                different_lines.push_back(
                    fmt::format("{}: size {}, expected {}", shown(c.file->path), c.found->size, c.file->size));
        } else if (c.status == missing) {
            // Missing extra files do not block the import, so they are only counted and kept out
            // of the list of needed files.
            if (c.file->kind == FileKind::extra)
                ++missing_extra;
            else
                missing_lines.push_back(shown(c.file->path) + " (" + std::string(file_kind_name(c.file->kind)) + ")");
        }
    }
    list_lines(out, "different", different_lines, max_listed);
    list_lines(out, "missing (needed)", missing_lines, max_listed);
    if (missing_extra > 0) out += fmt::format("missing (not needed, ignored): {}\n", missing_extra);
    if (!id.unknown.empty()) {
        out += fmt::format("unknown files (not in the manifest, ignored): {}:", id.unknown.size());
        for (std::size_t i = 0; i < id.unknown.size() && i < max_listed; ++i)
            out += " " + shown(id.unknown[i]);
        out += id.unknown.size() > max_listed ? " ...\n" : "\n";
    }

    if (!id.audio.empty() || !e.audio.empty()) {
        // The edition expects tracks and the source is a disc, yet no check was recorded: the
        // caller left `check_audio` off.
        if (source.disc() && id.audio.empty()) {
            out += "audio:   not checked\n";
        } else if (source.disc()) {
            std::size_t matching = 0;
            for (const TrackCheck& t : id.audio) {
                if (t.status == missing)
                    out += fmt::format("audio:   track {} missing\n", t.expected->track);
                else if (t.status == different)
                    out += fmt::format("audio:   track {} differs from the reference rip ({} sectors, expected {}); "
                                       "still imported\n",
                                       t.expected->track, t.sectors, t.expected->sectors);
                else
                    ++matching;
            }
            out += fmt::format("audio:   {} of {} tracks match the reference\n", matching, e.audio.size());
        } else {
            out += fmt::format("audio:   {} CD-audio tracks expected; a folder has no audio tracks (use a CD image to "
                               "import the music)\n",
                               e.audio.size());
        }
    }

    // Only the files decide this line, so a source can be complete although audio tracks above are
    // reported as missing or different.
    if (id.complete())
        out += "result:  complete, can be imported\n";
    else if (id.installed_layout)
        out += "result:  incomplete: an installed copy lacks the files that stay on the CD (maps, videos, music); add "
               "the CD or a CD image as another source\n";
    else
        out += "result:  incomplete or modified: the files listed above must be present and unchanged\n";
    return out;
}

} // namespace vlm::content
