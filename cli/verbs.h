#pragma once
// The verbs of corvane-cli: one function per verb that makes it, defined in the verb's file.

#include <memory>
#include <vector>

#include "cli/verb.h"

namespace corvane::cli {

std::unique_ptr<Verb> BuildVerb();
std::unique_ptr<Verb> DiffVerb();
std::unique_ptr<Verb> ExtractVerb();
std::unique_ptr<Verb> HelpVerb();
std::unique_ptr<Verb> InfoVerb();
std::unique_ptr<Verb> LsVerb();
std::unique_ptr<Verb> PackVerb();
std::unique_ptr<Verb> RepackVerb();
std::unique_ptr<Verb> SplitVerb();

// Every verb, in the order --help lists them.
std::vector<std::unique_ptr<Verb>> AllVerbs();

}  // namespace corvane::cli
