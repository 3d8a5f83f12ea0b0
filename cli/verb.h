#pragma once
// What every verb of corvane-cli has: a file of its own with a class that adds the verb's
// subcommand and runs it. verbs.cpp lists them.

#include <CLI/CLI.hpp>

namespace corvane::cli {

// Options that every verb sees.
struct GlobalOptions {
  bool quiet = false;
};

class Verb {
 public:
  virtual ~Verb() = default;
  // Adds the verb's subcommand to app, its arguments and options bound to this object.
  virtual CLI::App* Add(CLI::App& app) = 0;
  // Does the verb's work, once the command line has been parsed into this object.
  virtual void Run(const GlobalOptions& options) = 0;
  // The exit code of a run that did not fail (diff: 1 when the files differ).
  virtual int Outcome() const noexcept { return 0; }
  // The exit code of a run that failed, at least: an error, or a failed write to stdout
  // (diff: 2, so that 1 says only that the files differ).
  virtual int TroubleExit() const noexcept { return 1; }
};

// Exit code for a command line that does not parse or names things that do not exist.
inline constexpr int kUsageExit = 2;

// Thrown by a verb for a usage error found after parsing (an index outside the table, ...).
struct UsageError : CLI::ValidationError {
  using CLI::ValidationError::ValidationError;
};

}  // namespace corvane::cli
