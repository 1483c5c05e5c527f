// The stencil phase alone, over the whole block.
#include "stencil_update.hpp"

#include "problem/level_writer.hpp"
#include "stepping/row_kernel.hpp"

namespace heat2d::testing {

void stencil_update(rank_block& b) {
    // The writer is dropped without setting the mirror again.
    const level_writer w(b);
    const stencil_constants k = make_stencil_constants(b.parameters());
    for (std::int32_t i = 1; i <= b.own_rows(); ++i) {
        stencil_row({b.u(i - 1), b.u(i), b.u(i + 1)}, plain_row{w.u_new(i)}, b.columns(), k);
    }
}

} // namespace heat2d::testing
