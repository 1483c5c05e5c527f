// The floating-point state the serial reference computes in. Out of line,
// so that the compiler moves no arithmetic of the callers across the change.
#include "ieee_arithmetic.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define HEAT2D_REFERENCE_MXCSR 1
#endif

namespace heat2d::reference {

#ifdef HEAT2D_REFERENCE_MXCSR

namespace {

// MXCSR: every exception masked (bits 7 to 12), rounding to nearest (13 and
// 14 clear), flush-to-zero (15) and denormals-are-zero (6) clear. The
// exception flags (bits 0 to 5) are the process's own and stay.
constexpr unsigned int ieee_controls = 0x1f80;
constexpr unsigned int exception_flags = 0x003f;

} // namespace

ieee_arithmetic::ieee_arithmetic() noexcept : saved_(_mm_getcsr()) {
    _mm_setcsr(ieee_controls | (saved_ & exception_flags));
}

ieee_arithmetic::~ieee_arithmetic() {
    _mm_setcsr(saved_);
}

bool ieee_arithmetic::sets_state() noexcept {
    return true;
}

#else

ieee_arithmetic::ieee_arithmetic() noexcept = default;

ieee_arithmetic::~ieee_arithmetic() = default;

bool ieee_arithmetic::sets_state() noexcept {
    return false;
}

#endif

} // namespace heat2d::reference
