#pragma once
// How corvane-cli's help reads: arguments and options with the words the user types
// (IMAGE, --into DIR, IMAGE ...), without the option parser's type names and markers
// (TEXT, UINT, REQUIRED), and verbs called verbs. The manual page is made from it.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace corvane::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();
  std::string make_option_opts(const CLI::Option* option) const override;
};

// The group the verbs are listed under in the help.
inline constexpr const char* kVerbGroup = "Verbs";

// The verb of that name, or null.
const CLI::App* FindVerb(const CLI::App& app, const std::string& name);

// "build, diff, extract, ...": every verb, in the order the help lists them.
std::string VerbList(const CLI::App& app);

// The help of the program (verb null) or of one verb, as --help prints it.
std::string HelpText(const CLI::App& app, const CLI::App* verb);

}  // namespace corvane::cli
