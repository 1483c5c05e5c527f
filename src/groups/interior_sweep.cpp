// A group's interior: every level of the group at once, in one wave over the
// rows, a panel of columns at a time.
#include "groups/interior_sweep.hpp"

#include <cstring>

#include "groups/panel.hpp"
#include "stepping/edge_values.hpp"
#include "stepping/row_stores.hpp"

namespace heat2d {

namespace {

class panel_sweep {
  public:
    panel_sweep(const level_writer& w, group_rows& rows, const level_rules& rules, const panel& pn,
                std::int32_t first, std::int32_t count)
        : w_(w), rows_(rows), rules_(rules), pn_(pn), first_(first), count_(count),
          n_(w.block().own_rows()) {}

    // The waves: wave r makes level s of row r - s for every level whose row
    // lies in the interior. Level 0 of row i is last read in wave i + 2 and
    // takes its new values in wave i + count, after that wave's level 1.
    void run() {
        for (std::int32_t r = 3; r <= n_; ++r) {
            for (std::int32_t s = 1; s <= count_ && r - s >= s + 1; ++s) {
                advance(s, r - s);
            }
        }
    }

  private:
    // Row i of level s within the window: u itself for level 0.
    double* row_at(std::int32_t s, std::int32_t i) const {
        return s == 0 ? w_.u(i) + pn_.window_begin : rows_.level(s, i);
    }

    void advance(std::int32_t s, std::int32_t i) {
        double* const out = row_at(s, i);
        const double t = level_time(first_ - 1 + s, rules_.constants().dt);
        const stencil_rows in{row_at(s - 1, i - 1), row_at(s - 1, i), row_at(s - 1, i + 1)};
        // Level 1 reads u's rows for the first time: the row after its next
        // comes in from memory meanwhile.
        if (s == 1 && i + 2 <= n_) {
            rules_.make_row(i, t, in, plain_row{out}, pn_.window(), fetch_row{row_at(0, i + 2)});
        } else {
            rules_.make_row(i, t, in, plain_row{out}, pn_.window());
        }
        const double* const made = out + (pn_.made_begin - pn_.window_begin);
        if (s == count_) {
            finish(i, made);
        } else {
            keep_for_bands(s, i, made);
        }
    }

    // The group's last level of row i into both grids: the previous panel's
    // deferred columns first, then this panel's own, but for those the next
    // panel still reads at level 0, which wait aside.
    void finish(std::int32_t i, const double* made) const {
        const std::int32_t margin = rows_.shape().margin;
        if (pn_.made_begin > 0) {
            commit(i, pn_.made_begin - margin, rows_.deferred(i), margin);
        }
        commit(i, pn_.made_begin, made, pn_.made() - pn_.deferred);
        std::memcpy(rows_.deferred(i), made + pn_.made() - pn_.deferred,
                    static_cast<std::size_t>(pn_.deferred) * sizeof(double));
    }

    // Columns [column, column + width) of row i of u and u_new take `fresh`.
    // While u_new mirrors u, a vector whose bits u holds already is in both
    // and is not stored: a field that stands still is then only read.
    void commit(std::int32_t i, std::int32_t column, const double* fresh,
                std::int32_t width) const {
        double* const u = w_.u(i) + column;
        double* const u_new = w_.u_new(i) + column;
        if (w_.mirrored_before()) {
            store_changed(u, fresh, width, by_bits{}, u_new);
        } else {
            std::memcpy(u_new, fresh, static_cast<std::size_t>(width) * sizeof(double));
            store_changed(u, fresh, width, by_bits{});
        }
    }

    // The bands will need the interior's two rows nearest them on either
    // side of every level short of the last.
    void keep_for_bands(std::int32_t s, std::int32_t i, const double* made) const {
        const auto keep = [&](side sd, std::int32_t k) {
            std::memcpy(rows_.kept(sd, s, k) + pn_.made_begin, made,
                        static_cast<std::size_t>(pn_.made()) * sizeof(double));
        };
        if (i == s + 1 || i == s + 2) {
            keep(side::left, i - (s + 1));
        } else if (i == n_ - s || i == n_ - s - 1) {
            keep(side::right, (n_ - s) - i);
        }
    }

    const level_writer& w_;
    group_rows& rows_;
    const level_rules& rules_;
    const panel pn_;
    const std::int32_t first_;
    const std::int32_t count_;
    const std::int32_t n_;
};

} // namespace

void advance_interior(const level_writer& w, group_rows& rows, const level_rules& rules,
                      std::int32_t first, std::int32_t count) {
    const std::int32_t ny = w.block().columns();
    const std::int32_t panels = panel_count(rows.shape(), ny);
    for (std::int32_t k = 0; k < panels; ++k) {
        panel_sweep(w, rows, rules, panel_at(rows.shape(), ny, k), first, count).run();
    }
}

} // namespace heat2d
