// corvane-cli ls IMAGE [--json]: the entries of a CRAMFS image, one line each, without
// writing anything. Checks the superblock's CRC when it has one; a mismatch or any other
// problem of the image is printed and makes the exit code 1.

#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "cli/arguments.h"
#include "cli/failure.h"
#include "cli/json_output.h"
#include "cli/verbs.h"
#include "platform/escape.h"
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

std::string ShownPath(const ListedEntry& e) { return "/" + e.Path; }

// One line reads back to one entry: bytes a terminal acts on, bytes that are not UTF-8
// and "\" are written \xNN; in a link's path ">" is too, so that the first " -> " of the
// line is the one before the target.
std::string LinePath(const ListedEntry& e) {
  std::string path = platform::EscapeReversibly(ShownPath(e));
  if (e.Entry.FileType() != vdecsmg::kTypeSymlink) return path;
  std::string out;
  for (char c : path) out += c == '>' ? std::string("\\x3E") : std::string(1, c);
  return out;
}

void PrintText(std::ostream& out, const vdecsmg::CramfsListing& listing) {
  for (const ListedEntry& e : listing.Entries) {
    unsigned type = e.Entry.FileType();
    std::uint32_t size = e.Entry.Size();
    const vdecsmg::DeviceNumber device = vdecsmg::DecodeDevice(size);
    std::string sizeText =
        IsDevice(type) ? std::to_string(device.Major) + ", " + std::to_string(device.Minor) : std::to_string(size);
    out << ModeText(e.Entry.ModeUid & 0xFFFFu) << std::setw(7) << (e.Entry.ModeUid >> 16) << std::setw(6)
        << (e.Entry.SizeGid >> 24) << std::setw(11) << sizeText << "  " << LinePath(e);
    if (type == vdecsmg::kTypeSymlink) out << " -> " << platform::EscapeReversibly(e.Target);
    out << '\n';
  }
}

Json DeviceJson(const vdecsmg::DeviceNumber& device) { return {{"major", device.Major}, {"minor", device.Minor}}; }

Json ListingJson(const std::string& image, const vdecsmg::CramfsListing& listing) {
  const vdecsmg::CramfsSuperblock& super = listing.Superblock;
  Json entries = Json::array();
  for (const ListedEntry& e : listing.Entries) {
    unsigned type = e.Entry.FileType();
    std::uint32_t size = e.Entry.Size();
    const std::string path = ShownPath(e);
    const bool link = type == vdecsmg::kTypeSymlink;
    entries.push_back({{"path", path},
                       {"pathHex", HexUnlessUtf8(path)},
                       {"type", vdecsmg::EntryTypeName(type)},
                       {"permissions", e.Entry.ModeUid & 07777u},
                       {"modeText", ModeText(e.Entry.ModeUid & 0xFFFFu)},
                       {"uid", e.Entry.ModeUid >> 16},
                       {"gid", e.Entry.SizeGid >> 24},
                       {"size", size},
                       {"target", link ? Json(e.Target) : Json(nullptr)},
                       {"targetHex", link ? HexUnlessUtf8(e.Target) : Json(nullptr)},
                       {"device", IsDevice(type) ? DeviceJson(vdecsmg::DecodeDevice(size)) : Json(nullptr)}});
  }
  Json findings = Json::array();
  for (const vdecsmg::ListingProblem& p : listing.Problems)
    findings.push_back(FindingJson("error", p.Check, p.Offset, p.Text));
  Json json = {{"file", image},
               {"fileSystemOffset", listing.Base},
               {"fileSize", listing.FileSize},
               {"fileSystemSize", super.Size},
               {"flags", super.Flags},
               {"edition", super.Edition},
               {"pageCount", super.Blocks},
               {"entryCount", super.Files},
               {"volumeName", super.VolumeName()},
               {"storedCrc", super.HasCrc() ? Json(super.Crc) : Json(nullptr)},
               {"computedCrc", listing.ComputedCrc ? Json(*listing.ComputedCrc) : Json(nullptr)},
               {"crcOk", super.HasCrc() ? Json(listing.CrcMatches()) : Json(nullptr)},
               {"entries", entries}};
  PutFindings(json, std::move(findings));
  json["sound"] = listing.Problems.empty();
  return json;
}

class Ls final : public Verb {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* verb = app.add_subcommand("ls", "List the entries of a CRAMFS image and check its CRC; writes nothing");
    verb->add_option("IMAGE", image_, "The CRAMFS image (.smg), at 0 or behind a 4096-byte prefix")
        ->required()
        ->check(PathArgument());
    verb->add_flag("--json", json_, "Print the listing as JSON");
    return verb;
  }

  void Run(const GlobalOptions&) override {
    const vdecsmg::CramfsListing listing = vdecsmg::ListCramfsImage(image_);
    if (json_) {
      PrintJson(std::cout, ListingJson(image_, listing));
    } else {
      PrintText(std::cout, listing);
    }
    std::cout.flush();
    if (listing.Problems.empty()) return;
    if (!json_)
      for (const vdecsmg::ListingProblem& p : listing.Problems) PrintMessage("error: " + p.Check + ": " + p.Text);
    throw std::runtime_error(platform::EscapeForMessage(image_) +
                             " is not sound: " + std::to_string(listing.Problems.size()) + " problem(s)");
  }

 private:
  std::string image_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Verb> LsVerb() { return std::make_unique<Ls>(); }

}  // namespace corvane::cli
