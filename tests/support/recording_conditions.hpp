// Stand-ins for the problem's conditions, linked into one test executable in
// place of src/problem/conditions.cpp (which the linker then leaves out of
// it), so that a test can watch every call that heat2d's code makes to the
// boundary condition.
#pragma once

#include <vector>

namespace heat2d::testing {

struct boundary_call {
    double t, x, y;
    bool operator==(const boundary_call&) const = default;
};

// While a recorder lives, every call of boundary_condition is recorded in
// order and returns its ordinal (1.0, 2.0, ...), which tells the calls apart
// in the cells they set; with none, it returns 0.0, as the real one does.
// The stand-in initial field is x + y: any finite field serves these tests.
class boundary_recorder {
  public:
    boundary_recorder();
    ~boundary_recorder();
    boundary_recorder(const boundary_recorder&) = delete;
    boundary_recorder& operator=(const boundary_recorder&) = delete;

    const std::vector<boundary_call>& calls() const noexcept { return calls_; }

  private:
    std::vector<boundary_call> calls_;
};

} // namespace heat2d::testing
