// Where a process's control groups lie: its group in a hierarchy, from
// /proc/self/cgroup, and the directories from the hierarchy's top down to it,
// so that a reader can take the limit that holds, the smallest along them.
// Everything is read under `root` ("/" but in the tests).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace heat2d {

// A process's group in one hierarchy: its controllers as /proc/self/cgroup
// names them ("cpu,cpuacct"; empty for cgroup v2's unified hierarchy) and
// its path there ("/slurm/job_7").
struct cgroup_group {
    std::string controllers;
    std::string path;
};

// The group in the v1 hierarchy whose controllers include `controller`, or,
// for an empty `controller`, in the v2 one (the line "0::PATH"); none where
// /proc/self/cgroup has no such line.
std::optional<cgroup_group> cgroup_of(const std::filesystem::path& root,
                                      const std::string& controller);

// The directories of the group at `path` in the hierarchy mounted at
// `mount` and of every group above it, from `mount` itself down.
std::vector<std::filesystem::path> cgroup_chain(const std::filesystem::path& mount,
                                                const std::string& path);

} // namespace heat2d
