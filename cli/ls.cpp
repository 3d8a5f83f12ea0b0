// corvane-cli ls IMAGE [--json], ls SBF ROW [--json]: the entries of a CRAMFS image, or of
// the one a row of an SBF file holds, read where it lies, one line each, without writing
// anything. Checks the superblock's CRC when it has one; a mismatch or any other problem
// of the image is printed and makes the exit code 1.

#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/sbf_row.h"
#include "cli/verbs.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "vdecsmg/cramfs_error.h"
#include "vdecsmg/cramfs_listing.h"

namespace corvane::cli {
namespace {

using vdecsmg::ListedEntry;

bool IsDevice(unsigned type) { return type == vdecsmg::kTypeCharDevice || type == vdecsmg::kTypeBlockDevice; }

// As ls -l shows it: the type letter, then rwx three times with s, S, t and T.
std::string ModeText(std::uint32_t mode) {
  static constexpr char kTypeLetters[] = "?pc?d?b?-?l?s???";
  std::string text(10, '-');
  text[0] = kTypeLetters[(mode >> 12) & 0xF];
  static constexpr char kRwx[] = "rwx";
  for (int bit = 0; bit < 9; ++bit)
    if (mode & (0400u >> bit)) text[static_cast<std::size_t>(1 + bit)] = kRwx[bit % 3];
  auto special = [&](std::size_t at, std::uint32_t flag, char set, char setNoExec) {
    if (mode & flag) text[at] = text[at] == 'x' ? set : setNoExec;
  };
  special(3, 04000, 's', 'S');
  special(6, 02000, 's', 'S');
  special(9, 01000, 't', 'T');
  return text;
}

// One line reads back to one entry: bytes a terminal acts on, bytes that are not UTF-8
// and "\" are written \xNN; in a link's path ">" is too, so that the first " -> " of the
// line is the one before the target.
std::string LinePath(const ListedEntry& e, const std::string& shownPath) {
  std::string path = platform::EscapeReversibly(shownPath);
  if (e.entry.FileType() != vdecsmg::kTypeSymlink) return path;
  std::string out;
  for (char c : path) out += c == '>' ? std::string("\\x3E") : std::string(1, c);
  return out;
}

// What was listed: an image file, or the image of a row inside an SBF file.
struct Listed {
  std::string file;
  std::uint64_t fileSize = 0;
  std::optional<SbfRow> row;
};

// What ls prints of an image, entry by entry: paths and link targets are made as each
// entry is printed and dropped behind it.
class Printer {
 public:
  Printer(platform::File& file, const vdecsmg::CramfsListing& listing)
      : listing_(listing), paths_(listing), targets_(file, listing) {}

  void PrintText(std::ostream& out) {
    for (std::size_t i = 0; i < listing_.entries.size(); ++i) {
      const ListedEntry& e = listing_.entries[i];
      unsigned type = e.entry.FileType();
      std::uint32_t size = e.entry.Size();
      const vdecsmg::DeviceNumber device = vdecsmg::DecodeDevice(size);
      std::string sizeText =
          IsDevice(type) ? std::to_string(device.major) + ", " + std::to_string(device.minor) : std::to_string(size);
      out << ModeText(e.entry.ModeUid & 0xFFFFu) << std::setw(7) << (e.entry.ModeUid >> 16) << std::setw(6)
          << (e.entry.SizeGid >> 24) << std::setw(11) << sizeText << "  " << LinePath(e, ShownPath(i));
      if (type == vdecsmg::kTypeSymlink) out << " -> " << platform::EscapeReversibly(targets_.Read(e.entry).text);
      out << '\n';
    }
  }

  void PrintJson(std::ostream& out, const Listed& listed) {
    const vdecsmg::CramfsSuperblock& super = listing_.superblock;
    Json row = nullptr;
    if (listed.row) {
      row = RowJson(listed.row->index, listed.row->entry);
      row["offset"] = listed.row->start;
      row["imageSize"] = listed.row->end - listed.row->start;
    }
    const Json head = {{"file", listed.file},
                       {"row", row},
                       {"fileSystemOffset", listing_.base},
                       {"fileSize", listed.fileSize},
                       {"fileSystemSize", super.Size},
                       {"flags", super.Flags},
                       {"edition", super.Edition},
                       {"pageCount", super.Blocks},
                       {"entryCount", super.Files},
                       {"volumeName", super.VolumeName()},
                       {"storedCrc", super.HasCrc() ? Json(super.Crc) : Json(nullptr)},
                       {"computedCrc", listing_.computedCrc ? Json(*listing_.computedCrc) : Json(nullptr)},
                       {"crcOk", super.HasCrc() ? Json(listing_.CrcMatches()) : Json(nullptr)}};
    Json findings = Json::array();
    for (const vdecsmg::ListingProblem& p : listing_.problems)
      findings.push_back(FindingJson("error", vdecsmg::CheckName(p.check), p.offset, p.text));
    Json tail = Json::object();
    PutFindings(tail, std::move(findings));
    tail["sound"] = listing_.problems.empty();
    PrintJsonStreamed(
        out, head, "entries",
        [&](const auto& put) {
          for (std::size_t i = 0; i < listing_.entries.size(); ++i) put(EntryJson(i));
        },
        tail);
  }

