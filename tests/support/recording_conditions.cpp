// The conditions of the edge values' test executable.
#include "recording_conditions.hpp"

#include "problem/conditions.hpp"

namespace heat2d::testing {

namespace {

// Borrowed from the living recorder, null without one. Only one may live at a time, since the end
// of either would stop the recording.
std::vector<boundary_call>* recording = nullptr;

} // namespace

boundary_recorder::boundary_recorder() {
    recording = &calls_;
}

boundary_recorder::~boundary_recorder() {
    recording = nullptr;
}

} // namespace heat2d::testing

namespace heat2d {

double initial_condition(double x, double y) {
    return x + y;
}

double boundary_condition(double t, double x, double y) {
    if (testing::recording == nullptr) {
        return 0.0;
    }
    testing::recording->push_back({t, x, y});
    // Taken after the push, so the first call returns 1.0 and not 0.0.
    return static_cast<double>(testing::recording->size());
}

} // namespace heat2d
