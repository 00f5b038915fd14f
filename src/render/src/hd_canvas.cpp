/*
 * Holds a picture of palette indices at a whole multiple of the game's resolution, with optional
 * true-colour overrides, and converts it to RGBA. Rows drawn a game row at a time stay narrow in
 * `source_` and are widened into `indices_` when HD rows are needed; the flags in `rows_` say
 * where each HD row's pixels are. Writes go through prepare_write or game_row_to_write, which
 * first save rows the last composition still shares with the planes. compose_all compares against
 * those rows to convert just what changed. reset sets the area and scale the rest relies on.
 */
#include <vlm/render/hd_canvas.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/render/hd_rows.hpp>
#include <vlm/render/palette_shift.hpp>

namespace vlm::render {
namespace {

// Keeps a recoloured black apart from 0, which in the colour plane means that the pixel has no
// override.
constexpr std::uint32_t colour_flag = 0x0100'0000;

/// From this many bytes in one rectangle, composition writes around the caches.
constexpr std::size_t stream_bytes = std::size_t{1} << 20;

// Moves `c` by the step from one palette colour to the other, channel by channel: 120 in `c`, 100
// in `from` and 50 in `to` give 70. With 250 in `to` the sum is 270, which the clamp holds at 255
// so that it cannot spill into the next channel.
std::uint32_t recolour(std::uint32_t c, std::span<const std::uint8_t, 3> from, std::span<const std::uint8_t, 3> to) {
    std::uint32_t out = colour_flag;
    for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        const int channel = static_cast<int>((c >> shift) & 0xFF);
        const int v = std::clamp(to[static_cast<std::size_t>(k)] + channel - from[static_cast<std::size_t>(k)], 0, 255);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

} // namespace

// Starts a new picture without writing its pixels: rows are marked unfilled, and `fill` is put in
// later where a read or a partial write needs it. The copies of the last composition outlive the
// reset, so a picture drawn anew can still be compared with it.
void HdCanvas::reset(const Rect& area, std::int32_t scale, std::uint8_t fill) {
    // Checked in 64 bits and before any state changes, so a refused size leaves the canvas as it
    // was.
    const bool fits = scale >= 1 && scale <= max_hd_scale && area.width >= 0 && area.height >= 0 &&
                      std::int64_t{area.width} * scale <= max_framebuffer_side &&
                      std::int64_t{area.height} * scale <= max_framebuffer_side;
    if (!fits) {
        const auto text = fmt::format("HD canvas: scale {} for {}x{} (allowed scale 1..{}, at most {} pixels per side)",
                                      scale, area.width, area.height, max_hd_scale, max_framebuffer_side);
        VLM_LOG("render", error, "{}", text);
        throw std::invalid_argument(text);
    }
    // The rows the last composition still shares with the planes move out of them; when that is
    // all of them, the planes change places with the copies.
    if (here_count_ == size_.height && composed_indices_.size() == indices_.size() &&
        composed_source_.size() == source_.size()) {
        // The swap saves copying whole planes. Afterwards a derived row's copy lies in
        // `composed_source_` and another row's in `composed_indices_`, which is what composed_game
        // or 0 records. The old bytes that land in the planes are not read, since the rows are
        // marked unfilled below.
        indices_.swap(composed_indices_);
        source_.swap(composed_source_);
        for (std::uint8_t& row : rows_)
            row = (row & derived) ? composed_game : std::uint8_t{0};
    } else {
        // Rows written since the composition were saved at that time, so this copies just the ones
        // still shared.
        copy_out_rows(0, size_.height);
    }
    here_count_ = 0;
    // The copies kept as game rows belong to the game rows of this size and scale.
    if (scale != scale_ || area.width != area_.width || area.height != area_.height) widen_composed_game_rows();
    // Offsets follow the new sizes from here on, so the saving and widening above had to come
    // first.
    area_ = area;
    scale_ = scale;
    size_ = {area.width * scale, area.height * scale};
    indices_.resize(static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height));
    source_.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    rows_.resize(static_cast<std::size_t>(size_.height), 0);
    // composed_game stays because it tells where the copy of the last composition lies, not what
    // the new picture holds. The derived and widened marks go, as the counts below expect.
    for (std::uint8_t& row : rows_)
        row = static_cast<std::uint8_t>(unfilled | (row & composed_game));
    unfilled_count_ = size_.height;
    derived_count_ = 0;
    narrow_count_ = 0;
    reset_fill_ = fill;
    // An empty plane means no overrides, and lets put_row and fill keep their rows as game rows.
    colours_.clear();
}

namespace {

/// `n` game pixels of `in` as `s` bytes each into `wide`, and into `keep` 0xFF under those whose mark
/// is 0 (without marks, none). True when some pixel is unmarked.
bool widen_row(const std::uint8_t* in, const std::uint8_t* marks, std::size_t n, std::int32_t s, std::uint8_t* wide,
               std::uint8_t* keep) {
    std::size_t i = 0;
    bool partial = false;
#if defined(__SSE2__)
    // Repeating bytes by unpacking works for powers of two, so the other scales take the loop
    // below.
    if (s == 2 || s == 4) {
        const __m128i zero = _mm_setzero_si128();
        __m128i any = zero;
        // Unpacking a vector with itself turns bytes a, b into a, a, b, b, and a second round into
        // four of each. Sixteen pixels thus fill 32 bytes at scale 2 and 64 at scale 4.
        const auto put = [&](std::uint8_t* to, __m128i v) {
            const __m128i lo = _mm_unpacklo_epi8(v, v);
            const __m128i hi = _mm_unpackhi_epi8(v, v);
            auto* out = reinterpret_cast<__m128i*>(to);
            if (s == 2) {
                _mm_storeu_si128(out, lo);
                _mm_storeu_si128(out + 1, hi);
                return;
            }
            _mm_storeu_si128(out, _mm_unpacklo_epi8(lo, lo));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(lo, lo));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(hi, hi));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(hi, hi));
        };
        for (; i + 16 <= n; i += 16) {
            put(wide + i * static_cast<std::size_t>(s), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
            if (!marks) continue;
            // 0xFF where the mark is 0, which is the form put_masked<false> takes. `any` collects
            // these bytes, so a single test after the loop tells whether a pixel was unmarked.
            const __m128i k = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + i)), zero);
            any = _mm_or_si128(any, k);
            put(keep + i * static_cast<std::size_t>(s), k);
        }
        partial = _mm_movemask_epi8(any) != 0;
    }
