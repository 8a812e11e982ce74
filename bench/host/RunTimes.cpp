// Runs commands over and over, taking turns, and prints each one's wall time and CPU time (user
// and system, its own and its children's) as min / median / max in milliseconds.
//   run_times ROUNDS @NAME COMMAND [ARGUMENTS...] [@NAME COMMAND [ARGUMENTS...]]...
// Each command runs ROUNDS times with no shell between, its output on /dev/null, so that a
// start of a few milliseconds is measured as the program's own. A command that fails ends the
// benchmark with its status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::vector<char*> argv;
  std::vector<double> wallMs, cpuMs;
};

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// The status of one run, with its wall and CPU time added to the command's figures.
int RunOnce(Command& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 127;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(command.argv[0], command.argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  command.wallMs.push_back(wall.count());
  command.cpuMs.push_back(Ms(usage.ru_utime) + Ms(usage.ru_stime));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Print(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double median = values.size() % 2 == 1
                            ? values[values.size() / 2]
                            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  std::printf("  %-5s %9.2f %9.2f %9.2f", what, values.front(), median, values.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '@') {
      commands.push_back({argv[i] + 1, {}, {}, {}});
    } else if (!commands.empty()) {
      commands.back().argv.push_back(argv[i]);
    }
  }
  const bool usable = rounds > 0 && !commands.empty() &&
                      std::all_of(commands.begin(), commands.end(),
                                  [](const Command& c) { return !c.argv.empty(); });
  if (!usable) {
    std::fprintf(stderr, "usage: run_times ROUNDS @NAME COMMAND [ARGUMENTS...]...\n");
    return 2;
  }
  for (auto& command : commands) command.argv.push_back(nullptr);

  for (int round = 0; round < rounds; ++round) {
    for (auto& command : commands) {
      if (const int status = RunOnce(command); status != 0) {
        std::fprintf(stderr, "run_times: %s ended with status %d\n", command.name.c_str(), status);
        return status;
      }
    }
  }
  std::printf("%d runs each, taking turns; milliseconds, min / median / max\n", rounds);
  for (const auto& command : commands) {
    std::printf("%s\n", command.name.c_str());
    Print("wall", command.wallMs);
    Print("cpu", command.cpuMs);
    std::printf("\n");
  }
  return 0;
}
