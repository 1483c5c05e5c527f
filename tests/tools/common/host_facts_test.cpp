// The host facts and a process's place on the host, read from made-up /proc
// and /sys trees: the physical cores behind a set of CPUs (sibling threads
// one core, their lists as ranges too, a CPU without topology files a core
// of its own), the control group's CPU quota under cgroup v2 and v1 (none
// for "max" and -1, the smallest along the path, v1's controller under its
// own name or its link "cpu"), the CPU ticks of a set of CPUs, and the
// host's CPU, cores, L2 cache, memory and system. heat2d-run counts its
// slots from these (rank-meter --facts).
#include <gtest/gtest.h>

#include "common/host_facts.hpp"
#include "fake_root.hpp"

namespace {

using HostFacts = heat2d::testing_support::fake_root;

const char* const siblings = "/topology/thread_siblings_list";

TEST_F(HostFacts, CoresOfCpus) {
    // Two threads a core on cores 0 and 1 (CPUs 0,8 and 1,9), CPU 2
    // without topology files, CPU 3 with a list of its own, and two cores
    // whose lists are ranges (CPUs 4-5 and 6-7).
    const std::string cpu = "sys/devices/system/cpu/cpu";
    lay({{cpu + "0" + siblings, "0,8\n"},
         {cpu + "8" + siblings, "0,8\n"},
         {cpu + "1" + siblings, "1,9\n"},
         {cpu + "9" + siblings, "1,9\n"},
         {cpu + "2/online", "1\n"},
         {cpu + "3" + siblings, "3\n"},
         {cpu + "4" + siblings, "4-5\n"},
         {cpu + "5" + siblings, "4-5\n"},
         {cpu + "6" + siblings, "6-7\n"},
         {cpu + "7" + siblings, "6-7\n"}});
    struct row {
        std::vector<int> cpus;
        std::vector<std::string> cores;
    };
    const row rows[] = {
        {{0}, {"0,8"}},           {{0, 8}, {"0,8"}},
        {{8, 9}, {"0,8", "1,9"}}, {{9, 2, 0}, {"0,8", "1,9", "2"}},
        {{2, 3}, {"2", "3"}},     {{4, 5, 6, 7}, {"4-5", "6-7"}},
        {{5, 6}, {"4-5", "6-7"}}, {{}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.cpus));
        EXPECT_EQ(heat2d::cores_of(root_, r.cpus), r.cores);
    }
}

