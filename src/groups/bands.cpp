// A group's bands, made level by level after each pass's exchange.
#include "groups/bands.hpp"

#include "stepping/edge_values.hpp"
#include "stepping/row_stores.hpp"

namespace heat2d {

namespace {

// The band of side sd at level s of the group: its rows, first to last
// inward from the ghost row, and where it reads level s - 1 of each row it
// needs. The band's own rows and the ghost row hold it in u; the two rows
// inward of the band were kept by the interior sweep, but in the first pass,
// where they are level 0 in u still.
struct band {
    const level_writer& w;
    const group_rows& rows;
    side sd;
    std::int32_t s;

    // The band's k-th row from the ghost row (k = 0 is the ghost row itself).
    std::int32_t row(std::int32_t k) const {
        return sd == side::left ? k : w.block().own_rows() + 1 - k;
    }
    const double* below(std::int32_t k) const {
        return k <= s - 1 || s == 1 ? w.u(row(k)) : rows.kept(sd, s - 1, k - s);
    }
};

void advance_band(const band& bd, const level_rules& rules, double t) {
    const level_writer& w = bd.w;
    const std::int32_t ny = w.block().columns();
    const std::int32_t step = bd.sd == side::left ? 1 : -1;
    for (std::int32_t k = 1; k <= bd.s; ++k) {
        const std::int32_t i = bd.row(k);
        // Rows i - 1 and i + 1 are the band's rows k - step and k + step.
        rules.make_row(i, t, {bd.below(k - step), bd.below(k), bd.below(k + step)},
                       plain_row{w.u_new(i)}, ny);
    }
    // Only now, when no row of the band is read again at the old level.
    for (std::int32_t k = 1; k <= bd.s; ++k) {
        store_changed(w.u(bd.row(k)), w.u_new(bd.row(k)), ny, by_bits{});
    }
    store_changed(w.u(bd.row(0)), w.u(bd.row(1)), ny, by_bits{});
}

} // namespace

void advance_bands(const level_writer& w, group_rows& rows, const level_rules& rules,
                   std::int32_t first, std::int32_t s) {
    const double t = level_time(first - 1 + s, rules.constants().dt);
    advance_band({w, rows, side::left, s}, rules, t);
    advance_band({w, rows, side::right, s}, rules, t);
}

} // namespace heat2d
