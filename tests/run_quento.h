// Runs the built quento as a mail client would: in a given directory, with
// a given command line, capturing what it prints and its exit code.
#ifndef QUENTO_TESTS_RUN_QUENTO_H_
#define QUENTO_TESTS_RUN_QUENTO_H_

#include <sys/types.h>

#include <string>
#include <vector>

struct RunResult {
  int code;            // exit code; -1 when it did not exit normally
  std::string output;  // standard output, byte for byte
  std::string error;   // standard error
};

struct RunOptions {
  std::vector<std::string> prefix;  // a command that runs quento (env ...)
  std::string program = QUENTO_BINARY;
  // Standard output goes to this file instead of being captured; "-"
  // closes it, and "|" makes it a pipe whose reader has gone.
  std::string stdout_file;
  // Run as this user (and its group) when the tests run as root; -1: as is.
  long user = -1;
};

// Options that run quento-sig.
inline RunOptions QuentoSig() {
  RunOptions options;
  options.program = QUENTO_SIG_BINARY;
  return options;
}

// The options that run their program as user, from a copy in dir, which
// that user can reach where the build directory may be one that only the
// test's user enters (a checkout in /root, mode 0700).
RunOptions AsAnotherUser(RunOptions options, long user, const std::string &dir);

// Runs quento (or the program of options) with args in directory cwd.  The command in the
// environment variable QUENTO_TEST_WRAPPER (blank-separated), if set, runs it, as under valgrind;
// the wrapper's exit code kWrapperFoundErrors fails the test.
RunResult RunQuento(const std::string &cwd, const std::vector<std::string> &args,
                    const RunOptions &options = RunOptions());

// A run started in the background, its output thrown away, and waited for
// later; the test may signal it meanwhile.
struct StartedRun {
  pid_t pid;
  std::vector<std::string> args;
};
StartedRun StartQuento(const std::string &cwd, const std::vector<std::string> &args);
// The same with options (standard output to their file, else thrown away),
// and standard error kept in error_file.
StartedRun StartQuento(const std::string &cwd, const std::vector<std::string> &args,
                       const RunOptions &options, const std::string &error_file);
// The exit code, as RunQuento gives it.
int WaitQuento(const StartedRun &run);

// Whether QUENTO_TEST_WRAPPER runs quento, as valgrind does.
bool WrapperInUse();

enum { kWrapperFoundErrors = 99 };  // as valgrind --error-exitcode=99

// Options that run quento with the fault shim of fault_shim.cpp preloaded,
// under the settings given ("QUENTO_FAULT_SETXATTR=28", ...).
RunOptions WithFaultShim(const std::vector<std::string> &settings);

// Whether each of the programs is found on PATH.  Looked up without a
// shell, so that a fork that fails under load is not taken for a missing
// program (and a test skipped).
bool OnPath(const std::vector<std::string> &programs);

// The output of a shell command, or "<failed>" when it exits non-zero.
std::string Shell(const std::string &command);

#endif  // QUENTO_TESTS_RUN_QUENTO_H_