TEST_F(HostFacts, CpuQuota) {
    struct row {
        const char* name;
        files tree;
        std::optional<double> cores;
    };
    const row rows[] = {
        {"v2, a quota of one and a half cores",
         {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
         1.5},
        {"v2, max",
         {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2, nested: the parent's the smaller",
         {{"proc/self/cgroup", "0::/job/step/task\n"},
          {"sys/fs/cgroup/job/cpu.max", "200000 100000\n"},
          {"sys/fs/cgroup/job/step/cpu.max", "50000 100000\n"},
          {"sys/fs/cgroup/job/step/task/cpu.max", "max 100000\n"}},
         0.5},
        {"v2, nested: the group's own the smaller",
         {{"proc/self/cgroup", "0::/job/step\n"},
          {"sys/fs/cgroup/job/cpu.max", "400000 100000\n"},
          {"sys/fs/cgroup/job/step/cpu.max", "300000 100000\n"}},
         3.0},
        {"v2, the root group of a namespace",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2.0},
        {"v1, no quota (-1)",
         {{"proc/self/cgroup", "4:cpu,cpuacct:/slurm/job_7\n0::/\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/job_7/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/job_7/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"v1, nested, under the controllers' own directory",
         {{"proc/self/cgroup", "5:memory:/x\n4:cpu,cpuacct:/slurm/job_7\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/cpu.cfs_quota_us", "400000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/job_7/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/slurm/job_7/cpu.cfs_period_us", "100000\n"}},
         2.5},
        {"v1 under the link \"cpu\" to its controllers, a parent's quota",
         {{"proc/self/cgroup", "4:memory:/\n3:cpu,cpuacct:/batch/job\n0::/\n"},
          {"sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu/batch/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu/batch/job/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/batch/job/cpu.cfs_period_us", "100000\n"}},
         0.5},
        {"v1, the cpu controller alone",
         {{"proc/self/cgroup", "2:cpuacct:/\n1:cpu:/box\n"},
          {"sys/fs/cgroup/cpu/box/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu/box/cpu.cfs_period_us", "100000\n"}},
         0.5},
        {"no /proc/self/cgroup", {}, std::nullopt},
        {"a group without the files", {{"proc/self/cgroup", "0::/job\n"}}, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        lay(r.tree);
        EXPECT_EQ(heat2d::cpu_quota_cores(root_), r.cores);
    }
}

TEST_F(HostFacts, CpuTicks) {
    // user nice system idle iowait irq softirq steal guest guest_nice
    write("proc/stat", "cpu  100 100 100 100 100 100 100 100 0 0\n"
                       "cpu0 1 2 3 1000 5 6 7 8 0 0\n"
                       "cpu1 10 20 30 1000 50 60 70 80 0 0\n"
                       "cpu10 100 200 300 1000 500 600 700 800 0 0\n"
                       "cpu2 1 1 1\n"
                       "intr 12345\n");
    const auto one = heat2d::read_cpu_ticks(root_, {1});
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->busy, 10 + 20 + 30 + 60 + 70); // no idle, no I/O wait
    EXPECT_EQ(one->steal, 80);
    const auto two = heat2d::read_cpu_ticks(root_, {0, 10});
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->busy, (1 + 2 + 3 + 6 + 7) + (100 + 200 + 300 + 600 + 700));
    EXPECT_EQ(two->steal, 8 + 800);
    EXPECT_EQ(heat2d::read_cpu_ticks(root_, {2}), std::nullopt) << "a short line";
    EXPECT_EQ(heat2d::read_cpu_ticks(root_, {0, 3}), std::nullopt) << "a CPU without a line";
    const auto host = heat2d::read_host_ticks(root_);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->busy, 500);
    EXPECT_EQ(host->steal, 100);
    write("proc/stat", "cpu  1 2 3 4 5 6 7\ncpu0 1 2 3 4 5 6 7 8\n");
    EXPECT_EQ(heat2d::read_host_ticks(root_), std::nullopt) << "a host line without steal";
}

TEST_F(HostFacts, Host) {
    // Two packages of two cores, the second core of package 0 with two
    // threads (CPUs 1 and 4); CPU 5 online without topology files.
    const std::string cpu = "sys/devices/system/cpu/cpu";
    files tree = {{"sys/devices/system/cpu/online", "0-5\n"},
                  {"proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD EPYC 7B13\n\n"
                                   "processor\t: 1\nmodel name\t: AMD EPYC 7B13\n"},
                  {"proc/meminfo", "MemTotal:       24413420 kB\nMemAvailable: 100 kB\n"},
                  {"etc/os-release", "NAME=\"Debian GNU/Linux\"\n"
                                     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"},
                  {cpu + "0/cache/index0/level", "1\n"},
                  {cpu + "0/cache/index0/size", "32K\n"},
                  {cpu + "0/cache/index1/level", "1\n"},
                  {cpu + "0/cache/index2/level", "2\n"},
                  {cpu + "0/cache/index2/size", "512K\n"},
                  {cpu + "0/cache/index3/level", "3\n"},
                  {cpu + "0/cache/index3/size", "32768K\n"}};
    const int package[] = {0, 0, 1, 1, 0};
    const int core[] = {0, 1, 0, 1, 1};
    for (int c = 0; c < 5; ++c) {
        tree.push_back({cpu + std::to_string(c) + "/topology/physical_package_id",
                        std::to_string(package[c]) + "\n"});
        tree.push_back(
            {cpu + std::to_string(c) + "/topology/core_id", std::to_string(core[c]) + "\n"});
    }
    lay(tree);
    heat2d::host_facts h = heat2d::read_host_facts(root_);
    EXPECT_EQ(h.cpu, "AMD EPYC 7B13");
    EXPECT_EQ(h.cpus_online, 6);
    EXPECT_EQ(h.cores_online, 5); // 4 cores with topology, 1 without
    EXPECT_EQ(h.l2_bytes_per_core, 512 * 1024);
    EXPECT_EQ(h.memory_bytes, std::int64_t{24413420} * 1024);
    EXPECT_EQ(h.os, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_TRUE(h.kernel.has_value() && !h.kernel->empty());

    // os-release where /etc has none; nothing else known.
    lay({{"usr/lib/os-release", "PRETTY_NAME='Plain OS 1'\n"}});
    h = heat2d::read_host_facts(root_);
    EXPECT_EQ(h.os, "Plain OS 1");
    EXPECT_EQ(h.cpu, std::nullopt);
    EXPECT_EQ(h.cpus_online, std::nullopt);
    EXPECT_EQ(h.cores_online, std::nullopt);
    EXPECT_EQ(h.l2_bytes_per_core, std::nullopt);
    EXPECT_EQ(h.memory_bytes, std::nullopt);
    EXPECT_EQ(heat2d::host_facts_json(h).text().rfind("{\"cpu\": null, \"cpus_online\": null, ", 0),
              0u);
}

} // namespace
