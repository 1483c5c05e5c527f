// The passes of a run, first to last: each its row exchange, then its step,
// taken in groups that read the block from memory once where it pays.
#pragma once

#include <algorithm>
#include <cstdint>

#include "groups/bands.hpp"
#include "groups/interior_sweep.hpp"
#include "pass_plan.hpp"
#include "problem/level_writer.hpp"
#include "problem/rank_block.hpp"
#include "stepping/explicit_step.hpp"

namespace heat2d {

// The points of the schedule a caller may watch, in the order they come in a
// group: its start; the end of its interior (at once for a group of plain
// passes, which has none); for each pass the start and end of its exchange,
// then the end of its step.
enum class schedule_point { group_start, interior_end, exchange_start, exchange_end, step_end };

// What run_passes calls besides the steps, as a type with
//   void exchange(rank_block& b, std::int32_t m);      pass m's row exchange
//   void reached(schedule_point at, std::int32_t m);   at points of pass m
// (a group's start and interior end are reached with its first pass).
// heat2d's own hooks make the exchange with exchange_rows and watch nothing;
// the tools clock the points, the tests stand in for the neighbours.
template <class Hooks>
concept pass_hooks = requires(Hooks h, rank_block& b, schedule_point at, std::int32_t m) {
    h.exchange(b, m);
    h.reached(at, m);
};

// Passes first .. first + count - 1 (count from 1 to the plan's depth), each
// trading the same rows as a plain pass; the grid ends in the state that
// count plain passes leave. Where the group fits the block, as on the blocks
// of a full-size run, its interior goes ahead before the first exchange and
// the bands follow pass by pass; else the passes are plain ones.
template <pass_hooks Hooks>
void run_group(rank_block& b, pass_plan& plan, std::int32_t first, std::int32_t count,
               Hooks& hooks) {
    hooks.reached(schedule_point::group_start, first);
    const auto exchange = [&](std::int32_t m) {
        hooks.reached(schedule_point::exchange_start, m);
        hooks.exchange(b, m);
        hooks.reached(schedule_point::exchange_end, m);
    };
    if (group_fits(b.own_rows(), count)) {
        level_writer w(b);
        advance_interior(w, plan.rows(), plan.rules(), first, count);
        hooks.reached(schedule_point::interior_end, first);
        for (std::int32_t s = 1; s <= count; ++s) {
            exchange(first - 1 + s);
            advance_bands(w, plan.rows(), plan.rules(), first, s);
            hooks.reached(schedule_point::step_end, first - 1 + s);
        }
        w.set_mirrored();
        return;
    }
    hooks.reached(schedule_point::interior_end, first);
    for (std::int32_t m = first; m < first + count; ++m) {
        exchange(m);
        explicit_step(b, plan.rules(), plan.notes(), m);
        hooks.reached(schedule_point::step_end, m);
    }
}

// Passes first .. last in groups of the plan's depth, the last group shorter
// where the passes run out.
template <pass_hooks Hooks>
void run_passes(rank_block& b, pass_plan& plan, std::int32_t first, std::int32_t last,
                Hooks& hooks) {
    const std::int64_t depth = plan.shape().depth;
    for (std::int64_t m = first; m <= last; m += depth) {
        const std::int32_t count = static_cast<std::int32_t>(std::min(depth, last - m + 1));
        run_group(b, plan, static_cast<std::int32_t>(m), count, hooks);
    }
}

// heat2d's own hooks: exchange_rows, nothing watched.
struct heat2d_hooks {
    void exchange(rank_block& b, std::int32_t m);
    void reached(schedule_point, std::int32_t) noexcept {}
};

} // namespace heat2d
