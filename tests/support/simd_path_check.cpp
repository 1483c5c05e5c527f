// Compiled into each build of the core that the suite makes on purpose for
// one vector path: that build fails unless its flags select the path of
// simd.hpp it is meant to test, HEAT2D_EXPECTED_SIMD_WIDTH doubles wide.
#include "stepping/simd.hpp"

static_assert(heat2d::simd::width == HEAT2D_EXPECTED_SIMD_WIDTH,
              "the flags of this build do not select the vector path it is meant to test");
