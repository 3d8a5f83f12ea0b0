#include "cli/failure.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/json_output.h"
#include "cli/verb.h"
#include "cramfs_pack/pack_error.h"
#include "platform/escape.h"
#include "platform/io_error.h"
#include "platform/output_folder.h"
#include "sbf/sbf_error.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::cli {
namespace {

using platform::QuotedForMessage;

std::string VerbNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* verb : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + verb->get_name();
  return names;
}

// CLI11's own texts may hold the user's words and, rarely, a line break.
std::string OneLine(const std::string& text) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  return platform::EscapeForMessage(line);
}

std::string IoCodeName(int code) {
  switch (code) {
    case platform::kFileNotFound: return "file-not-found";
    case platform::kInvalidFilename: return "invalid-filename";
    case platform::kTooManyOpenFiles: return "too-many-open-files";
    case platform::kFileAccessDenied: return "file-access-denied";
    case platform::kReadBeyondEof: return "read-beyond-eof";
    case platform::kDiskFull: return "disk-full";
    case platform::kInvalidNumericInput: return "invalid-numeric-input";
    default: return "io-error";
  }
}

}  // namespace

Failure UsageFailure(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> verbs = app.get_subcommands();
  const std::vector<std::string> extra = app.remaining(true);
  const bool option = !extra.empty() && extra.front().size() > 1 && extra.front().front() == '-';
  std::string text;
  std::string help = "corvane-cli --help";
  if (verbs.empty()) {
    if (extra.empty())
      text = "no verb given; the verbs are " + VerbNames(app);
    else if (option)
      text = "unknown option " + QuotedForMessage(extra.front());
    else
      text = "unknown verb " + QuotedForMessage(extra.front()) + "; the verbs are " + VerbNames(app);
  } else {
    const std::string& verb = verbs.front()->get_name();
    help = "corvane-cli " + verb + " --help";
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extra.empty())
      text = verb + ": " + (option ? "unknown option " : "unexpected argument ") + QuotedForMessage(extra.front());
    else
      text = verb + ": " + OneLine(error.what());
  }
  return {"usage", text + " (see " + help + ")", std::nullopt, kUsageExit};
}

Failure FailureOf(const std::exception& error) {
  if (const auto* io = dynamic_cast<const platform::IoError*>(&error)) {
    std::optional<std::string> path;
    if (!io->path().empty()) path = io->path().string();
    return {IoCodeName(io->code()), io->Describe(), path};
  }
  if (const auto* busy = dynamic_cast<const platform::FolderBusy*>(&error))
    return {"folder-busy", busy->what(), busy->folder().string()};
  // Inputs the operations refuse as they are: a table that cannot be saved, an image
  // without a file system, a folder the format cannot hold.
  if (dynamic_cast<const sbf::SbfError*>(&error) != nullptr ||
      dynamic_cast<const vdecsmg::CramfsError*>(&error) != nullptr ||
      dynamic_cast<const cramfs_pack::PackError*>(&error) != nullptr)
    return {"refused", OneLine(error.what()), std::nullopt};
  return {"failed", OneLine(error.what()), std::nullopt};
}

void PrintMessage(std::string_view line) { std::cerr << "corvane-cli: " << platform::EscapeForMessage(line) << '\n'; }

bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--json") return true;
  }
  return false;
}

int Report(const Failure& failure, bool json) {
  // What the verb printed comes first, should stdout and stderr be one stream.
  std::cout.flush();
  PrintMessage(failure.message);
  if (json) PrintJson(std::cout, ErrorJson(failure));
  return failure.exitCode;
}

}  // namespace corvane::cli
