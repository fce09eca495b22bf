// The cores and memory this process may use, as control groups limit them:
// quotas and limits read from fixture trees laid out as the kernel shows
// them (cgroup v1 and v2, "max", nested groups, a container's own view,
// mounts that look alike), and a real CPU quota where one can be set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/control_group.h"
#include "runtime/machine_resources.h"
#include "support/child_process.h"
#include "support/cpu_affinity.h"
#include "support/test_support.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes files (path under root, content) into a fresh tree; returns its root.
void writeTree(const std::string& root, const Files& files) {
    // An empty list creates nothing, which is how the rows without control groups get a root with
    // no proc folder. The temporary stream is closed at the end of its statement, so the content
    // is on file before a reader opens it.
    for (const auto& [path, content] : files) {
        const std::filesystem::path full = root + "/" + path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full) << content;
    }
}

// The mount root is / here, so a group's path follows the mount point unchanged: /app/job is found
// in /sys/fs/cgroup/app/job.
const std::string v2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n";
// A cpuset hierarchy first: "cpuset" is not "cpu".
const std::string v1Mounts =
      "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime shared:8 - cgroup cgroup rw,cpuset\n"
      "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:10 - cgroup cgroup rw,memory\n";
// The cpu and memory controllers both name /docker/abc, which the rows below find under the
// cpu,cpuacct and memory mounts of v1Mounts.
const std::string v1Membership = "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n3:cpuset:/docker/abc\n0::/\n";

