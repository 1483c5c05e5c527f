// Where a process's control groups lie.
#include "common/cgroup.hpp"

#include <fstream>
#include <sstream>

namespace heat2d {

namespace fs = std::filesystem;

// Reads the file from the top and returns at the first line that matches; a file that cannot be
// opened gives no lines and so no group.
std::optional<cgroup_group> cgroup_of(const fs::path& root, const std::string& controller) {
    // Lines of "ID:CONTROLLERS:PATH"; v2's is "0::PATH".
    std::ifstream in(root / "proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // Only the first two colons split a line, so a path with colons of its own stays whole.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::istringstream names(controllers);
        std::string name;
        bool wanted = false;
        while (std::getline(names, name, ',')) {
            // Whole names are compared, so "cpu" does not match "cpuset" or "cpuacct".
            wanted = wanted || (!controller.empty() && name == controller);
        }
        if (controller.empty() ? line.rfind("0::", 0) == 0 : wanted) {
            return cgroup_group{controllers, line.substr(second + 1)};
        }
    }
    return std::nullopt;
}

std::vector<fs::path> cgroup_chain(const fs::path& mount, const std::string& path) {
    std::vector<fs::path> groups = {mount};
    // The leading slash must go, since appending an absolute path would replace the mount:
    // "/slurm/job_7" gives mount, mount/slurm and mount/slurm/job_7, and "/" gives the mount
    // alone.
    for (const fs::path& part : fs::path(path).relative_path()) {
        if (!part.empty()) {
            groups.push_back(groups.back() / part);
        }
    }
    return groups;
}

} // namespace heat2d
