#pragma once
// Each verb of corvane-cli lives in a file of its own and registers itself here.

#include <CLI/CLI.hpp>

#include <vector>

namespace corvane::cli {

// Options that every verb sees.
struct GlobalOptions {
  bool quiet = false;
};

using VerbSetup = void (*)(CLI::App& app, const GlobalOptions& options);

std::vector<VerbSetup>& Verbs();

struct VerbRegistrar {
  explicit VerbRegistrar(VerbSetup setup) { Verbs().push_back(setup); }
};

// Exit code for a command line that does not parse or names things that do not exist.
inline constexpr int kUsageExit = 2;

// Thrown by a verb for a usage error found after parsing (an index outside the table, ...).
struct UsageError : CLI::ValidationError {
  using CLI::ValidationError::ValidationError;
};

}  // namespace corvane::cli
