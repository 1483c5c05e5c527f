// Groups of passes that read the block from memory once: the interior goes
// ahead several levels in one wave, the edge bands follow pass by pass.
#include "stepping/split_tiling.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "problem/conditions.hpp"
#include "stepping/apply_edge_values.hpp"
#include "stepping/exact_division.hpp"
#include "stepping/explicit_step.hpp"
#include "stepping/simd.hpp"
#include "stepping/stencil_update.hpp"

namespace heat2d {

namespace {

constexpr std::int32_t most_levels = 8;
constexpr std::int32_t rows_per_level = 3;

// How far a panel's window reaches past its columns: the group's depth in
// whole vectors, so that panels start on vector boundaries.
constexpr std::int32_t halo_of(std::int32_t depth) noexcept {
    return (depth + 7) / 8 * 8;
}

// The panels of a row of ny columns: panel k makes columns
// [panel_start(k), panel_start(k + 1)), each start a whole number of
// vectors from column 0.
std::int32_t panel_count(const split_rows& sr, std::int32_t ny) noexcept {
    return sr.panel_columns <= 0 || sr.panel_columns >= ny ? 1 : ny / sr.panel_columns;
}

std::int32_t panel_start(const split_rows& sr, std::int32_t ny, std::int32_t k) noexcept {
    const std::int32_t panels = panel_count(sr, ny);
    if (k >= panels) {
        return ny;
    }
    return static_cast<std::int32_t>(std::int64_t{k} * ny / panels / 8 * 8);
}

// Where a side keeps level s (1 .. depth - 1) of its rows: k = 0 the row
// next to the band, k = 1 the row after it, inward.
double* kept_row(const split_rows& sr, int side, std::int32_t s, int k) noexcept {
    return sr.kept[side * 2 * (sr.depth - 1) + (s - 1) * 2 + k];
}

// Row i's level-`count` values into both grids. While u_new mirrors u, a
// vector whose bits u holds already is in both and is not stored; a field
// that stands still is then only read.
void commit_level(double* u_row, double* u_new_row, const double* fresh, std::int32_t ny,
                  bool mirrored) noexcept {
#if HEAT2D_SIMD
    constexpr std::int32_t w = simd::width;
    if (ny >= w) {
        const auto one = [&](std::int32_t j) {
            const simd::vec v = simd::load(fresh + j);
            if (!simd::same_bits(v, simd::load(u_row + j))) {
                simd::store(u_row + j, v);
                simd::store(u_new_row + j, v);
            } else if (!mirrored) {
                simd::store(u_new_row + j, v);
            }
        };
        for (std::int32_t j = 0; j + w <= ny; j += w) {
            one(j);
        }
        one(ny - w); // the last w columns, overlapping the vectors before
        return;
    }
#endif
    (void)mirrored;
    const std::size_t bytes = static_cast<std::size_t>(ny) * sizeof(double);
    std::memcpy(u_row, fresh, bytes);
    std::memcpy(u_new_row, fresh, bytes);
}

// The rules every row of every level follows, as in a plain pass: the edge
// row takes only edge values, any other row the stencil; then the y edge
// columns.
struct level_rows {
    const run_parameters& rp;
    const local_grid& lg;
    exact_divisor by_hx;
    exact_divisor by_hy;
    std::int32_t edge_row;
    double edge_x;
    std::uint8_t* notes;