#endif
    // Handles the end of the row that does not fill a vector, and the whole row at other scales or
    // without SSE2.
    for (; i < n; ++i) {
        const bool unmarked = marks && marks[i] == 0;
        partial = partial || unmarked;
        std::memset(wide + i * static_cast<std::size_t>(s), in[i], static_cast<std::size_t>(s));
        if (marks)
            std::memset(keep + i * static_cast<std::size_t>(s), unmarked ? 0xFF : 0, static_cast<std::size_t>(s));
    }
    return partial;
}

/// `to[j] = from[j]` for `n` bytes where `mask[j]` lets it through: with `Marks` a mask byte
/// other than 0 does, else 0 does (and 0xFF keeps what `to` held).
template <bool Marks>
void put_masked(const std::uint8_t* from, const std::uint8_t* mask, std::size_t n, std::uint8_t* to) {
    std::size_t j = 0;
#if defined(__SSE2__)
    for (; j + 16 <= n; j += 16) {
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j));
        // Marks are turned into a mask of the bytes to keep. Without `Marks` the bits are used as
        // they come, so the mask bytes must be 0 or 0xFF, as widen_row writes them.
        if constexpr (Marks) k = _mm_cmpeq_epi8(k, _mm_setzero_si128());
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j),
                         _mm_or_si128(_mm_and_si128(k, old), _mm_andnot_si128(k, w)));
    }
#endif
    for (; j < n; ++j)
        if ((mask[j] != 0) == Marks) to[j] = from[j];
}

/// A game row of `n` pixels into the `s` HD rows from `to` (rows `stride` apart).
void widen_into_rows(const std::uint8_t* game, std::size_t n, std::int32_t s, std::uint8_t* to, std::size_t stride) {
    widen_row(game, nullptr, n, s, to, nullptr);
    for (std::int32_t r = 1; r < s; ++r)
        std::memcpy(to + static_cast<std::size_t>(r) * stride, to, n * static_cast<std::size_t>(s));
}

} // namespace

// Turns each copy still kept as a game row into HD rows in `composed_indices_`. It works with the
// area and scale the copies were made for.
void HdCanvas::widen_composed_game_rows() {
    const auto game_width = static_cast<std::size_t>(area_.width);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(rows_.size()); ++y) {
        std::uint8_t& row = rows_[static_cast<std::size_t>(y)];
        if (!(row & composed_game)) continue;
        widen_row(composed_source_.data() + static_cast<std::size_t>(y / scale_) * game_width, nullptr, game_width,
                  scale_, composed_indices_.data() + offset_of({0, y}), nullptr);
        row = static_cast<std::uint8_t>(row & ~composed_game);
    }
}

// Must run before the given rows are written: the last composition shares them with the planes,
// and the write would destroy what compose_all compares with. Rows without composed_here already
// have their copy, or belong to no kept composition, and are passed over.
void HdCanvas::copy_out_rows(std::int32_t y0, std::int32_t y1) {
    if (here_count_ == 0) return;
    const auto width = static_cast<std::size_t>(size_.width);
    const auto game_width = static_cast<std::size_t>(area_.width);
    std::int32_t copied = -1;
    for (std::int32_t y = y0; y < y1; ++y) {
        std::uint8_t& row = rows_[static_cast<std::size_t>(y)];
        if (!(row & composed_here)) continue;
        if (row & derived) {
            // The game row once for all its HD rows.
            if (y / scale_ != copied) {
                // `copied` starts at -1, which no game row has, so the first derived row is copied
                // too.
                copied = y / scale_;
                std::memcpy(composed_source_.data() + static_cast<std::size_t>(copied) * game_width, source_row(y),
                            game_width);
            }
            // The row is no longer shared; composed_game now says that its copy is narrow and lies
            // in `composed_source_`.
            row = static_cast<std::uint8_t>((row & ~composed_here) | composed_game);
        } else {
            const std::size_t at = offset_of({0, y});
            std::memcpy(composed_indices_.data() + at, indices_.data() + at, width);
            row = static_cast<std::uint8_t>(row & ~composed_here);
        }
        --here_count_;
    }
}

// Brings HD rows y0 to y1 - 1 into a state where `indices_` can be written directly. Saving comes
// first, while the old pixels are still there. `whole` promises that the caller writes every pixel
// of these rows, so their old content need not be produced; a false promise would leave stale
// bytes in the picture.
void HdCanvas::prepare_write(std::int32_t y0, std::int32_t y1, bool whole) {
    copy_out_rows(y0, y1);
    if (whole)
        overwrite_rows(y0, y1);
    else
        fill_unfilled(y0, y1);
    underive_rows(y0, y1, whole);
}

// Makes `indices_` valid for these rows. It can be const because the picture stays the same and
// only the way it is held changes.
void HdCanvas::fill_rows(std::int32_t y0, std::int32_t y1) const {
    fill_unfilled(y0, y1);
    widen_derived(y0, y1);
}

// Writes the fill that reset put off. The count lets a canvas without unfilled rows skip the scan.
void HdCanvas::fill_unfilled(std::int32_t y0, std::int32_t y1) const {
    if (unfilled_count_ == 0) return;
    for (std::int32_t y = y0; y < y1; ++y)
        if (rows_[static_cast<std::size_t>(y)] & unfilled) {
            std::memset(indices_.data() + offset_of({0, y}), reset_fill_, static_cast<std::size_t>(size_.width));
            rows_[static_cast<std::size_t>(y)] &= static_cast<std::uint8_t>(~unfilled);
            --unfilled_count_;
        }
}

// Brings the index plane up to date with the game rows but leaves them derived, so `source_`
// remains the leading copy. The derived and widened flags are the same for all HD rows of a game
// row, so the first one speaks for the group.
void HdCanvas::widen_derived(std::int32_t y0, std::int32_t y1) const {
    if (narrow_count_ == 0 || y0 >= y1) return;
    // Rounds down to the first HD row of a game row: at scale 4, y0 = 5 starts at row 4.
    for (std::int32_t first = y0 / scale_ * scale_; first < y1; first += scale_) {
        std::uint8_t* row = rows_.data() + first;
        if (!(row[0] & derived) || (row[0] & widened)) continue;
        widen_into_rows(source_row(first), static_cast<std::size_t>(area_.width), scale_,
                        indices_.data() + offset_of({0, first}), static_cast<std::size_t>(size_.width));
        for (std::int32_t r = 0; r < scale_; ++r)
            row[r] |= widened;
        narrow_count_ -= scale_;
    }
}

