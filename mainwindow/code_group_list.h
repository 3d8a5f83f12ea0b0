#pragma once
// ListView1: the list that mirrors the code-group table, one list row per table row, in
// the four columns of the form. The columns are declared here once; the texts of a row
// are the table's own (sbf::RowTexts), FS type included. Made wider than at the opening,
// the columns share the extra width in the proportion of their widths.

#include <QObject>
#include <QString>
#include <vector>

#include "sbf/code_group_table.h"

class QTableWidget;
class QWidget;

namespace corvane::mainwindow {

// What the list shows of a row beyond its texts: a tool tip, and a warning mark on its
// caption for a row that needs the user's eye (its load addresses overlap another's).
struct RowNote {
  QString toolTip;
  bool marked = false;
};

class CodeGroupList : public QObject {
 public:
  // Makes the list as a child of parent, named ListView1, with no rows.
  explicit CodeGroupList(QWidget* parent);

  QTableWidget* View() const noexcept { return view_; }
  static int ColumnCount() noexcept;
  // The width of each column at the opening size.
  static int OpeningColumnWidth(int column);

  // Rebuilds every row from the table, with its note (notes has one per row, or none), and
  // selects row `selected` when there is one, else none.
  void Show(const sbf::CodeGroupTable& table, sbf::CaptionBy captionBy, const std::vector<RowNote>& notes,
            int selected = -1);
  // Gives the rows their notes again, texts unchanged.
  void Note(const std::vector<RowNote>& notes);
  // Takes one row out; the others keep their texts. No row is selected afterwards.
  void RemoveRow(int row);
  int SelectedRow() const;
  void SelectRow(int row);
  int RowCount() const;
  QString Caption(int row) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void NoteRow(int row, const RowNote& note);
  void StretchColumns();

  QTableWidget* view_;
};

}  // namespace corvane::mainwindow
