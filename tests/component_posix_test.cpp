// The component on POSIX systems: what only they show.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ostrel/ostrel.hpp"
#include "support/run_helpers.hpp"

using namespace Ostrel;
using namespace OstrelTest;

// On Linux a thread's priority is its nice value: the worker runs at the
// Priority setting, not lowered by Start.
TEST(Run, WorkerRunsAtThePrioritySettingPosix) {
    auto niceValues = [] {
        std::vector<long> values;
        DIR* tasks = opendir("/proc/self/task");
        while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            std::string field;
            for (int i = 0; i < 17 && fields >> field; ++i) {
            }
            values.push_back(std::stol(field));
        }
        if (tasks) closedir(tasks);
        return values;
    };
    TQuaybridge c(nullptr);
    TEventLog log;
    log.Attach(c);
    c.SetPriority(tpIdle);
    c.SetCommand(ChildCommand({"print", "ready\\n", "sleep", "60000"}));
    std::vector<long> duringRun;
    c.SetOnLine([&](TObject*, const std::string&) {
        duringRun = niceValues();
        c.Stop();
    });
    c.Start();
    ASSERT_TRUE(log.WaitDone());
    EXPECT_NE(std::find(duringRun.begin(), duringRun.end(), 19), duringRun.end());
}