// Makes `indices_` the leading copy for each game row that the range touches, even where it covers
// a part of its HD rows, since the derived flag holds for the whole group.
void HdCanvas::underive_rows(std::int32_t y0, std::int32_t y1, bool whole) {
    if (derived_count_ == 0 || y0 >= y1) return;
    for (std::int32_t first = y0 / scale_ * scale_; first < y1; first += scale_) {
        std::uint8_t* row = rows_.data() + first;
        if (!(row[0] & derived)) continue;
        // Widening can be left out when the write covers the whole group. At scale 2, a whole
        // write of rows 3 to 7 covers groups 4 and 6, but group 2 is widened first, because its
        // row 2 is not written.
        const bool written = whole && first >= y0 && first + scale_ <= y1;
        if (!written) widen_derived(first, first + scale_);
        // A group widened just above has already left this count; one skipped as fully written has
        // not.
        if (!(row[0] & widened)) narrow_count_ -= scale_;
        for (std::int32_t r = 0; r < scale_; ++r)
            row[r] = static_cast<std::uint8_t>(row[r] & ~(derived | widened));
        derived_count_ -= scale_;
    }
}

// Drops the unfilled mark without filling, for rows whose content the caller is about to supply.
void HdCanvas::overwrite_rows(std::int32_t y0, std::int32_t y1) {
    if (unfilled_count_ == 0) return;
    for (std::int32_t y = y0; y < y1; ++y)
        if (rows_[static_cast<std::size_t>(y)] & unfilled) {
            rows_[static_cast<std::size_t>(y)] &= static_cast<std::uint8_t>(~unfilled);
            --unfilled_count_;
        }
}

// Gives the start of a game row in `source_` for writing, or null when its HD rows already hold
// pixels of their own that a narrow row could not express. On success the row is derived, and the
// caller must write at once, in full if it passed `whole`.
std::uint8_t* HdCanvas::game_row_to_write(std::int32_t game_y, bool whole) {
    const std::int32_t y = game_y * scale_;
    std::uint8_t* row = rows_.data() + y;
    const bool was_derived = (row[0] & derived) != 0;
    // A row not yet derived qualifies only if all its HD rows are still unfilled, as then one
    // index describes them all.
    if (!was_derived)
        for (std::int32_t r = 0; r < scale_; ++r)
            if (!(row[r] & unfilled)) return nullptr;
    copy_out_rows(y, y + scale_);
    overwrite_rows(y, y + scale_);
    const auto game_width = static_cast<std::size_t>(area_.width);
    std::uint8_t* to = source_.data() + static_cast<std::size_t>(game_y) * game_width;
    // The columns the caller leaves out must show the fill. An already derived row keeps its
    // earlier pixels there instead.
    if (!was_derived && !whole) std::memset(to, reset_fill_, game_width);
    if (!was_derived) {
        // `narrow_count_` counts derived HD rows that `indices_` does not match. A new derived row
        // joins both counts; a widened one becomes narrow again, because the coming write makes
        // its HD rows stale.
        derived_count_ += scale_;
        narrow_count_ += scale_;
    } else if (row[0] & widened) {
        narrow_count_ += scale_;
    }
    for (std::int32_t r = 0; r < scale_; ++r)
        row[r] = static_cast<std::uint8_t>((row[r] & ~widened) | derived);
    return to;
}

// Takes `game` relative to the area and already clipped. False means that nothing was written and
// the caller must use the HD rows.
bool HdCanvas::put_game_row(Point game, const std::uint8_t* in, const std::uint8_t* marks, std::size_t n) {
    // A row counts as whole when it spans the width and no mark is 0; a single gap needs the old
    // pixel beneath it.
    const bool whole = n == static_cast<std::size_t>(area_.width) && (!marks || !std::memchr(marks, 0, n));
    std::uint8_t* to = game_row_to_write(game.y, whole);
    if (!to) return false;
    to += game.x;
    if (whole || !marks)
        std::memcpy(to, in, n);
    else
        put_masked<true>(in, marks, n, to);
    return true;
}

// Takes canvas pixels with the far edges excluded, already clipped.
void HdCanvas::fill_hd(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t index) {
    prepare_write(y0, y1, x0 == 0 && x1 == size_.width);
    for (std::int32_t y = y0; y < y1; ++y) {
        const std::size_t at = offset_of({x0, y});
        std::memset(indices_.data() + at, index, static_cast<std::size_t>(x1 - x0));
        // An override wins over the index when composing, so an old one would hide the new pixel.
        if (!colours_.empty()) std::fill_n(colours_.data() + at, x1 - x0, 0u);
    }
}

void HdCanvas::set(Point p, std::uint8_t index) {
    if (p.x < area_.x || p.y < area_.y || p.x >= area_.x + area_.width || p.y >= area_.y + area_.height) return;
    const std::int32_t x = (p.x - area_.x) * scale_;
    const std::int32_t y = (p.y - area_.y) * scale_;
    // The block path also clears overrides, which the direct writes below do not touch.
    if (!colours_.empty()) {
        fill_hd(x, y, x + scale_, y + scale_, index);
        return;
    }
    // The block's rows directly: this runs for every map pixel of an HD view.
    prepare_write(y, y + scale_, false);
    std::uint8_t* top = indices_.data() + offset_of({x, y});
    const auto stride = static_cast<std::size_t>(size_.width);
    for (std::int32_t r = 0; r < scale_; ++r, top += stride)
        for (std::int32_t c = 0; c < scale_; ++c)
            top[c] = index;
}