 private:
  std::string ShownPath(std::size_t i) { return "/" + paths_.PathOf(i); }

  Json EntryJson(std::size_t i) {
    const ListedEntry& e = listing_.entries[i];
    unsigned type = e.entry.FileType();
    std::uint32_t size = e.entry.Size();
    const std::string path = ShownPath(i);
    const bool link = type == vdecsmg::kTypeSymlink;
    const std::string target = link ? targets_.Read(e.entry).text : std::string();
    return {{"path", path},
            {"pathHex", HexUnlessUtf8(path)},
            {"type", vdecsmg::EntryTypeName(type)},
            {"permissions", e.entry.ModeUid & 07777u},
            {"permissionsText", ModeText(e.entry.ModeUid & 0xFFFFu)},
            {"uid", e.entry.ModeUid >> 16},
            {"gid", e.entry.SizeGid >> 24},
            {"size", size},
            {"target", link ? Json(target) : Json(nullptr)},
            {"targetHex", link ? HexUnlessUtf8(target) : Json(nullptr)},
            {"device", IsDevice(type) ? DeviceJson(vdecsmg::DecodeDevice(size)) : Json(nullptr)}};
  }

  static Json DeviceJson(const vdecsmg::DeviceNumber& device) {
    return {{"major", device.major}, {"minor", device.minor}};
  }

  const vdecsmg::CramfsListing& listing_;
  vdecsmg::PathMaker paths_;
  vdecsmg::LinkTargetReader targets_;
};

class Ls final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand(
        "ls", "List the entries of a CRAMFS image, or of a row of an SBF file, and check its CRC; writes nothing");
    verb->add_option("FILE", file_,
                     "The CRAMFS image (.smg), at 0 or behind a 4096-byte prefix; or an SBF file, with ROW")
        ->required()
        ->check(PathArgument());
    verb->add_option("ROW", row_, "The row of the SBF file whose image to list (from 0, as split and info number them)")
        ->check(WholeNumber());
    verb->add_flag("--json", json_, "Print the listing as JSON");
    return verb;
  }

  void Run(const GlobalOptions&) override {
    Listed listed;
    listed.file = file_;
    platform::File file = platform::File::OpenRead(platform::PathFromUtf8(file_));
    vdecsmg::CramfsListing listing;
    try {
      listing = List(file, listed);
    } catch (...) {
      RethrowConcerning(file_);
    }
    Printer printer(file, listing);
    if (json_) {
      printer.PrintJson(std::cout, listed);
    } else {
      printer.PrintText(std::cout);
    }
    std::cout.flush();
    if (listing.problems.empty()) return;
    if (!json_)
      for (const vdecsmg::ListingProblem& p : listing.problems)
        PrintMessage("error: " + std::string(vdecsmg::CheckName(p.check)) + ": " + p.text);
    throw std::runtime_error(platform::EscapeForMessage(listed.row ? listed.row->ImageName() : file_) +
                             " is not sound: " + std::to_string(listing.problems.size()) + " problem(s)");
  }

 private:
  vdecsmg::CramfsListing List(platform::File& file, Listed& listed) const {
    listed.fileSize = file.Size();
    if (row_) {
      listed.row = ReadCramfsRow(file_, *row_);
      return vdecsmg::ListCramfsImage(file, listed.row->start, listed.row->end,
                                      platform::PathFromUtf8(listed.row->ImageName()));
    }
    try {
      return vdecsmg::ListCramfsImage(file, 0, listed.fileSize, platform::PathFromUtf8(file_));
    } catch (const vdecsmg::NoCramfsError&) {
      // An SBF file given alone: say which rows it has to list.
      if (HasSbfForm(file_)) RefuseSbfWithoutRow(file_, "ls", "list");
      throw;
    }
  }

  std::string file_;
  std::optional<std::string> row_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> LsVerb() { return std::make_unique<Ls>(); }

}  // namespace corvane::cli
