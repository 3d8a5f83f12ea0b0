/*
 * Finds the row that an image to be added would duplicate, judging by the image's file name and
 * not its contents, and words the question about it. The row index found by the first function is
 * what the second expects, and it is not checked there.
 */
#include "mainwindow/same_code_group.h"

#include <exception>

#include "mainwindow/command_outcomes.h"
#include "sbf/edit.h"
#include "sbf/load_ranges.h"

namespace corvane::mainwindow {

std::optional<std::size_t> RowOfSameCodeGroup(const sbf::CodeGroupTable& table, const std::filesystem::path& image) {
  sbf::ImageName name;
  try {
    name = sbf::ReadImageName(image);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < table.Entries.size(); ++i) {
    const sbf::TCGDescriptor& d = table.Entries[i].Descriptor;
    // The kind is compared before the number, so code group 3 and RDL entry 3 do not match each
    // other.
    if (d.IsRdlEntry() == name.rdl && (name.rdl ? d.RDLNumber : d.CGNumber) == name.number) return i;
  }
  return std::nullopt;
}

Question SameCodeGroupQuestion(const sbf::CodeGroupTable& table, std::size_t row, const std::filesystem::path& image,
                               const std::filesystem::path& base) {
  const sbf::TCGEntry& entry = table.Entries[row];
  const QString caption = QString::fromStdString(sbf::CaptionText(entry.Descriptor));
  Question question;
  question.text = QStringLiteral(
                      "%1 is in the table already (row %2, %3, image %4). Put %5 into that row in its "
                      "place, or add a second %1 row?")
                      .arg(caption)
                      .arg(row + 1)
                      .arg(QString::fromStdString(sbf::RangeText(entry.Descriptor)), PathText(entry.FileName, base),
                           PathText(image, base));
  // The order must match SameCodeGroupChoice, where replacing is 0 and adding is 1.
  question.choices = {QStringLiteral("Replace the row"), QStringLiteral("Add a second row")};
  return question;
}

}  // namespace corvane::mainwindow