// Draws `n` game pixels from `start`, skipping those whose mark is 0. It tries the narrow form
// first and falls back to widening the pixels when the row already holds HD content.
void HdCanvas::put_row(Point start, const std::uint8_t* in, const std::uint8_t* marks, std::size_t n) {
    if (start.y < area_.y || start.y >= area_.y + area_.height) return;
    // Only the columns inside the area, as `set` would.
    const std::int64_t from = std::max<std::int64_t>(0, std::int64_t{area_.x} - start.x);
    // With an area from 10 of width 20, a row of 30 pixels from 7 uses its pixels 3 to 22: `from`
    // is 3, `to` is 10 + 20 - 7 = 23.
    const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(n),
                                                   std::int64_t{area_.x} + area_.width - std::int64_t{start.x});
    if (from >= to) return;
    in += from;
    if (marks) marks += from;
    const auto count = static_cast<std::size_t>(to - from);
    const std::int32_t x = (start.x + static_cast<std::int32_t>(from) - area_.x) * scale_;
    const std::int32_t y = (start.y - area_.y) * scale_;
    if (!colours_.empty()) {
        // Rare (only after true-colour art): the block path also clears the overrides.
        for (std::size_t i = 0; i < count; ++i)
            if (!marks || marks[i])
                fill_hd(x + scale_ * static_cast<std::int32_t>(i), y, x + scale_ * static_cast<std::int32_t>(i + 1),
                        y + scale_, in[i]);
        return;
    }
    // The usual draw: rows written a game row at a time, kept so until something needs their HD rows.
    if (put_game_row({x / scale_, y / scale_}, in, marks, count)) return;
    const std::size_t bytes = count * static_cast<std::size_t>(scale_);
    // One buffer holds both halves: the widened indices, then the mask of the bytes to keep. The
    // mask is filled and read only when there are marks.
    wide_.resize(2 * bytes);
    std::uint8_t* wide = wide_.data();
    std::uint8_t* keep = wide + bytes;
    const bool partial = widen_row(in, marks, count, scale_, wide, keep);
    // Rows left unfilled since the reset are filled only where the row does not cover them.
    prepare_write(y, y + scale_, !partial && bytes == static_cast<std::size_t>(size_.width));
    std::uint8_t* row = indices_.data() + offset_of({x, y});
    // The HD rows of one game row get the same bytes, so the row is widened once and stored
    // `scale_` times.
    for (std::int32_t r = 0; r < scale_; ++r, row += size_.width) {
        if (partial)
            put_masked<false>(wide, keep, bytes, row);
        else
            std::memcpy(row, wide, bytes);
    }
}

// The shorter of the two spans sets the length, so neither is read past its end.
void HdCanvas::set_marked(Point start, std::span<const std::uint8_t> row, std::span<const std::uint8_t> marks) {
    put_row(start, row.data(), marks.data(), std::min(row.size(), marks.size()));
}

// Fills a rect in game coordinates, cut to the area. The far edges are summed in 64 bits and fit
// 32 again after the minimum with the area's edge.
void HdCanvas::fill(const Rect& r, std::uint8_t index) {
    const std::int32_t x0 = std::max(r.x, area_.x);
    const std::int32_t y0 = std::max(r.y, area_.y);
    const std::int32_t x1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{area_.x} + area_.width, std::int64_t{r.x} + r.width));
    const std::int32_t y1 = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{area_.y} + area_.height, std::int64_t{r.y} + r.height));
    if (x0 >= x1 || y0 >= y1) return;
    if (!colours_.empty()) {
        fill_hd((x0 - area_.x) * scale_, (y0 - area_.y) * scale_, (x1 - area_.x) * scale_, (y1 - area_.y) * scale_,
                index);
        return;
    }
    // A view cleared before its draw: the rows stay game rows, as the draw's rows do.
    const bool whole = x0 == area_.x && x1 == area_.x + area_.width;
    for (std::int32_t y = y0 - area_.y; y < y1 - area_.y; ++y) {
        // Null means that the row already holds HD pixels, so that row alone is filled in the HD
        // plane; the rows of one rect can take different ways.
        if (std::uint8_t* to = game_row_to_write(y, whole)) {
            std::memset(to + (x0 - area_.x), index, static_cast<std::size_t>(x1 - x0));
            continue;
        }
        fill_hd((x0 - area_.x) * scale_, y * scale_, (x1 - area_.x) * scale_, (y + 1) * scale_, index);
    }
}

// The picture is addressed in the same game coordinates as the area, so `x0` and `y` serve for
// reading and writing alike.
void HdCanvas::copy_from(const Framebuffer8& picture, const Rect& r) {
    const std::int32_t x0 = std::max({r.x, area_.x, 0});
    const std::int32_t y0 = std::max({r.y, area_.y, 0});
    const std::int32_t x1 = std::min({r.x + r.width, area_.x + area_.width, picture.width()});
    const std::int32_t y1 = std::min({r.y + r.height, area_.y + area_.height, picture.height()});
    // Without this the width would turn negative and become a huge size_t. An empty height needs
    // no test, as the loop does not run.
    if (x0 >= x1) return;
    for (std::int32_t y = y0; y < y1; ++y)
        put_row({x0, y}, picture.row(y).data() + x0, nullptr, static_cast<std::size_t>(x1 - x0));
}

void HdCanvas::check(Point p) const {
    if (p.x < 0 || p.y < 0 || p.x >= size_.width || p.y >= size_.height)
        throw std::out_of_range(
            fmt::format("HD canvas pixel ({}, {}) outside {}x{}", p.x, p.y, size_.width, size_.height));
}

std::uint8_t HdCanvas::index_at(Point p) const {
    check(p);
    const std::uint8_t row = rows_[static_cast<std::size_t>(p.y)];
    // The order matters: an unfilled row has no valid bytes in either plane, and a derived row may
    // be stale in `indices_`, so its game row is read instead.
    if (row & unfilled) return reset_fill_;
    if (row & derived) return source_row(p.y)[p.x / scale_];
    return indices_[offset_of(p)];
}

std::uint32_t HdCanvas::colour_at(Point p) const {
    check(p);
    return colours_.empty() ? 0 : colours_[offset_of(p)];
}