    // A row of `width` columns: the whole row, or a panel's window of it,
    // whose outer columns take edge values that matter only at the grid's
    // own edges.
    void step(std::int32_t i, double t, std::int32_t width, const double* prev,
              const double* centre, const double* next, double* out,
              const double* ahead = nullptr) const {
        if (i == edge_row) {
            // Only the bands reach rows 1 and n, always with whole rows: an
            // edge row's columns count from column 0.
            edge_row_using(out, rp, t, edge_x, boundary_condition);
        } else {
            row_step r;
            // The kernel writes prev only when given a row to commit.
            r.prev = const_cast<double*>(prev);
            r.centre = centre;
            r.next = next;
            r.out = out;
            r.notes = notes;
            r.ahead = ahead;
            r.fetch_ahead = ahead != nullptr;
            stencil_row_step(r, width, rp.dt, by_hx, by_hy);
        }
        edge_columns_using(out, width, t, lg.x[i], boundary_condition);
    }
};

level_rows rules_of(const local_grid& lg, const run_parameters& rp, split_rows& sr,
                    std::int32_t my_id, std::int32_t p) {
    return {rp,
            lg,
            make_exact_divisor(rp.hx),
            make_exact_divisor(rp.hy),
            edge_row_index(rp.nx, my_id, p),
            edge_row_x(my_id),
            sr.notes.data()};
}

} // namespace

std::int32_t split_depth(const run_parameters& rp) noexcept {
    // Small blocks stay in the cache between passes anyway. Beyond eight
    // levels a group measured no faster, and the bands' passes grow.
    return streaming_pays(rp) ? most_levels : 1;
}

std::int32_t split_panel_columns(const run_parameters& rp, std::int32_t depth) noexcept {
    // The rows of all levels of a panel in an eighth of the core's L2 (of
    // 1/16 to 1/2 measured, 1/8 was fastest), the rest for the rows that
    // stream in and the rows the bands keep.
    long cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (cache <= 0) {
        cache = long{1} << 20;
    }
    const std::int32_t halo = halo_of(depth);
    const long row_bytes = cache / 8 / (long{rows_per_level} * depth);
    const long columns = row_bytes / static_cast<long>(sizeof(double)) - 2 * halo;
    const long panel = std::max(columns / 8 * 8, long{4} * halo);
    return panel >= rp.ny ? 0 : static_cast<std::int32_t>(panel);
}

split_rows make_split_rows(const run_parameters& rp, std::int32_t depth,
                           std::int32_t panel_columns) {
    split_rows sr;
    sr.depth = std::max(depth, 1);
    if (sr.depth > 1) {
        sr.halo = halo_of(sr.depth);
        if (panel_columns < 0) {
            sr.panel_columns = split_panel_columns(rp, sr.depth);
        } else if (panel_columns > 0) {
            // Narrower panels would spend most of their sweep on halos.
            sr.panel_columns = std::max(panel_columns, 4 * sr.halo);
        }
        sr.levels = make_grid(rows_per_level * sr.depth, rp.ny);
        sr.kept = make_grid(2 * 2 * (sr.depth - 1), rp.ny);
        sr.notes.assign(static_cast<std::size_t>(rp.ny) + 2, 0);
        sr.strip = allocate_doubles((std::int64_t{rp.nx} + 2) * sr.halo);
    }
    return sr;
}

bool splits(const run_parameters& rp, std::int32_t count) noexcept {
    return count >= 2 && static_cast<std::int64_t>(rp.nx) + 1 >= 2 * std::int64_t{count} + 2;
}

void advance_interior(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                      std::int32_t p, std::int32_t m0, std::int32_t count) {
    const std::int32_t n = rp.nx + 1;
    const std::int32_t ny = rp.ny;
    const level_rows rules = rules_of(lg, rp, sr, my_id, p);
    // u_new mirrors u again only once the edge bands have caught up.
    const bool mirrored = lg.u_new_mirrors_u;
    lg.u_new_mirrors_u = false;
    const std::size_t value_bytes = sizeof(double);
    const std::int32_t halo = sr.halo;
    const auto strip_of = [&](std::int32_t i) {
        return sr.strip.get() + static_cast<std::ptrdiff_t>(halo) * i;
    };

    // The block goes a panel of columns at a time, so that the rows of all
    // levels stay in the core's cache. A panel that makes columns [a, b)
    // works on the window [lo, hi), which reaches `halo` columns further on
    // either side where the block goes on: level s of the window is right
    // in all but its outer s columns there, and count <= halo.
    const std::int32_t panels = panel_count(sr, ny);
    for (std::int32_t k = 0; k < panels; ++k) {
        const std::int32_t a = panel_start(sr, ny, k);
        const std::int32_t b = panel_start(sr, ny, k + 1);
        const std::int32_t lo = std::max(0, a - halo);
        const std::int32_t hi = std::min(ny, b + halo);
        const std::int32_t width = hi - lo;
        const std::int32_t made = b - a;
        // The next panel still reads level m0 - 1 in its window's first
        // `halo` columns: this panel's last ones wait in the strip until the
        // next panel's commit of the same row.
        const std::int32_t held = hi < ny ? halo : 0;

        // Level s of row i within the window: u itself for s = 0, else one
        // of its level's rows.
        const auto row_of = [&](std::int32_t s, std::int32_t i) -> double* {
            return s == 0 ? lg.u[i] + lo : sr.levels[(s - 1) * rows_per_level + i % rows_per_level];
        };

        // Wave r takes every (row i, level s) with i + s = r, lowest level
        // first: (i, s) needs (i + 1, s - 1), made earlier in the same wave,
        // and rows i and i - 1 of level s - 1 from the two waves before,
        // which three rows a level hold. Level 0 row i is last read in wave
        // i + 2 and takes its new values in wave i + count, after that
        // wave's level-1 row.
        for (std::int32_t r = 3; r <= n; ++r) {
            for (std::int32_t s = 1; s <= count; ++s) {
                const std::int32_t i = r - s;
                if (i < s + 1) {
                    break; // below the trapezoid from here on
                }
                const double t = level_time(m0 - 1 + s, rp.dt);
                double* const out = row_of(s, i);
                // Level 1 reads u's rows for the first time: the row after
                // its next comes in from memory meanwhile.
                const double* const ahead = s == 1 && i + 2 <= n ? lg.u[i + 2] + lo : nullptr;
                rules.step(i, t, width, row_of(s - 1, i - 1), row_of(s - 1, i),
                           row_of(s - 1, i + 1), out, ahead);
                const double* const mine = out + (a - lo);
                if (s == count) {
                    if (k > 0) {
                        // The previous panel's last columns of this row.
                        commit_level(lg.u[i] + a - halo, lg.u_new[i] + a - halo, strip_of(i), halo,
                                     mirrored);
                    }
                    commit_level(lg.u[i] + a, lg.u_new[i] + a, mine, made - held, mirrored);
                    if (held > 0) {
                        std::memcpy(strip_of(i), mine + made - held, held * value_bytes);
                    }
                    continue;
                }
                // The bands will need the trapezoid's two outermost rows on
                // either side of every level short of the last.
                if (i == s + 1 || i == s + 2) {
                    std::memcpy(kept_row(sr, 0, s, i - (s + 1)) + a, mine, made * value_bytes);
                } else if (i == n - s || i == n - s - 1) {
                    std::memcpy(kept_row(sr, 1, s, (n - s) - i) + a, mine, made * value_bytes);
                }
            }
        }
    }
}

void finish_edge_rows(local_grid& lg, const run_parameters& rp, split_rows& sr, std::int32_t my_id,
                      std::int32_t p, std::int32_t m0, std::int32_t count, std::int32_t s) {
    const std::int32_t n = rp.nx + 1;
    const std::int32_t ny = rp.ny;
    const level_rows rules = rules_of(lg, rp, sr, my_id, p);
    const double t = level_time(m0 - 1 + s, rp.dt);

    // Level m0 - 2 + s of the rows the left band reads, rows 0 .. s + 1:
    // the band's own rows and the ghost row in u, the two rows inward of the
    // band where the interior sweep kept them (in u still when s = 1).
    const auto left = [&](std::int32_t i) -> const double* {
        return i < s || s == 1 ? lg.u[i] : kept_row(sr, 0, s - 1, i - s);
    };
    for (std::int32_t i = 1; i <= s; ++i) {
        rules.step(i, t, ny, left(i - 1), left(i), left(i + 1), lg.u_new[i]);
    }
    // Only now, when no row of the band is read again at the old level.
    for (std::int32_t i = 1; i <= s; ++i) {
        commit_row(lg.u[i], lg.u_new[i], ny);
    }
    commit_row(lg.u[0], lg.u[1], ny);

    // The same for the right band, rows n - s + 1 .. n, reading n - s .. n + 1.
    const auto right = [&](std::int32_t i) -> const double* {
        return i > n - s + 1 || s == 1 ? lg.u[i] : kept_row(sr, 1, s - 1, (n - s + 1) - i);
    };
    for (std::int32_t i = n - s + 1; i <= n; ++i) {
        rules.step(i, t, ny, right(i - 1), right(i), right(i + 1), lg.u_new[i]);
    }
    for (std::int32_t i = n - s + 1; i <= n; ++i) {
        commit_row(lg.u[i], lg.u_new[i], ny);
    }
    commit_row(lg.u[n + 1], lg.u[n], ny);

    if (s == count) {
        // Every own row of both grids holds the group's last level.
        lg.u_new_mirrors_u = true;
    }
}

} // namespace heat2d
