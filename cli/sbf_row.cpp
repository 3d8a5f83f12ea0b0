/*
 * Ties a row named on the command line to the bytes of its CRAMFS image inside an SBF file.
 * ReadCramfsRow turns the file and row text into an SbfRow with a start and end, or throws. Where
 * a row is needed but none was named, RefuseSbfWithoutRow throws an error that lists the rows to
 * choose from.
 */
#include "cli/sbf_row.h"

#include <optional>

#include "cli/arguments.h"
#include "cli/verb.h"
#include "platform/escape.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "sbf/layout.h"
#include "sbf/sbf_error.h"
#include "sbf/split.h"
#include "vdecsmg/cramfs_superblock.h"

namespace corvane::cli {

std::string SbfRow::Caption() const { return sbf::CaptionText(entry.Descriptor); }

std::string SbfRow::Text() const {
  return "row " + std::to_string(index) + " (" + Caption() + ") of " + platform::EscapeForMessage(file);
}

std::string SbfRow::ImageName() const { return file + " (" + Caption() + ")"; }

bool HasSbfForm(const std::string& path) {
  std::optional<platform::File> file = platform::File::OpenReadIfRegular(platform::PathFromUtf8(path));
  // A value from CheckSbfForm means the form does not hold; a path that gives no regular file
  // counts as no SBF file either.
  return file && !sbf::CheckSbfForm(*file);
}

SbfRow ReadCramfsRow(const std::string& sbf, const std::string& rowText) {
  // Parsed before the file is read, so a malformed number is reported first.
  const std::ptrdiff_t index = RowNumber(rowText, "ROW");
  sbf::CodeGroupTable table;
  sbf::ReadSBFTable(table, platform::PathFromUtf8(sbf));
  if (!table.ValidIndex(index))
    throw UsageError(platform::QuotedForMessage(sbf) + " has no row " + std::to_string(index) + ": " +
                     RowsThereAre(table.EntryCount()));
  SbfRow row{sbf, static_cast<std::size_t>(index), table.Entries[static_cast<std::size_t>(index)]};
  const sbf::ByteRange range = row.entry.Range.value_or(sbf::ByteRange{});
  row.start = range.offset;
  row.end = range.End();
  platform::File file = platform::File::OpenRead(platform::PathFromUtf8(sbf));
  // Looks for the file system only between the row's start and end, not in the whole SBF file.
  if (!vdecsmg::OpenCramfs(file, row.start, row.end).HoldsCramfs())
    throw vdecsmg::NoCramfsError(vdecsmg::NoCramfsText(row.Caption()) + ": " + row.Text(), {});
  return row;
}

// Never returns normally: it ends in a throw even when no row holds CRAMFS, and a table that
// cannot be read throws earlier.
void RefuseSbfWithoutRow(const std::string& sbf, const std::string& verb, const std::string& doing) {
  sbf::CodeGroupTable table;
  sbf::ReadSBFTable(table, platform::PathFromUtf8(sbf));
  std::string rows;
  std::size_t count = 0;
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    if (!table.Entries[i].IsCramfs) continue;
    // Rows 1 and 3 would give a text such as "1 (CG34), 3 (CG35)"; count then picks the wording
    // for none, one or several.
    rows += (rows.empty() ? "" : ", ") + std::to_string(i) + " (" + sbf::CaptionText(table.Entries[i].Descriptor) + ")";
    ++count;
  }
  const std::string shown = platform::EscapeForMessage(sbf);
  throw sbf::SbfError(shown + " is an SBF file: name the row to " + doing + " (corvane-cli " + verb + " " + shown +
                      " ROW); " +
                      (count == 0   ? std::string("none of its rows holds a CRAMFS file system")
                       : count == 1 ? "its CRAMFS row is " + rows
                                    : "its CRAMFS rows are " + rows));
}

}  // namespace corvane::cli