namespace {

// Moves a plane by (dx, dy) within itself, both smaller than the sides. The strips it uncovers
// keep their old content, so the caller has to draw them.
template <typename T>
void scroll_plane(std::vector<T>& plane, std::int32_t width, std::int32_t height, std::int32_t dx, std::int32_t dy) {
    const std::int32_t run = width - std::abs(dx);
    const auto row_at = [&](std::int32_t y) {
        return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    const auto move_row = [&](std::int32_t y) {
        // With dx = 3 the columns from 0 on go to 3 on; with dx = -3 the columns from 3 on go to 0
        // on. Either way `run` elements stay inside the row. memmove is needed because source and
        // target overlap when dy is 0.
        T* from = row_at(y) + std::max(0, -dx);
        T* to = row_at(y + dy) + std::max(0, dx);
        std::memmove(to, from, static_cast<std::size_t>(run) * sizeof(T));
    };
    // Rows are moved in an order that reads each one before it is overwritten: from the top down
    // when moving up, from the bottom up when moving down.
    if (dy <= 0) {
        for (std::int32_t y = -dy; y < height; ++y)
            move_row(y);
    } else {
        for (std::int32_t y = height - 1 - dy; y >= 0; --y)
            move_row(y);
    }
}

} // namespace

// Takes a distance in canvas pixels, which need not be a multiple of the scale. Moves as long as a
// side leave nothing to keep and are ignored.
void HdCanvas::scroll(Point d) {
    if ((d.x == 0 && d.y == 0) || std::abs(d.x) >= size_.width || std::abs(d.y) >= size_.height) return;
    // The whole index plane has to be valid and no longer derived, as the shift moves HD rows that
    // need not line up with game rows afterwards.
    prepare_write(0, size_.height, false);
    scroll_plane(indices_, size_.width, size_.height, d.x, d.y);
    if (!colours_.empty()) scroll_plane(colours_, size_.width, size_.height, d.x, d.y);
}

void scroll_image(Rgba32Image& image, Point d) {
    if (!image.complete()) return;
    // The pixels no longer match a composition, so compose_all must not update just the changed
    // rows of this image.
    image.composed = 0;
    const Size s = image.size;
    if ((d.x == 0 && d.y == 0) || std::abs(d.x) >= s.width || std::abs(d.y) >= s.height) return;
    // The pixels are single bytes here, four to a pixel, so width and horizontal distance are
    // multiplied by 4.
    scroll_plane(image.pixels, 4 * s.width, s.height, 4 * d.x, d.y);
}

// Draws an image whose width and height are in canvas pixels at a game position, cut to a clip in
// game coordinates. An image made for another scale, or with planes of the wrong size, is skipped
// with a warning, as the offsets below rely on both.
void HdCanvas::blit(const formats::HdImage& image, Point at, const Rect& clip, const BlitOptions& o) {
    if (image.width == 0 || image.height == 0) return;
    const std::int32_t s = scale_;
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    if (image.scale != s || image.pixels.size() != count || (!image.colours.empty() && image.colours.size() != count)) {
        VLM_LOG("render", warn, "HD blit: image {}x{} at scale {} does not fit the canvas scale {}; skipped",
                image.width, image.height, image.scale, s);
        return;
    }
    // Clip and area meet here in game pixels relative to the area, the far edges excluded.
    const std::int64_t cx0 = std::max(clip.x, area_.x) - std::int64_t{area_.x};
    const std::int64_t cx1 =
        std::min<std::int64_t>(std::int64_t{area_.x} + area_.width, std::int64_t{clip.x} + clip.width) - area_.x;
    const std::int64_t cy0 = std::max(clip.y, area_.y) - std::int64_t{area_.y};
    const std::int64_t cy1 =
        std::min<std::int64_t>(std::int64_t{area_.y} + area_.height, std::int64_t{clip.y} + clip.height) - area_.y;
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const std::int64_t ox = std::int64_t{at.x} - area_.x;
    const std::int64_t oy = std::int64_t{at.y} - area_.y;
    const auto width = static_cast<std::int64_t>(image.width);
    // `max_rows` counts game rows and a negative value sets no limit: 3 at scale 2 draws the top 6
    // image rows at most.
    const std::int64_t rows = o.max_rows >= 0 ? std::min<std::int64_t>(std::int64_t{s} * o.max_rows, image.height)
                                              : std::int64_t{image.height};
    // From here on the range is in image pixels. At scale 2, a clip from game row 5 and an image
    // at row 3 give r0 = (5 - 3) * 2 = 4, which lands on canvas row 2 * 3 + 4 = 10, the first row
    // of game row 5.
    const std::int64_t r0 = std::max<std::int64_t>((cy0 - oy) * s, 0);
    const std::int64_t r1 = std::min<std::int64_t>((cy1 - oy) * s, rows);
    const std::int64_t c0 = std::max<std::int64_t>((cx0 - ox) * s, 0);
    const std::int64_t c1 = std::min<std::int64_t>((cx1 - ox) * s, width);
    if (r0 >= r1 || c0 >= c1) return;
    // Not `whole`, since transparent pixels and the columns beside the image must keep what lies
    // beneath.
    prepare_write(static_cast<std::int32_t>(s * oy + r0), static_cast<std::int32_t>(s * oy + r1), false);
    const auto stride = static_cast<std::size_t>(size_.width);
    const std::size_t first = static_cast<std::size_t>(s * oy + r0) * stride + static_cast<std::size_t>(s * ox + c0);
    // c0 and c1 count target columns. Mirrored, column c comes from width - 1 - c, so with width
    // 10 columns 2 to 5 come from 7 down to 4 and the source slice starts at 10 - 6 = 4.
    const auto first_src = static_cast<std::size_t>(r0 * width + (o.mirror ? width - c1 : c0));
    HdIndexRows block;
    block.src = image.pixels.data() + first_src;
    block.src_stride = static_cast<std::size_t>(width);
    block.dst = indices_.data() + first;
    block.dst_stride = stride;
    block.width = static_cast<std::int32_t>(c1 - c0);
    block.rows = static_cast<std::int32_t>(r1 - r0);
    block.mirror = o.mirror;
    block.transparent = o.transparent;
    block.remap = o.remap;
    if (image.colours.empty()) {
        // Indices only, the usual art: whole rows, and no override can appear.
        put_hd_index_rows(block);
        // Overrides of earlier art would otherwise still show over the pixels just drawn.
        if (!colours_.empty()) clear_hd_overrides(block, colours_.data() + first);
        return;
    }
    if (!o.remap) {
        // Every pixel drawn takes its colour. Where none has one, the colour plane is not made and
        // the pixels drawn are those of an image without colours.
        const std::uint32_t* colours = image.colours.data() + first_src;
        if (colours_.empty() && any_hd_override(block, colours)) colours_.assign(indices_.size(), 0);
        if (colours_.empty())
            put_hd_index_rows(block);
        else
            put_hd_colour_rows(block, colours, colours_.data() + first);
        return;
    }
    // Remapped true colours, recoloured a pixel at a time along each row; the colour plane
    // appears with the first override drawn.
    const std::uint8_t* const pixels = image.pixels.data();
    const std::uint32_t* const colours = image.colours.data();
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::size_t row = first + static_cast<std::size_t>(r - r0) * stride;
        std::uint8_t* out = indices_.data() + row;
        // Fetched anew for each row, because an earlier row may have created the plane.
        std::uint32_t* plane = colours_.empty() ? nullptr : colours_.data() + row;
        const std::int64_t from = r * width;
        for (std::int64_t c = c0; c < c1; ++c) {
            const auto src = static_cast<std::size_t>(from + (o.mirror ? width - 1 - c : c));
            std::uint8_t h = pixels[src];
            std::uint32_t colour = colours[src];
            // Both must be 0: a pixel of index 0 that has a colour is still drawn.
            if (o.transparent && h == 0 && colour == 0) continue;
            if (o.remap) {
                const std::uint8_t j = (*o.remap)[h];
                if (j != h) {
                    // The colour follows the step between the two palette entries. Without a
                    // palette that step is unknown, so the pixel drops its colour and shows the
                    // new index.
                    colour = colour != 0 && o.palette ? recolour(colour, o.palette->entry(h), o.palette->entry(j)) : 0;
                    h = j;
                }
            }
            const auto x = static_cast<std::size_t>(c - c0);
            out[x] = h;
            if (colour != 0) {
                if (!plane) {
                    // The new plane is all zeros, so pixels drawn before this one correctly have
                    // no override.
                    colours_.assign(indices_.size(), 0);
                    plane = colours_.data() + row;
                }
                plane[x] = colour;
            } else if (plane) {
                // This pixel has no colour now, so one left by earlier art is cleared.
                plane[x] = 0;
            }
        }
    }
}

