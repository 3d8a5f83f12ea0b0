/*
 * Fills a QTableWidget with one row for each code group and keeps its columns in proportion as it
 * grows. Show builds the items, lets Note hang tool tips and warning marks on them, and selects
 * last, because the later steps work on items that must already exist. No copy of the table is
 * kept: rows correspond to it by index alone, so whoever changes the table must call Show or
 * RemoveRow to match. Resizes reach StretchColumns through an event filter on the view.
 */
#include "mainwindow/code_group_list.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <array>
#include <string>

#include "mainwindow/tahoma.h"

namespace corvane::mainwindow {
namespace {

struct Column {
  const char* header;
  int width;
  Qt::Alignment alignment;
};
constexpr Column kColumns[] = {
    {"CG #", 70, Qt::AlignLeft | Qt::AlignVCenter},
    {"start addr", 120, Qt::AlignHCenter | Qt::AlignVCenter},
    {"end addr", 120, Qt::AlignHCenter | Qt::AlignVCenter},
    {"FS type", 60, Qt::AlignHCenter | Qt::AlignVCenter},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
// Checked at compile time from the return type alone, without building a row. Show indexes the
// texts and kColumns with the same number, so a column added to one needs its partner in the
// other.
static_assert(std::tuple_size_v<decltype(sbf::RowTexts(sbf::TCGEntry{}))> == kColumnCount,
              "one column for each of a row's texts");

// Compared with the width of the whole view. The columns above add up to 370, so the remaining 34
// are never shared out among them.
constexpr int kOpeningWidth = 404;

}  // namespace

CodeGroupList::CodeGroupList(QWidget* parent) : QObject(parent), view_(new QTableWidget(0, kColumnCount, parent)) {
  view_->setObjectName(QStringLiteral("ListView1"));
  view_->setFont(TahomaFont());
  view_->setShowGrid(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setTabKeyNavigation(false);
  view_->setWordWrap(false);
  view_->setCornerButtonEnabled(false);
  view_->verticalHeader()->hide();
  const int rowHeight = view_->fontMetrics().height() + 3;
  // The style supplies a minimum height unless one is set, so the minimum is set together with the
  // default.
  view_->verticalHeader()->setMinimumSectionSize(rowHeight);
  view_->verticalHeader()->setDefaultSectionSize(rowHeight);

  QHeaderView* header = view_->horizontalHeader();
  // The style gives headers a font of their own; here they follow the list.
  header->setFont(TahomaFont());
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  for (int c = 0; c < kColumnCount; ++c) {
    auto* item = new QTableWidgetItem(QString::fromLatin1(kColumns[c].header));
    item->setTextAlignment(kColumns[c].alignment);
    view_->setHorizontalHeaderItem(c, item);
    view_->setColumnWidth(c, kColumns[c].width);
  }

  // The selected row stays as visible when the focus moves elsewhere.
  QPalette palette = view_->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  view_->setPalette(palette);
  view_->installEventFilter(this);
}

int CodeGroupList::ColumnCount() noexcept { return kColumnCount; }

int CodeGroupList::OpeningColumnWidth(int column) { return kColumns[column].width; }

void CodeGroupList::Show(const sbf::CodeGroupTable& table, sbf::CaptionBy captionBy, const std::vector<RowNote>& notes,
                         int selected) {
  // Drops the old items and with them any selection, so nothing of the previous table is left in
  // the rows.
  view_->setRowCount(0);
  for (const sbf::TCGEntry& entry : table.Entries) {
    const int row = view_->rowCount();
    view_->insertRow(row);
    const std::array<std::string, kColumnCount> texts = sbf::RowTexts(entry, captionBy);
    for (int c = 0; c < kColumnCount; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(texts[static_cast<std::size_t>(c)]));
      item->setTextAlignment(kColumns[c].alignment);
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      view_->setItem(row, c, item);
    }
  }
  // NoteRow uses the item of each cell without a null test, so this has to follow the loop that
  // sets them.
  Note(notes);
  view_->clearSelection();
  // The range test lets -1 or an outdated index mean no selection: with 3 rows, 3 selects nothing.
  if (selected >= 0 && selected < view_->rowCount()) SelectRow(selected);
  view_->repaint();
}

// Rows past the end of notes get an empty RowNote, which wipes the tip and mark they had. An empty
// vector therefore clears them all.
void CodeGroupList::Note(const std::vector<RowNote>& notes) {
  for (int row = 0; row < view_->rowCount(); ++row)
    NoteRow(row, static_cast<std::size_t>(row) < notes.size() ? notes[static_cast<std::size_t>(row)] : RowNote{});
}

void CodeGroupList::NoteRow(int row, const RowNote& note) {
  for (int c = 0; c < kColumnCount; ++c) view_->item(row, c)->setToolTip(note.toolTip);
  view_->item(row, 0)->setIcon(note.marked ? view_->style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}

// Later rows move up by one, so the same row must leave the table too. The view can pass the
// selection on to a neighbour of the removed row, hence the clearing afterwards.
void CodeGroupList::RemoveRow(int row) {
  view_->removeRow(row);
  view_->clearSelection();
  view_->repaint();
}

// Single selection leaves at most one row here; -1 stands for none.
int CodeGroupList::SelectedRow() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void CodeGroupList::SelectRow(int row) {
  view_->selectRow(row);
  view_->scrollToItem(view_->item(row, 0));
}

int CodeGroupList::RowCount() const { return view_->rowCount(); }

QString CodeGroupList::Caption(int row) const { return view_->item(row, 0)->text(); }

// The view already has its new width when the event arrives. The base class returns false, so the
// view still handles the event itself.
bool CodeGroupList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize) StretchColumns();
  return QObject::eventFilter(watched, event);
}

void CodeGroupList::StretchColumns() {
  // At the opening width and below, the columns keep their widths.
  int total = 0;
  for (const Column& column : kColumns) total += column.width;
  const int extra = std::max(0, view_->width() - kOpeningWidth);
  int given = 0;
  for (int c = 0; c < kColumnCount; ++c) {
    // Integer division rounds each share down, and the last column takes what is left, so the
    // shares add up to extra exactly. For a view 504 wide, extra is 100 and the shares are 18, 32,
    // 32 and 18.
    const int share = c + 1 < kColumnCount ? extra * kColumns[c].width / total : extra - given;
    given += share;
    view_->setColumnWidth(c, kColumns[c].width + share);
  }
}

}  // namespace corvane::mainwindow