// Each row builds its own tree and passes that folder as the root, so the result comes from the
// fixture and not from the machine's own groups. The expected count is the smallest quota divided
// by period from the group up to its mount, rounded up to whole cores.
TEST(MachineResourcesTest, CpuQuotaOfFixtureTrees) {
    struct Case {
        const char* name;
        Files files;
        unsigned cores;  // 0: no quota
    };
    const std::string g = "sys/fs/cgroup/";
    const Files v2Job = {{"proc/self/cgroup", "0::/user.slice/app/job\n"}, {"proc/self/mountinfo", v2Mount}};
    const Files v1 = {{"proc/self/cgroup", v1Membership}, {"proc/self/mountinfo", v1Mounts}};
    // The base list is taken by value and stays as it was for the other rows. Additions go at the
    // end, so a row can replace a base file, as the row with both hierarchies does with mountinfo.
    auto with = [](Files files, const Files& more) {
        files.insert(files.end(), more.begin(), more.end());
        return files;
    };
    // These folders run from the group itself up to its outermost ancestor, so a row can set a
    // quota at any level.
    const std::string job = g + "user.slice/app/job/", app = g + "user.slice/app/", slice = g + "user.slice/";
    const std::string v1Leaf = g + "cpu,cpuacct/docker/abc/", v1Parent = g + "cpu,cpuacct/docker/";
    // Rounding up turns 250000 / 100000 into 3 and 50000 / 100000 into 1, never 0, which means no
    // quota. A missing period counts as 100000, so 300000 alone gives 3. Text, an empty line, a
    // zero quota and -1 set no limit. In the container row the mount root /kubepods/pod7 is taken
    // off the group's path, leaving c1 with 4 cores; the file under the full path is a decoy that
    // would give 1.
    const Case cases[] = {
          {"v2 max", with(v2Job, {{job + "cpu.max", "max 100000\n"}}), 0},
          {"v2 two cores", with(v2Job, {{job + "cpu.max", "200000 100000\n"}}), 2},
          {"v2 one and a half, rounded up", with(v2Job, {{job + "cpu.max", "150000 100000\n"}}), 2},
          {"v2 half a core", with(v2Job, {{job + "cpu.max", "50000 100000\n"}}), 1},
          {"v2 short period", with(v2Job, {{job + "cpu.max", "100000 25000\n"}}), 4},
          {"v2 quota without a period", with(v2Job, {{job + "cpu.max", "300000\n"}}), 3},
          {"v2 nested, tightest above",
           with(v2Job, {{job + "cpu.max", "max 100000\n"}, {app + "cpu.max", "300000 100000\n"},
                        {slice + "cpu.max", "800000 100000\n"}}),
           3},
          {"v2 nested, tightest at the top",
           with(v2Job, {{job + "cpu.max", "600000 100000\n"}, {slice + "cpu.max", "200000 100000\n"}}), 2},
          {"v2 nested, tightest in the group itself",
           with(v2Job, {{job + "cpu.max", "100000 50000\n"}, {app + "cpu.max", "600000 100000\n"}}), 2},
          {"v2 no cpu.max anywhere", v2Job, 0},
          {"v2 unreadable values",
           with(v2Job, {{job + "cpu.max", "lots 100000\n"}, {app + "cpu.max", "\n"}, {slice + "cpu.max", "0 100000\n"}}),
           0},
          {"v2 a container's own view (mount root stripped)",
           {{"proc/self/cgroup", "0::/kubepods/pod7/c1\n"},
            {"proc/self/mountinfo", "30 23 0:26 /kubepods/pod7 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
            {g + "c1/cpu.max", "400000 100000\n"},
            {g + "kubepods/pod7/c1/cpu.max", "100000 100000\n"}},
           4},
          {"v1 comounted cpu,cpuacct", with(v1, {{v1Leaf + "cpu.cfs_quota_us", "250000\n"}, {v1Leaf + "cpu.cfs_period_us", "100000\n"}}), 3},
          {"v1 -1 in the group, a quota above",
           with(v1, {{v1Leaf + "cpu.cfs_quota_us", "-1\n"}, {v1Leaf + "cpu.cfs_period_us", "100000\n"},
                     {v1Parent + "cpu.cfs_quota_us", "200000\n"}, {v1Parent + "cpu.cfs_period_us", "100000\n"}}),
           2},
          {"v1 -1 everywhere",
           with(v1, {{v1Leaf + "cpu.cfs_quota_us", "-1\n"}, {v1Leaf + "cpu.cfs_period_us", "100000\n"},
                     {g + "cpu,cpuacct/cpu.cfs_quota_us", "-1\n"}, {g + "cpu,cpuacct/cpu.cfs_period_us", "100000\n"}}),
           0},
          {"v1 hierarchy preferred to v2",
           with(v1, {{v1Leaf + "cpu.cfs_quota_us", "500000\n"}, {v1Leaf + "cpu.cfs_period_us", "100000\n"},
                     {"proc/self/mountinfo", v1Mounts + v2Mount}, {g + "cpu.max", "100000 100000\n"}}),
           5},
          {"v1 named but not mounted: v2",
           {{"proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n0::/job\n"},
            {"proc/self/mountinfo", v2Mount},
            {g + "job/cpu.max", "300000 100000\n"}},
           3},
          {"no control groups", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir root;
        // A later entry for the same path replaces the earlier one.
        writeTree(root.path(), c.files);
        EXPECT_EQ(controlGroupCoreLimit(root.path()), c.cores);
    }
}

// Room is the limit less the usage, with file cache that can be given back added again, and the
// smallest value over the nested groups counts. UINT64_MAX stands for no limit at any level.
TEST(MachineResourcesTest, MemoryRoomOfFixtureTrees) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        const char* name;
        Files files;
        std::uint64_t room;
    };
    const std::string g = "sys/fs/cgroup/";
    const Files v2Job = {{"proc/self/cgroup", "0::/app/job\n"}, {"proc/self/mountinfo", v2Mount}};
    const Files v1 = {{"proc/self/cgroup", v1Membership}, {"proc/self/mountinfo", v1Mounts}};
    auto with = [](Files files, const Files& more) {
        files.insert(files.end(), more.begin(), more.end());
        return files;
    };
    auto bytes = [](std::uint64_t n) { return std::to_string(n) + "\n"; };
    const std::string leaf = g + "memory/docker/abc/", parent = g + "memory/docker/";
    // In the first row 1024 - 512 + 100 + 28 gives 640 MiB, inactive and active file cache both
    // counting as free. The v1 parent gives 2048 - 1536 + 512 = 1024 MiB, its cache taken from the
    // total_ line. Usage above the limit must give 0, since 64 - 65 in unsigned arithmetic would
    // wrap to a huge room. Rows without memory.stat have no cache to add: 300 - 100 leaves 200
    // MiB, tighter than the parent's 1948.
    const Case cases[] = {
          {"v2 max in the group, a limit above less its clean cache",
           with(v2Job, {{g + "app/job/memory.max", "max\n"}, {g + "app/job/memory.current", bytes(100 * MiB)},
                        {g + "app/memory.max", bytes(1024 * MiB)}, {g + "app/memory.current", bytes(512 * MiB)},
                        {g + "app/memory.stat", "anon 1\ninactive_file " + std::to_string(100 * MiB) +
                                                      "\nactive_file " + std::to_string(28 * MiB) + "\n"}}),
           640 * MiB},
          {"v2 over its limit", with(v2Job, {{g + "app/job/memory.max", bytes(64 * MiB)}, {g + "app/job/memory.current", bytes(65 * MiB)}}), 0},
          {"v2 no limit", with(v2Job, {{g + "app/job/memory.max", "max\n"}, {g + "app/job/memory.current", bytes(MiB)}}), UINT64_MAX},
          {"v1 no limit in the group (2^63 - 4096), a limit above",
           with(v1, {{leaf + "memory.limit_in_bytes", "9223372036854771712\n"}, {leaf + "memory.usage_in_bytes", bytes(MiB)},
                     {parent + "memory.limit_in_bytes", bytes(2048 * MiB)},
                     {parent + "memory.usage_in_bytes", bytes(1536 * MiB)},
                     {parent + "memory.stat", "cache 9\ntotal_inactive_file " + std::to_string(512 * MiB) + "\n"}}),
           1024 * MiB},
          {"v1 tighter in the group",
           with(v1, {{leaf + "memory.limit_in_bytes", bytes(300 * MiB)}, {leaf + "memory.usage_in_bytes", bytes(100 * MiB)},
                     {parent + "memory.limit_in_bytes", bytes(2048 * MiB)}, {parent + "memory.usage_in_bytes", bytes(100 * MiB)}}),
           200 * MiB},
          {"no control groups", {}, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir root;
        writeTree(root.path(), c.files);
        EXPECT_EQ(controlGroupMemoryRoom(root.path()), c.room);
    }
}

// A group of its own with a quota of 1.5 cores and one of 0.5 cores (root
// and a writable cgroup file system only): the limit is rounded up, and the
// default count of a call follows it where it is below the affinity mask
// (two cores are enough for that).
TEST(MachineResourcesTest, RealCpuQuotaIsHonoured) {
    // With a single core in the mask the usable count could not reach the 2 expected for the quota
    // of 1.5 cores.
    if (testing_support::affinityCoreCount() < 2) GTEST_SKIP() << "needs 2 cores or more in the affinity mask";
    ControlGroup own;
    // The root check comes first, and own is filled by the search only when that check passes; the
    // code below relies on its folders and version.
    if (geteuid() != 0 || !findControlGroup("", "cpu", own)) GTEST_SKIP() << "needs root and a cpu control group";
    struct Case {
        std::uint64_t quota;  // microseconds of CPU time per 100,000
        const char* report;   // the group's core limit, then the usable cores
    };
    // A quota of 150000 in 100000 is 1.5 cores and must report 2, and 50000 is half a core and
    // must report 1. A skip inside the loop ends the whole test, not just this round.
    for (const Case& c : {Case{150000, "2 2"}, Case{50000, "1 1"}}) {
        SCOPED_TRACE(c.quota);
        // The process id keeps the names of test runs going on at the same time apart.
        const std::string group = own.folders.front() + "/recread-test-" + std::to_string(getpid());
        if (mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "cannot make a control group under " << own.folders.front();
        bool limited = false;
        if (own.v2) {
            // The kernel judges the value when it is written, so the flush must come before the
            // stream is tested. Without it the text would still sit in the buffer and a refusal
            // would go unnoticed.
            limited = static_cast<bool>(std::ofstream(group + "/cpu.max") << c.quota << " 100000" << std::flush);
        } else {
            // In v1 the two numbers have files of their own. The period goes first, and the quota
            // is written only if that succeeded.
            limited = static_cast<bool>(std::ofstream(group + "/cpu.cfs_period_us") << "100000" << std::flush) &&
                      static_cast<bool>(std::ofstream(group + "/cpu.cfs_quota_us") << c.quota << std::flush);
        }
        testing_support::ChildResult child;
        if (limited) {
            // Only the child enters the group, so the quota does not slow the test process, and
            // the group is empty again once the child has ended.
            child = testing_support::runInChild([&] {
                // The call to getpid is made inside the child and so names the child. Joining has
                // to come before the two counts, which would otherwise describe the parent's
                // group.
                if (!(std::ofstream(group + "/cgroup.procs") << getpid() << std::flush)) return std::string("cannot join");
                return std::to_string(controlGroupCoreLimit("")) + " " + std::to_string(usableCores());
            });
        }
        // The group is removed before any skip or assertion below, because those leave the
        // function and would leave the folder behind. A group that still holds a process cannot be
        // removed.
        rmdir(group.c_str());
        if (!limited) GTEST_SKIP() << "cannot set a CPU quota in " << group;
        // A refused join is a limit of the machine and not a wrong count, so it skips before the
        // report is compared.
        if (child.report == "cannot join") GTEST_SKIP() << "cannot join " << group;
        ASSERT_TRUE(child.completed) << child.how;
        // The second number may not exceed the first: usable cores follow the quota even where the
        // affinity mask allows more.
        EXPECT_EQ(child.report, c.report);
    }
}

}  // namespace