namespace {

/// One row of palette indices as RGBA words. At a scale above 1 most groups of four pixels lie in
/// one or two game pixels: such a group takes one look-up, or two for two words each twice, and one
/// 16-byte store. With `pairs` (an even scale), sixteen pixels that are eight pairs take eight
/// look-ups without a test per group.
void convert_row(const std::uint8_t* in, std::int32_t n, const std::uint32_t* words, std::uint8_t* px, bool pairs) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    const auto word = [&](std::uint64_t index) { return _mm_cvtsi32_si128(static_cast<int>(words[index & 0xFF])); };
    // Two words each twice: (a, a, b, b).
    const auto doubled = [](__m128i a, __m128i b) {
        const __m128i ab = _mm_unpacklo_epi32(a, b);
        return _mm_unpacklo_epi32(ab, ab);
    };
    const auto group_of_four = [&](std::int32_t at) {
        std::uint32_t group;
        std::memcpy(&group, in + at, 4);
        const std::uint32_t first = group & 0xFFu;
        __m128i v;
        // Tests for four equal bytes: index 7 must give 0x07070707. The next test asks for two
        // pairs: 7, 7, 9, 9 read as 0x09090707, and after the shift and XOR the bytes under the
        // mask are 0.
        if (group == first * 0x0101'0101u)
            v = _mm_set1_epi32(static_cast<int>(words[first]));
        else if (((group ^ (group >> 8)) & 0x00FF'00FFu) == 0)
            v = doubled(word(group), word(group >> 16));
        else
            v = _mm_setr_epi32(static_cast<int>(words[first]), static_cast<int>(words[in[at + 1]]),
                               static_cast<int>(words[in[at + 2]]), static_cast<int>(words[in[at + 3]]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 4 * at), v);
    };
    if (pairs) {
        for (; x + 16 <= n; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            // Byte 2k equals byte 2k + 1 for every k.
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_srli_si128(v, 1))) & 0x5555) != 0x5555) {
                // Not eight pairs, for instance when a rect starts at an odd column; these sixteen
                // go through the tests in fours.
                for (std::int32_t k = 0; k < 16; k += 4)
                    group_of_four(x + k);
                continue;
            }
            std::uint64_t lo, hi;
            std::memcpy(&lo, in + x, 8);
            std::memcpy(&hi, in + x + 8, 8);
            auto* out = reinterpret_cast<__m128i*>(px + 4 * x);
            // One index per pair is enough. The machine is little-endian, so shifting by 16, 32
            // and 48 brings bytes 2, 4 and 6 to the bottom, where word() masks off the others.
            _mm_storeu_si128(out, doubled(word(lo), word(lo >> 16)));
            _mm_storeu_si128(out + 1, doubled(word(lo >> 32), word(lo >> 48)));
            _mm_storeu_si128(out + 2, doubled(word(hi), word(hi >> 16)));
            _mm_storeu_si128(out + 3, doubled(word(hi >> 32), word(hi >> 48)));
        }
    }
    for (; x + 4 <= n; x += 4)
        group_of_four(x);
#endif
    (void)pairs;
    // The last one to three pixels, or the whole row without SSE2.
    for (; x < n; ++x)
        std::memcpy(px + 4 * x, &words[in[x]], 4);
}

/// A game row of `n` indices as RGBA words, each `s` times: one look-up per game pixel.
void convert_game_row(const std::uint8_t* in, std::int32_t n, std::int32_t s, const std::uint32_t* words,
                      std::uint8_t* px) {
    // At scale 1 there is nothing to repeat, so the plain conversion does.
    if (s == 1) {
        convert_row(in, n, words, px, false);
        return;
    }
    std::int32_t x = 0;
#if defined(__SSE2__)
    auto* out = reinterpret_cast<__m128i*>(px);
    const auto word = [&](std::uint32_t index) { return _mm_cvtsi32_si128(static_cast<int>(words[index & 0xFF])); };
    if (s == 2) {
        // Four game pixels a, b, c, d become a, a, b, b in one store and c, c, d, d in the next,
        // 32 bytes in all.
        for (; x + 4 <= n; x += 4, out += 2) {
            std::uint32_t group;
            std::memcpy(&group, in + x, 4);
            const __m128i ab = _mm_unpacklo_epi32(word(group), word(group >> 8));
            const __m128i cd = _mm_unpacklo_epi32(word(group >> 16), word(group >> 24));
            _mm_storeu_si128(out, _mm_unpacklo_epi32(ab, ab));
            _mm_storeu_si128(out + 1, _mm_unpacklo_epi32(cd, cd));
        }
    } else if (s == 4) {
        // One game pixel is four words, exactly one store, so no remainder is left for the loop
        // below.
        for (; x < n; ++x, ++out)
            _mm_storeu_si128(out, _mm_set1_epi32(static_cast<int>(words[in[x]])));
    }
#endif
    for (; x < n; ++x)
        for (std::int32_t r = 0; r < s; ++r)
            std::memcpy(
                px + 4 * (static_cast<std::size_t>(x) * static_cast<std::size_t>(s) + static_cast<std::size_t>(r)),
                &words[in[x]], 4);
}

