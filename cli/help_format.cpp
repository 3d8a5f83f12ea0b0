#include "cli/help_format.h"

namespace corvane::cli {

HelpFormatter::HelpFormatter() {
  label("Positionals", "Arguments");
  label("SUBCOMMAND", "VERB");
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_type_size() == 0) return {};  // a flag
  std::string text;
  // An argument's own name says what it is; an option's value is named by its type name.
  if (!option->get_positional() && !option->get_type_name().empty()) text += " " + option->get_type_name();
  if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
  return text;
}

const CLI::App* FindVerb(const CLI::App& app, const std::string& name) {
  for (const CLI::App* verb : app.get_subcommands({}))
    if (verb->get_name() == name) return verb;
  return nullptr;
}

std::string VerbList(const CLI::App& app) {
  std::string names;
  for (const CLI::App* verb : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + verb->get_name();
  return names;
}

std::string HelpText(const CLI::App& app, const CLI::App* verb) {
  // App::help would hand over to the verb being run, which may be "help" itself.
  const CLI::App& shown = verb != nullptr ? *verb : app;
  const std::string name = verb != nullptr ? app.get_name() + " " + verb->get_name() : app.get_name();
  return shown.get_formatter()->make_help(&shown, name, CLI::AppFormatMode::Normal);
}

}  // namespace corvane::cli
