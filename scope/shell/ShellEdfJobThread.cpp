// The EDF job thread as the composition module's dialogs reach it, and the runner of its jobs.
#include "compose/EdfJobs.h"
#include "shell/EdfJob.h"
#include "shell/ShellHosts.h"

namespace {

class ShellEdfJobThread final : public EdfJobThreadHost {
public:
    void Post(std::int32_t command, void* job) override { PostEdfJob(command, job); }
    EdfRunFlag& RunFlag() override { return EdfCancelFlag; }
};

class ShellEdfJobRunner final : public EdfJobRunner {
public:
    void Run(std::int32_t command, void* job) override { EdfRunJob(command, job); }
};

} // namespace

void InstallEdfJobThread()
{
    static ShellEdfJobThread thread;
    static ShellEdfJobRunner runner;
    TheEdfJobThread.Set(&thread);
    TheEdfJobRunner.Set(&runner);
}