/// `n` bytes of `line` to `to`; with `stream`, by stores that bypass the caches.
void store_row(const std::uint8_t* line, std::size_t n, std::uint8_t* to, bool stream) {
#if defined(__SSE2__)
    if (stream) {
        std::size_t j = 0;
        // Streaming stores need an address that is a multiple of 16. If `to` is 4 past one, the
        // first 12 bytes are copied plainly, or fewer if the row is shorter.
        const auto misalign = reinterpret_cast<std::uintptr_t>(to) % 16;
        if (misalign != 0) {
            j = std::min(n, 16 - misalign);
            std::memcpy(to, line, j);
        }
        for (; j + 16 <= n; j += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j)));
        std::memcpy(to + j, line + j, n - j);
        return;
    }
#endif
    (void)stream;
    std::memcpy(to, line, n);
}

} // namespace

// Converts the given rects, which must lie inside the canvas, and leaves the other pixels of `out`
// alone. The image loses its composition number, since it may now mix several palettes or states.
void HdCanvas::compose(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                       Rgba32Image& out) const {
    out.composed = 0;
    // convert reads `indices_` without looking at the row flags, so the rows it will touch must be
    // filled and widened first.
    for (const Rect& r : rects)
        fill_rows(std::max(r.y, 0), std::min(r.y + r.height, size_.height));
    convert(current, base, rects, out);
}

void HdCanvas::convert(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                       Rgba32Image& out) const {
    const RgbaTable table = palette_to_rgba(current);
    std::array<std::uint32_t, 256> words{};
    // Copying the bytes keeps the table's channel order in memory, so a word can later be stored
    // as it is.
    std::memcpy(words.data(), table.data(), table.size());
    std::optional<PaletteShift> shift;
    const auto stride = static_cast<std::size_t>(size_.width);
    std::vector<std::uint8_t> line;
    bool streamed = false;
    for (const Rect& r : rects) {
        const auto width = static_cast<std::size_t>(r.width);
        // A large area goes past the caches anyway: its rows are written around them.
        const bool stream = width * static_cast<std::size_t>(r.height) * 4 >= stream_bytes;
        // Remembers that some rect was streamed, for the one fence at the end. A rect of 512 by
        // 512 pixels makes 1048576 bytes, just enough to stream.
        streamed = streamed || stream;
        line.resize(4 * width);
        for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
            const std::size_t first = offset_of({r.x, y});
            const std::uint8_t* in = indices_.data() + first;
            // The rows of one game pixel are alike: a row equal to the one above gets what that
            // row got.
            const bool same = y > r.y && std::memcmp(in, in - stride, width) == 0 &&
                              (colours_.empty() ||
                               std::memcmp(colours_.data() + first, colours_.data() + first - stride, 4 * width) == 0);
            // `line` still holds the RGBA of the row above, so an equal row goes straight to the
            // store. The first row of a rect is converted in any case, as `line` then holds
            // nothing of this rect.
            if (!same) {
                if (colours_.empty()) {
                    convert_row(in, r.width, words.data(), line.data(), scale_ % 2 == 0);
                } else {
                    const std::uint32_t* colour = colours_.data() + first;
                    for (std::int32_t x = 0; x < r.width; ++x) {
                        std::uint8_t* px = line.data() + 4 * x;
                        if (colour[x] == 0) {
                            std::memcpy(px, &words[in[x]], 4);
                            continue;
                        }
                        // Made at the first override found, so a canvas whose overrides lie
                        // outside the rects does not pay for it.
                        if (!shift) shift.emplace(current, base);
                        const std::uint32_t c = colour[x];
                        const auto rgb = shift->color(in[x], static_cast<std::uint8_t>(c >> 16),
                                                      static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c));
                        std::memcpy(px, rgb.data(), 3);
                        px[3] = 255;
                    }
                }
            }
            store_row(line.data(), 4 * width, out.pixels.data() + 4 * first, stream);
        }
    }
#if defined(__SSE2__)
    // Streaming stores are weakly ordered; the fence puts them before whatever this thread stores
    // next, such as a signal that the image is ready.
    if (streamed) _mm_sfence();
#endif
}

// True when `out` still holds this canvas's last plain composition in the same size and colours,
// so that unchanged rows can stay. The size tests on the copies also fail when the first
// composition kept none.
bool HdCanvas::holds_last_composition(const RgbaTable& table, std::span<const PaletteRegion> overlays,
                                      const Rgba32Image& out) const {
    return composed_ != 0 && out.composed == composed_ && out.size == size_ && out.complete() && overlays.empty() &&
           colours_.empty() && table == composed_table_ && composed_indices_.size() == indices_.size() &&
           composed_source_.size() == source_.size();
}

