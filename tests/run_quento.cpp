#include "run_quento.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

const int kTimeoutSeconds = 60;  // a hang is a failure, not a stuck suite

// Every run sees a HOME and a state directory of this test process's own,
// unless its command sets others: nothing that a run makes (a follower's
// entry for --followers) reaches the home of the user who runs the tests.
struct TestHome {
  TestHome() {
    mkdir(dir.File("home").c_str(), 0700);
    setenv("HOME", dir.File("home").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  }
  TempDir dir;
};
const TestHome kTestHome;

// A null text gives no words, and a run of blanks gives no empty one; quotes have no special
// meaning.
std::vector<std::string> Split(const char *text) {
  std::vector<std::string> words;
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

bool Redirect(int fd, const std::string &path) {
  if (path == "-")
    return close(fd) == 0;
  if (path == "|") {  // a pipe whose reader has gone
    int ends[2];
    return pipe(ends) == 0 && close(ends[0]) == 0 && dup2(ends[1], fd) >= 0 && close(ends[1]) == 0;
  }
  // After "-" has closed descriptor 1, the error file may be opened as 1 itself; dup2 then copies
  // it to 2 and the close leaves 1 closed again.
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  return file >= 0 && dup2(file, fd) >= 0 && close(file) == 0;
}

// As a mail client starts it: with the signals that end a program as the
// system sets them, and none blocked, whatever the test runner does with
// them.
void ResetSignals() {
  // Ignored signals and the blocked mask outlive an exec, so what the runner has set would
  // otherwise reach the program.
  for (int signal : {SIGPIPE, SIGINT, SIGHUP, SIGTERM})
    ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool BecomeUser(long user) {
  if (user < 0)
    return true;
  // The group calls come before setuid, which takes away the right to make them.
  gid_t group = static_cast<gid_t>(user);
  return setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(static_cast<uid_t>(user)) == 0;
}

[[noreturn]] void ExecChild(const std::string &cwd, const std::vector<std::string> &command,
                            const std::string &output, const std::string &error, long user) {
  ResetSignals();
  // Redirecting first makes relative output paths count from the caller's directory, and opens the
  // files with the caller's rights, not those of the user switched to.
  if (!Redirect(1, output) || !Redirect(2, error) || chdir(cwd.c_str()) != 0 || !BecomeUser(user))
    _exit(126);
  std::vector<char *> argv;
  for (const std::string &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when execvp fails; _exit skips the exit handlers and stdio buffers copied from
  // the test runner.
  _exit(127);
}

int WaitWithTimeout(pid_t pid) {
  int status = 0;
  // 6000 ticks of 10 ms make the 60 seconds; a program ended by a signal gives -1, as a timeout
  // does.
  for (int tick = 0; tick < kTimeoutSeconds * 100; tick++) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

static std::vector<std::string> Command(const std::vector<std::string> &args,
                                        const RunOptions &options) {
  // The prefix stands before the wrapper, so that what env sets holds for the wrapper as well as
  // for the program.
  std::vector<std::string> command = options.prefix;
  std::vector<std::string> wrapper = Split(getenv("QUENTO_TEST_WRAPPER"));
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  command.push_back(options.program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

static pid_t Start(const std::string &cwd, const std::vector<std::string> &command,
                   const std::string &output, const std::string &error, long user = -1) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0)
    ExecChild(cwd, command, output, error, user);
  return pid;
}

static int Finish(pid_t pid, const std::vector<std::string> &args) {
  // A failed fork gives -1 too, and nothing is waited for.
  int code = pid < 0 ? -1 : WaitWithTimeout(pid);
  if (WrapperInUse() && code == kWrapperFoundErrors)
    ADD_FAILURE() << "the wrapper found errors in quento " << ::testing::PrintToString(args);
  return code;
}

RunOptions AsAnotherUser(RunOptions options, long user, const std::string &dir) {
  const std::string &program = options.program;
  std::string copy = dir + "/" + program.substr(program.rfind('/') + 1);
  WriteFile(copy, ReadFile(program));
  EXPECT_EQ(0, chmod(copy.c_str(), 0755)) << copy;
  options.program = copy;
  options.user = user;
  return options;
}

RunResult RunQuento(const std::string &cwd, const std::vector<std::string> &args,
                    const RunOptions &options) {
  TempDir scratch;
  std::string output = options.stdout_file.empty() ? scratch.File("stdout") : options.stdout_file;
  std::string error = scratch.File("stderr");
  RunResult result;
  result.code = Finish(Start(cwd, Command(args, options), output, error, options.user), args);
  // With a stdout_file, "-" and "|" included, output stays empty; the caller reads the file
  // itself.
  result.output = options.stdout_file.empty() ? ReadFile(output) : "";
  result.error = ReadFile(error);
  return result;
}

StartedRun StartQuento(const std::string &cwd, const std::vector<std::string> &args) {
  return StartQuento(cwd, args, RunOptions(), "/dev/null");
}

StartedRun StartQuento(const std::string &cwd, const std::vector<std::string> &args,
                       const RunOptions &options, const std::string &error_file) {
  std::string output = options.stdout_file.empty() ? "/dev/null" : options.stdout_file;
  return {Start(cwd, Command(args, options), output, error_file, options.user), args};
}

int WaitQuento(const StartedRun &run) {
  return Finish(run.pid, run.args);
}

bool WrapperInUse() {
  const char *wrapper = getenv("QUENTO_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

RunOptions WithFaultShim(const std::vector<std::string> &settings) {
  RunOptions options;
  // A sanitized quento accepts a library loaded ahead of its runtime only so.
  options.prefix = {"env", "LD_PRELOAD=" QUENTO_FAULT_SHIM,
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
  options.prefix.insert(options.prefix.end(), settings.begin(), settings.end());
  return options;
}

static bool OnPath(const std::string &program) {
  const char *search = getenv("PATH");
  std::istringstream path(search != nullptr ? search : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');)
    if (access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
  return false;
}

// An empty list gives true.
bool OnPath(const std::vector<std::string> &programs) {
  for (const std::string &program : programs)
    if (!OnPath(program))
      return false;
  return true;
}

std::string Shell(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return "<failed>";
  std::string output;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
    output.append(buf, n);
  // Output of a command that then fails is dropped, so a partial result is not taken for a whole
  // one.
  return pclose(pipe) == 0 ? output : "<failed>";
}
