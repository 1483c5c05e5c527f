// The floating-point state the serial reference computes in, whatever the
// process's: IEEE double arithmetic with subnormals kept, rounding to
// nearest, every exception masked. A program linked with -ffast-math starts
// with the x86 flush-to-zero and denormals-are-zero bits set (crtfastmath),
// and they would reach the reference's sums as well as the program's; the
// reference sets its own state for its work and gives the process's back.
#pragma once

namespace heat2d::reference {

// Holds the reference's state from construction to destruction, and the
// process's again after. Where the build knows no such state (not x86), it
// leaves the state as it is.
class ieee_arithmetic {
  public:
    ieee_arithmetic() noexcept;
    ~ieee_arithmetic();
    ieee_arithmetic(const ieee_arithmetic&) = delete;
    ieee_arithmetic& operator=(const ieee_arithmetic&) = delete;

    // Whether this build sets the state (false: it computes in the
    // process's).
    static bool sets_state() noexcept;

  private:
    [[maybe_unused]] unsigned int saved_ = 0; // the process's state
};

} // namespace heat2d::reference