// Expects unfilled rows to be filled already, but reads derived rows straight from `source_`,
// without needing them widened.
void HdCanvas::convert_rows(const RgbaTable& table, Rgba32Image& out, bool changed_only) const {
    std::array<std::uint32_t, 256> words{};
    std::memcpy(words.data(), table.data(), table.size());
    const auto width = static_cast<std::size_t>(size_.width);
    const auto game_width = static_cast<std::size_t>(area_.width);
    // When only the changed rows are converted, a row that still shares its indices with the last
    // composition is as it was. Any other is compared with the indices it had then (game rows with
    // game rows where both are kept so), converted when it differs (once for a game row, or for a
    // run of equal HD rows) and from then on shares its indices with this composition.
    const bool stream = indices_.size() * 4 >= stream_bytes;
    std::vector<std::uint8_t> line(4 * width);
    std::vector<std::uint8_t> wide(changed_only ? width : 0);
    // Sharing starts again here: the present indices now stand for the row in the next comparison,
    // and the older copy is out of date. Hence it must come after the choice of which copy to
    // compare with.
    const auto compared = [&](std::uint8_t& row) {
        row = static_cast<std::uint8_t>((row & ~composed_game) | composed_here);
        ++here_count_;
    };
    // The HD row whose conversion `line` holds, when it was converted from the index plane.
    std::int32_t converted = -2;
    for (std::int32_t y = 0; y < size_.height;) {
        std::uint8_t* out_row = out.pixels.data() + 4 * offset_of({0, y});
        if (rows_[static_cast<std::size_t>(y)] & derived) {
            const std::uint8_t* game = source_row(y);
            const std::uint8_t* game_then = composed_source_.data() + static_cast<std::size_t>(y / scale_) * game_width;
            int same_game = -1;
            bool widened_here = false;
            std::array<std::uint8_t*, max_hd_scale> targets{};
            std::int32_t count = 0;
            // Runs through the HD rows of one game row. They can differ in where their last copy
            // lies, so each is judged alone, and `targets` collects those whose pixels in `out`
            // must be replaced.
            for (const std::int32_t end = y + scale_; y < end; ++y, out_row += 4 * width) {
                std::uint8_t& row = rows_[static_cast<std::size_t>(y)];
                if (changed_only) {
                    if (row & composed_here) continue;
                    bool same;
                    if (row & composed_game) {
                        // Worked out once for the group, as its HD rows share both game rows.
                        if (same_game < 0) same_game = std::memcmp(game, game_then, game_width) == 0;
                        same = same_game != 0;
                    } else {
                        // The copy is an HD row here, so the game row is widened once to compare
                        // like with like.
                        if (!widened_here) widen_row(game, nullptr, game_width, scale_, wide.data(), nullptr);
                        widened_here = true;
                        same = std::memcmp(wide.data(), composed_indices_.data() + offset_of({0, y}), width) == 0;
                    }
                    compared(row);
                    if (same) continue;
                }
                targets[static_cast<std::size_t>(count++)] = out_row;
            }
            // One conversion serves all the collected rows; if none changed, there is none at all.
            if (count > 0) {
                convert_game_row(game, area_.width, scale_, words.data(), line.data());
                for (std::int32_t k = 0; k < count; ++k)
                    store_row(line.data(), 4 * width, targets[static_cast<std::size_t>(k)], stream);
            }
            // `line` no longer holds a row from the index plane. The mark is -2 because -1 would
            // equal y - 1 at row 0 and lead to a read before the plane.
            converted = -2;
            continue;
        }
        std::uint8_t& row = rows_[static_cast<std::size_t>(y)];
        const std::uint8_t* in = indices_.data() + offset_of({0, y});
        if (changed_only) {
            if (row & composed_here) {
                ++y;
                continue;
            }
            const std::uint8_t* then = composed_indices_.data() + offset_of({0, y});
            // The reverse case of the game rows above: the present row is HD and the copy narrow,
            // so the copy is widened for the comparison.
            if (row & composed_game) {
                widen_row(composed_source_.data() + static_cast<std::size_t>(y / scale_) * game_width, nullptr,
                          game_width, scale_, wide.data(), nullptr);
                then = wide.data();
            }
            compared(row);
            if (std::memcmp(in, then, width) == 0) {
                ++y;
                continue;
            }
        }
        // `line` can be used again only if it came from the row directly above and the indices are
        // equal. A skipped row in between breaks the chain, as `converted` then lags behind.
        if (converted != y - 1 || std::memcmp(in, in - width, width) != 0)
            convert_row(in, size_.width, words.data(), line.data(), scale_ % 2 == 0);
        converted = y;
        store_row(line.data(), 4 * width, out_row, stream);
        ++y;
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
}

// Composes the whole canvas, in one of three ways: just the changed rows when `out` holds the last
// composition, all rows when there are neither overlays nor overrides, and otherwise the general
// path through convert.
void HdCanvas::compose_all(const formats::Palette& current, const formats::Palette& base,
                           std::span<const PaletteRegion> overlays, Rgba32Image& out) const {
    const RgbaTable table = palette_to_rgba(current);
    // Asked first, because the lines below change the size and number of `out` that it looks at.
    const bool partly = holds_last_composition(table, overlays, out);
    out.size = size_;
    out.pixels.resize(Rgba32Image::byte_count(size_));
    out.composed = 0;
    const bool plain = overlays.empty() && colours_.empty();
    if (partly) {
        fill_unfilled(0, size_.height);
        convert_rows(table, out, true);
    } else if (plain) {
        fill_unfilled(0, size_.height);
        convert_rows(table, out, false);
        // Every row now shares its indices with the composition, until it is written. A canvas
        // composed only once (a picture of the whole map) keeps nothing, so that its later writes
        // copy nothing.
        const bool keep = ++whole_compositions_ > 1;
        if (keep) {
            // convert_rows and copy_out_rows write and read the copies by the same offsets as the
            // planes, so the sizes must agree. Their content is filled in later, when a shared row
            // is about to be written.
            composed_indices_.resize(indices_.size());
            composed_source_.resize(source_.size());
        }
        // Drops composed_game as well: older copies do not belong to this composition.
        for (std::uint8_t& row : rows_)
            row = static_cast<std::uint8_t>((row & (derived | widened)) | (keep ? composed_here : 0));
        here_count_ = keep ? size_.height : 0;
    } else {
        // convert works on the index plane alone, so derived rows must be widened here too.
        fill_rows(0, size_.height);
        const Rect whole{0, 0, size_.width, size_.height};
        convert(current, base, std::span(&whole, 1), out);
    }
    if (plain) {
        // Numbers unique across canvases, so that a picture composed from another canvas is never
        // taken for one of this canvas's.
        static std::atomic<std::uint64_t> compositions{0};
        // The table and number are kept together; the next call compares both before it trusts the
        // rows already in `out`.
        composed_table_ = table;
        composed_ = ++compositions;
        out.composed = composed_;
        return;
    }
    // A composition with overlays or overrides is not one that rows can be compared with, so the
    // record is dropped and the next plain one converts everything.
    composed_ = 0;
    for (std::uint8_t& row : rows_)
        row = static_cast<std::uint8_t>(row & (derived | widened));
    here_count_ = 0;
    // Overlays are converted again over the finished picture in their own palettes, in list order,
    // so a later one wins where two overlap.
    for (const PaletteRegion& region : overlays) {
        if (!region.palette) continue;
        // The region is given in game coordinates: it is moved to the area's origin and clipped
        // there, then scaled, so the HD rect lies inside the canvas, as convert requires.
        const Rect game =
            clip_rect({region.area.x - area_.x, region.area.y - area_.y, region.area.width, region.area.height},
                      {area_.width, area_.height});
        if (game.empty()) continue;
        const Rect hd{game.x * scale_, game.y * scale_, game.width * scale_, game.height * scale_};
        compose(*region.palette, base, std::span(&hd, 1), out);
    }
}

// Updates the given canvas rects in an image composed before. An image of another size, or an
// incomplete one, has no valid surroundings to keep, so it is composed in full, without overlays.
void HdCanvas::compose_dirty(const formats::Palette& current, const formats::Palette& base, std::span<const Rect> rects,
                             Rgba32Image& out) const {
    if (out.size != size_ || !out.complete()) {
        compose_all(current, base, {}, out);
        return;
    }
    std::vector<Rect> clipped;
    // Clipping here meets compose's demand for rects inside the canvas; those entirely outside are
    // dropped.
    for (const Rect& r : rects)
        if (const Rect c = clip_rect(r, size_); !c.empty()) clipped.push_back(c);
    compose(current, base, clipped, out);
}

} // namespace vlm::render
