#include "cli/failure.h"

#include <iostream>
#include <string>
#include <vector>

#include "cli/help_format.h"
#include "cli/json_output.h"
#include "cli/verb.h"
#include "cramfs_pack/pack_error.h"
#include "platform/escape.h"
#include "platform/folder_handle.h"
#include "platform/io_error.h"
#include "platform/path_text.h"
#include "sbf/sbf_error.h"
#include "vdecsmg/cramfs_error.h"

namespace corvane::cli {
namespace {

using platform::QuotedForMessage;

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

// "-x" or "--name": what the parser takes for an option ("-" alone is a name).
bool IsOptionWord(const std::string& word) { return word.size() > 1 && word.front() == '-'; }

// Inputs the operations refuse as they are: a table that cannot be saved, an image
// without a file system, a folder the format cannot hold.
bool IsRefusal(const std::exception& error) {
  return dynamic_cast<const sbf::SbfError*>(&error) != nullptr ||
         dynamic_cast<const vdecsmg::CramfsError*>(&error) != nullptr ||
         dynamic_cast<const cramfs_pack::PackError*>(&error) != nullptr;
}

// What went wrong with a verb's command line, in words of our own rather than the option
// parser's ("1 required TEXT missing", "At Most 1 required but received 2").
std::string VerbUsageText(const CLI::App& verb, const CLI::ParseError& error, const std::vector<std::string>& extra) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extra.empty())
    return (IsOptionWord(extra.front()) ? "unknown option " : "unexpected argument ") + QuotedForMessage(extra.front());
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    for (const CLI::Option* option : verb.get_options())
      if (option->get_required() && option->count() == 0) return option->get_name() + " is missing";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string text = error.what();
    const CLI::Option* option = verb.get_option_no_throw(text.substr(0, text.find_first_of(": ")));
    if (option != nullptr) {
      const std::string name = option->get_name();
      if (option->count() > 1) return name + " is given " + std::to_string(option->count()) + " times; give it once";
      if (option->get_expected_max() == 0) return name + " takes no value";
      return name + " needs a value: " + name + " " + option->get_type_name();
    }
  }
  // "Could not convert: --json = abc": a value given to a flag, or one that is no value of
  // the option's kind.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    const std::string text = error.what();
    const std::size_t from = text.find(": "), eq = text.find(" = ");
    if (from != std::string::npos && eq != std::string::npos && eq > from) {
      const std::string name = text.substr(from + 2, eq - from - 2);
      const CLI::Option* option = verb.get_option_no_throw(name);
      // A program's option given after the verb.
      if (option == nullptr && verb.get_parent() != nullptr) option = verb.get_parent()->get_option_no_throw(name);
      if (option != nullptr && option->get_expected_max() == 0)
        return option->get_name() + " takes no value: give " + option->get_name() + " alone";
      return name + ": " + QuotedForMessage(text.substr(eq + 3)) + " is no value it takes";
    }
  }
  return OneLine(error.what());
}

}  // namespace

Failure UsageFailure(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> verbs = app.get_subcommands();
  const std::vector<std::string> extra = app.remaining(true);
  std::string text;
  std::string help = "corvane-cli --help";
  if (verbs.empty()) {
    if (extra.empty())
      text = "no verb given; the verbs are " + VerbList(app);
    else if (IsOptionWord(extra.front()))
      text = "unknown option " + QuotedForMessage(extra.front());
    else
      text = "unknown verb " + QuotedForMessage(extra.front()) + "; the verbs are " + VerbList(app);
  } else {
    const CLI::App& verb = *verbs.front();
    help = "corvane-cli " + verb.get_name() + " --help";
    text = verb.get_name() + ": " + VerbUsageText(verb, error, extra);
  }
  return {"usage", text + " (see " + help + ")", std::nullopt, kUsageExit};
}

std::optional<Failure> OptionBeforeVerb(const CLI::App& app, int argc, const char* const* argv) {
  std::vector<std::string> early;  // options before the verb that are not the program's own
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (IsOptionWord(arg)) {
      const std::string name = arg.substr(0, arg.rfind("--", 0) == 0 ? arg.find('=') : 2);
      if (app.get_option_no_throw(name) == nullptr) early.push_back(name);
      continue;
    }
    const CLI::App* verb = FindVerb(app, arg);
    if (verb == nullptr) continue;  // the value of an early option, or no verb at all: the parse tells
    for (const std::string& name : early) {
      if (verb->get_option_no_throw(name) == nullptr) continue;
      const std::string& v = verb->get_name();
      return Failure{"usage",
                     QuotedForMessage(name) + " is an option of the verb " + v +
                         ": give it after the verb, as in corvane-cli " + v + " " + name + " ... (see corvane-cli " +
                         v + " --help)",
                     std::nullopt, kUsageExit};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void RethrowConcerning(const std::string& file) {
  try {
    throw;
  } catch (const std::exception& error) {
    if (IsRefusal(error)) throw AboutFile(std::current_exception(), file);
    throw;
  }
}

Failure FailureOf(const std::exception& error) {
  if (const auto* about = dynamic_cast<const AboutFile*>(&error)) {
    try {
      std::rethrow_exception(about->Error());
    } catch (const std::exception& inner) {
      Failure failure = FailureOf(inner);
      if (!failure.path) failure.path = about->File();
      return failure;
    }
  }
  if (const auto* io = dynamic_cast<const platform::IoError*>(&error)) {
    std::optional<std::string> path;
    if (!io->path().empty()) path = platform::Utf8Of(io->path());
    return {IoCodeName(io->code()), io->Describe(), path};
  }
  if (const auto* busy = dynamic_cast<const platform::FolderBusy*>(&error))
    return {"folder-busy", busy->what(), platform::Utf8Of(busy->folder())};
  if (IsRefusal(error)) return {"refused", OneLine(error.what()), std::nullopt};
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

int PrintFailure(const Failure& failure, bool json) {
  // What the verb printed comes first, should stdout and stderr be one stream.
  std::cout.flush();
  PrintMessage(failure.message);
  if (json) PrintJson(std::cout, ErrorJson(failure));
  return failure.exitCode;
}

}  // namespace corvane::cli
