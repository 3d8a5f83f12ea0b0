// corvane-cli repack SBF OUT.sbf [--add IMAGE | --remove N | --replace N=IMAGE]...
// Split, apply the edits in the order given, assemble.

#include <charconv>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/verb.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/split.h"

namespace corvane::cli {
namespace {

enum class EditKind { Add, Remove, Replace };

struct Edit {
  EditKind kind;
  std::string text;  // as given on the command line
};

struct RepackArgs {
  std::string in;
  std::string out;
  std::vector<Edit> edits;
};

std::ptrdiff_t RowIndex(const std::string& text, const sbf::CodeGroupTable& table, const std::string& option) {
  std::ptrdiff_t index = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (ec != std::errc() || end != text.data() + text.size() || !table.ValidIndex(index))
    throw UsageError(option + ": \"" + text + "\" is not a row of the table (it has " +
                     std::to_string(table.EntryCount()) + " rows, numbered from 0)");
  return index;
}

void Apply(const Edit& edit, sbf::CodeGroupTable& table) {
  switch (edit.kind) {
    case EditKind::Add: sbf::AddCodeGroup(table, edit.text, sbf::ChecksumTiming::AtAssembly); break;
    case EditKind::Remove: sbf::RemoveCodeGroup(table, RowIndex(edit.text, table, "--remove")); break;
    case EditKind::Replace: {
      auto eq = edit.text.find('=');
      if (eq == std::string::npos || eq + 1 == edit.text.size())
        throw UsageError("--replace: expected N=IMAGE, got \"" + edit.text + "\"");
      std::ptrdiff_t index = RowIndex(edit.text.substr(0, eq), table, "--replace");
      sbf::ReplaceCodeGroup(table, index, edit.text.substr(eq + 1));
      break;
    }
  }
}

void Setup(CLI::App& app, const GlobalOptions& options) {
  auto* cmd = app.add_subcommand("repack", "Split an SBF file, edit its table and write a new SBF file");
  auto args = std::make_shared<RepackArgs>();
  cmd->add_option("SBF", args->in, "The SBF file to open")->required();
  cmd->add_option("OUT", args->out, "The SBF file to write")->required();
  // The edits keep their command-line order across the three options.
  auto record = [args](EditKind kind) {
    return [args, kind](const std::vector<std::string>& values) {
      for (const auto& v : values) args->edits.push_back({kind, v});
    };
  };
  cmd->add_option_function<std::vector<std::string>>("--add", record(EditKind::Add), "Add an image file")
      ->trigger_on_parse()
      ->type_name("IMAGE");
  cmd->add_option_function<std::vector<std::string>>("--remove", record(EditKind::Remove),
                                                     "Remove row N (0-based, of the table at that moment)")
      ->trigger_on_parse()
      ->type_name("N");
  cmd->add_option_function<std::vector<std::string>>("--replace", record(EditKind::Replace),
                                                     "Point row N at another image file")
      ->trigger_on_parse()
      ->type_name("N=IMAGE");
  cmd->callback([args, &options] {
    sbf::CodeGroupTable table;
    {
      ProgressBar bar("split", options.quiet);
      sbf::SplitSBF(table, args->in, bar.Callback());
    }
    for (const Edit& edit : args->edits) Apply(edit, table);
    ProgressBar bar("build", options.quiet);
    sbf::AssembleSBF(table, args->out, bar.Callback());
  });
}

const VerbRegistrar registrar(Setup);

}  // namespace
}  // namespace corvane::cli
