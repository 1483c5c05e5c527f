// GoogleTest entry point for tests that run under the MPI launcher: every rank
// runs the tests, and the job fails on every rank if any rank failed.
//
// --expect-ranks=N makes the run fail unless exactly N ranks took part: a
// launcher that does not match the MPI library starts N one-rank jobs, which
// would otherwise pass without testing anything.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Prints only failed assertions, tagged with the rank that saw them.
class failure_printer : public ::testing::EmptyTestEventListener {
  public:
    explicit failure_printer(int rank) : rank_(rank) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) {
            std::fprintf(stderr, "rank %d: %s:%d: %s\n", rank_,
                         result.file_name() ? result.file_name() : "?", result.line_number(),
                         result.summary());
        }
    }

  private:
    int rank_;
};

} // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);

    int expected = -1;
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--expect-ranks=", 15) == 0) {
            expected = std::atoi(argv[k] + 15);
        }
    }
    if (expected >= 0 && expected != size) {
        std::fprintf(stderr, "rank %d: expected %d ranks, the job has %d\n", rank, expected, size);
        MPI_Finalize();
        return 1;
    }

    ::testing::InitGoogleTest(&argc, argv);
    // Keep one copy of the progress output; other ranks report only failures.
    if (rank != 0) {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
        listeners.Append(new failure_printer(rank));
    }
    const int local_failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
    int any_failed = 0;
    MPI_Allreduce(&local_failed, &any_failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    MPI_Finalize();
    return any_failed;
}
