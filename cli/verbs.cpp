/*
 * Makes one new object per verb by calling the functions of a fixed table in turn.
 */
#include "cli/verbs.h"

namespace corvane::cli {

std::vector<std::unique_ptr<Verb>> AllVerbs() {
  using MakeVerb = std::unique_ptr<Verb> (*)();
  // A verb declared in verbs.h but not listed here is not returned.
  static constexpr MakeVerb kVerbs[] = {
      BuildVerb, DiffVerb, ExtractVerb, HelpVerb, InfoVerb, LsVerb, PackVerb, RepackVerb, SplitVerb,
  };
  std::vector<std::unique_ptr<Verb>> verbs;
  for (MakeVerb make : kVerbs) verbs.push_back(make());
  return verbs;
}

}  // namespace corvane::cli
