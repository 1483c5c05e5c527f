// The memory a rank may take, read from a made-up /proc and /sys/fs/cgroup:
// the host's available memory, and the control group's usage and the
// smallest limit on it or above it, under cgroup v2 and v1, "max" and v1's
// largest count meaning no limit.
#include <gtest/gtest.h>

#include "fake_root.hpp"
#include "probe/rank_facts.hpp"

namespace {

using MemoryFacts = heat2d::testing_support::fake_root;

TEST_F(MemoryFacts, Cgroups) {
    // The tree pairs paths under the made-up root with the text of each file; limit and usage are
    // what must be read from it.
    struct row {
        const char* name;
        files tree;
        std::optional<std::int64_t> limit, usage;
    };
    // Limits are taken over the whole path, the usage from the process's own group alone: in the
    // first row min(4000, 9000) = 4000 comes from job, and 1234 from task. In the mixed row the
    // memory line decides, not the cpu line or the 0:: line, and job_7's 2147483648 is the one
    // real limit on its path.
    const row rows[] = {
        {"v2, the grandparent's limit the smallest",
         {{"proc/self/cgroup", "0::/job/step/task\n"},
          {"sys/fs/cgroup/job/memory.max", "4000\n"},
          {"sys/fs/cgroup/job/step/memory.max", "max\n"},
          {"sys/fs/cgroup/job/step/task/memory.max", "9000\n"},
          {"sys/fs/cgroup/job/step/task/memory.current", "1234\n"}},
         4000,
         1234},
        {"v2, no limit anywhere",
         {{"proc/self/cgroup", "0::/user.slice/s.scope\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/s.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/s.scope/memory.current", "77\n"}},
         std::nullopt,
         77},
        {"v2, the root group of a namespace: no files",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cgroup.procs", "1\n"}},
         std::nullopt,
         std::nullopt},
        {"v1 memory controller among others",
         {{"proc/self/cgroup", "5:cpu,cpuacct:/other\n4:memory:/slurm/job_7\n0::/x\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/slurm/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/slurm/job_7/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/slurm/job_7/memory.usage_in_bytes", "1048576\n"}},
         2147483648,
         1048576},
        {"v1, no limit",
         {{"proc/self/cgroup", "4:memory:/\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "555\n"}},
         std::nullopt,
         555},
        {"no /proc/self/cgroup", {}, std::nullopt, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one root, so a file left from an earlier row would show in a later one,
        // most plainly in the last, which lays no files and expects no figures.
        lay(r.tree);
        const heat2d::memory_facts m = heat2d::read_memory_facts(root_);
        // The two figures are known independently of each other: a group without a limit still
        // reports its usage.
        EXPECT_EQ(m.cgroup_limit, r.limit);
        EXPECT_EQ(m.cgroup_usage, r.usage);
    }
}

TEST_F(MemoryFacts, Available) {
    // MemFree is far smaller than MemAvailable, so reading the wrong line would be noticed.
    write("proc/meminfo", "MemTotal:       24000000 kB\nMemFree:  100 kB\n"
                          "MemAvailable:   20000000 kB\n");
    // The file counts in units of 1024 bytes. The product, 20480000000, does not fit in 32 bits,
    // hence the 64-bit factor.
    EXPECT_EQ(heat2d::read_memory_facts(root_).available, std::int64_t{20000000} * 1024);
    // Without a MemAvailable line the figure is unknown; the total is not taken in its place.
    write("proc/meminfo", "MemTotal:       24000000 kB\n");
    EXPECT_EQ(heat2d::read_memory_facts(root_).available, std::nullopt);
}

} // namespace
