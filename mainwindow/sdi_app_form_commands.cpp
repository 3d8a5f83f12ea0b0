// The commands: each collects a path or a row, asks what it must ask, runs one operation
// off the window's thread and redraws; the units beside the form decide the questions
// and the words.

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <exception>
#include <system_error>

#include "mainwindow/code_group_list.h"
#include "mainwindow/form_paths.h"
#include "mainwindow/incomplete_entries.h"
#include "mainwindow/input_gate.h"
#include "mainwindow/pack_code_group.h"
#include "mainwindow/recent_files.h"
#include "mainwindow/row_notes.h"
#include "mainwindow/same_code_group.h"
#include "mainwindow/save_target.h"
#include "mainwindow/sdi_app_form.h"
#include "mainwindow/tree_changes.h"
#include "mainwindow/user_dialogs.h"
#include "platform/folder_handle.h"
#include "sbf/assemble.h"
#include "sbf/edit.h"
#include "sbf/split.h"
#include "vdecsmg/cramfs_superblock.h"
#include "vdecsmg/extract_cramfs.h"

namespace corvane::mainwindow {
namespace {

const QString kSbfFilter = QStringLiteral("SBF files (*.sbf)");

QString Text(const std::string& text) { return QString::fromStdString(text); }

std::optional<std::uint64_t> SizeOf(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  return ec ? std::nullopt : std::optional<std::uint64_t>(bytes);
}

}  // namespace

template <typename Command>
bool TSDIAppForm::RunCommand(Command&& command, IoErrorWords ioErrorWords) {
  bool done = false;
  try {
    command();
    done = true;
  } catch (const platform::IoError& e) {
    dialogs_.ShowError(this, Text((e.*ioErrorWords)()));
  } catch (const std::exception& e) {
    dialogs_.ShowError(this, Text(e.what()));
  }
  // A failed command leaves no empty bar on screen.
  HideProgress();
  // A close asked for while the command ran comes now, after its error if it had one.
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    close();
  }
  return done;
}

void TSDIAppForm::InBackground(const std::function<void()>& operation) {
  InputGate noInput(*this);
  work_.Run(operation);
}

bool TSDIAppForm::SettleEdits(const QString& before) {
  if (!edited_) return true;
  const QString changed =
      document_ ? QStringLiteral("The code groups of %1 have changed.").arg(PathText(document_->filename()))
                : QStringLiteral("The code groups have changed.");
  const QString text = changed + QStringLiteral(" Save them in an SBF file before %1?").arg(before);
  switch (dialogs_.AskToSaveEdits(this, text)) {
    case EditsAnswer::Discard: return true;
    case EditsAnswer::Cancel: return false;
    case EditsAnswer::Save: break;
  }
  FileSave1Execute();
  // A cancelled or failed save keeps the window, and the edits, where they are.
  return !edited_;
}

bool TSDIAppForm::SettleUnpackedTrees(const QString& goOn) {
  if (treesSettled_) return true;
  std::vector<UnpackedTree> trees;
  auto progress = ProgressShownAtFirstValue(QStringLiteral("Comparing extracted trees with their images"));
  const WorkFolderOf workFolderOf = [this](const std::filesystem::path& image) {
    const auto chosen = workFolders_.find(image);
    return chosen == workFolders_.end() ? std::filesystem::path() : chosen->second;
  };
  // Most tables have no tree to compare: no work is started for them.
  const std::vector<ExtractedTree> extracted = ExtractedTrees(table_, workFolderOf);
  if (extracted.empty()) return true;
  // A close asked for meanwhile has come at the comparison's end, and settled the table.
  if (!RunCommand([&] { InBackground([&] { trees = FindUnpackedTrees(table_, extracted, progress); }); }) ||
      !isVisible())
    return false;
  for (const UnpackedTree& tree : trees) {
    if (leftOut_.Contains(tree) || !table_.ValidIndex(static_cast<std::ptrdiff_t>(tree.row))) continue;
    const QString folder = PathText(Absolute(tree.folder), Base());
    const QString caption = Text(sbf::CaptionText(table_.Entries[tree.row].Descriptor));
    Question question;
    if (tree.failure.empty()) {
      const TreeChanges changes = ChangesOf(tree.comparison);
      question.text = QStringLiteral("%1 differs from %2's image (%3). Pack it first?")
                          .arg(folder, caption, TreeChangesText(changes));
      question.details = changes.lines.join(QLatin1Char('\n'));
    } else {
      question.text = QStringLiteral("%1 could not be compared with %2's image: %3. Pack it first?")
                          .arg(folder, caption, Text(tree.failure));
    }
    question.choices = {QStringLiteral("Pack"), goOn};
    const std::optional<int> answer = dialogs_.Ask(this, question);
    if (!answer) return false;
    if (*answer == 1)
      leftOut_.Add(tree);
    else if (!PackRow(static_cast<int>(tree.row)))
      return false;
  }
  return true;
}

bool TSDIAppForm::SettleCollisions() {
  const std::optional<Question> question = CollisionQuestion(table_);
  return !question || dialogs_.Ask(this, *question).has_value();
}

void TSDIAppForm::CloseTable() {
  removed_.DeleteImages(table_);
  leftOut_.Clear();
}

void TSDIAppForm::FileOpen1Execute() {
  if (CommandRunning()) return;
  std::optional<QString> path =
      dialogs_.OpenPath(this, QStringLiteral("Open SBF file"), kSbfFilter, SbfDialogStart(document_));
  OpenDialogClose();
  if (path) OpenSbf(*path);
}

void TSDIAppForm::OpenSbf(const QString& path) {
  if (CommandRunning()) return;
  const QString name = QFileInfo(path).fileName();
  // Opening replaces the table: trees not packed and edits not saved are the user's to
  // keep or give up.
  if (!SettleUnpackedTrees(QStringLiteral("Open without it"))) return;
  treesSettled_ = true;
  const bool settled = SettleEdits(QStringLiteral("opening %1").arg(name));
  treesSettled_ = false;
  if (!settled) return;
  const std::filesystem::path file = ToPath(path);
  // A file in a place that cannot be written (a read-only medium, another user's folder)
  // is split into a folder the user chooses.
  std::filesystem::path into;
  const std::filesystem::path beside = Absolute(file).parent_path();
  if (!platform::MayWriteIn(beside)) {
    std::optional<QString> chosen = dialogs_.FolderPath(
        this, QStringLiteral("%1 cannot be written: choose a folder to work in").arg(PathText(beside)),
        QDir::homePath());
    OpenDialogClose();
    if (!chosen) return;
    into = ToPath(*chosen);
  }
  CloseTable();
  auto progress = work_.Progress([this](int percent) { SetProgress(percent); });
  RunCommand([&] {
    List->View()->setRowCount(0);
    // Whatever the table held is gone, saved or not.
    SetDocument(std::nullopt, false);
    ShowProgressAt(0, QStringLiteral("Opening %1").arg(PathText(file.filename())));
    sbf::SplitOutcome outcome;
    InBackground([&] {
      outcome = sbf::SplitSBF(
          table_, file, progress,
          [this](const std::string& title, const std::string& text) { WarnFromBackground(title, text); }, into);
    });
    SetDocument(file, false);
    RefreshList(sbf::CaptionBy::RDLNumber);
    HideProgress();
    recent_->Add(path);
    UpdateRecentMenu();
    ShowOutcome([&](const std::filesystem::path& base) {
      return OpenedOutcome(Absolute(file), table_.Entries.size(), Absolute(table_.WorkingFolder),
                           outcome.movedAside.empty() ? outcome.movedAside : Absolute(outcome.movedAside), base);
    });
    // Listed all the same, as far as it goes; the user is told what is missing.
    if (outcome.CutShort())
      dialogs_.ShowWarning(this, QStringLiteral("File cut short"), Text(outcome.CutShortText(file)));
  });
}

void TSDIAppForm::FileSave1Execute() {
  if (CommandRunning()) return;
  // An edit of a tree that was never packed, or rows that collide, are asked about first.
  if (!SettleUnpackedTrees(QStringLiteral("Save without it")) || !SettleCollisions()) return;
  std::optional<QString> path =
      dialogs_.SavePath(this, QStringLiteral("Select a file to save SBF"), kSbfFilter, SbfDialogStart(document_));
  // As after the open dialog: the window shows no remains of the dialog while it saves.
  repaint();
  if (!path) return;
  const std::filesystem::path file = ToPath(*path);
  if (const std::optional<Question> replace = ReplaceQuestion(file, document_, Base()))
    if (!dialogs_.Ask(this, *replace)) return;
  SaveSbf(file);
}

void TSDIAppForm::SaveSbf(const std::filesystem::path& file) {
  auto progress = work_.Progress([this](int percent) { SetProgress(percent); });
  const int selected = List->SelectedRow();
  // Paths in the outcome are from the folder of the file saved over, not the one saved.
  const std::filesystem::path before = Base();
  RunCommand([&] {
    ShowProgressAt(0, QStringLiteral("Saving %1").arg(PathText(file.filename())));
    bool changed = false;
    InBackground([&] {
      const std::vector<sbf::TCGDescriptor> written = sbf::AssembleSBF(table_, file, progress, WarningsAsBoxes());
      // Written from the images' bytes: an image changed since it was listed is not told twice.
      for (std::size_t i = 0; i < written.size(); ++i) {
        changed = changed || written[i].EndAddr != table_.Entries[i].Descriptor.EndAddr;
        table_.Entries[i].Descriptor = written[i];
      }
    });
    HideProgress();
    // The table is now what that file holds; the images of the rows removed are no longer needed.
    SetDocument(file, false);
    removed_.DeleteImages(table_);
    if (changed) RefreshList(captionBy_, selected);
    const std::optional<std::uint64_t> size = SizeOf(file);
    ShowOutcome([&](const std::filesystem::path& base) {
      return SavedOutcome(Absolute(file), table_.Entries.size(), size, base.empty() ? base : before);
    });
  });
}

void TSDIAppForm::FileExit1Execute() { close(); }

void TSDIAppForm::AddCGClick() {
  if (CommandRunning()) return;
  std::optional<QString> path =
      dialogs_.OpenPath(this, QStringLiteral("Add a code-group image"), QStringLiteral("Codegroups (CG*.smg RDL*.smg)"),
                        ImageDialogStart(table_, document_));
  OpenDialogClose();
  if (path) AddSmg(*path);
}

void TSDIAppForm::AddSmg(const QString& path) {
  if (CommandRunning()) return;
  AddImage(ToPath(path));
}

void TSDIAppForm::AddImage(const std::filesystem::path& file) {
  // An image of a code group the table holds already may be meant for that row.
  std::optional<std::size_t> replaced = RowOfSameCodeGroup(table_, file);
  if (replaced) {
    const std::optional<int> answer = dialogs_.Ask(this, SameCodeGroupQuestion(table_, *replaced, file, Base()));
    if (!answer) return;
    if (*answer != kReplaceTheRow) replaced.reset();
  }
  const QString replacedCaption = replaced ? List->Caption(static_cast<int>(*replaced)) : QString();
  RunCommand([&] {
    std::size_t index = 0;
    InBackground([&] {
      // The row goes as 移除 takes it, and comes back should the new image fail.
      if (replaced) removed_.Remove(table_, *replaced, edited_);
      try {
        index = sbf::AddCodeGroup(table_, file, sbf::ChecksumTiming::Now, WarningsAsBoxes());
      } catch (...) {
        if (replaced) removed_.Undo(table_);
        throw;
      }
    });
    RefreshList(sbf::CaptionBy::CGNumber);
    TableEdited();
    const QString caption = Text(sbf::CaptionText(table_.Entries[index].Descriptor));
    ShowOutcome([&](const std::filesystem::path& base) {
      return AddedOutcome(caption, Absolute(file), table_.Entries.size(), replacedCaption, base);
    });
  });
}

void TSDIAppForm::RemCGClick() {
  if (CommandRunning()) return;
  const std::optional<int> index = RowFor(QStringLiteral("移除"));
  if (!index) return;
  const QString caption = List->Caption(*index);
  const sbf::TCGEntry& row = table_.Entries[static_cast<std::size_t>(*index)];
  const std::filesystem::path image = row.MadeBySplit ? Absolute(row.FileName) : std::filesystem::path();
  removed_.Remove(table_, static_cast<std::size_t>(*index), edited_);
  // Only the removed row goes; the others keep their texts, their marks follow.
  List->RemoveRow(*index);
  List->Note(RowNotes(table_, Base()));
  SetEdited();
  ShowOutcome(
      [&](const std::filesystem::path& base) { return RemovedOutcome(caption, table_.Entries.size(), image, base); });
}

void TSDIAppForm::UndoRemoveExecute() {
  if (CommandRunning()) return;
  const std::optional<RemovedRows::PutBack> back = removed_.Undo(table_);
  if (!back) {
    ShowOutcome([](const std::filesystem::path&) {
      return OutcomeLine(QStringLiteral("Nothing to undo: Ctrl+Z puts back rows removed since the last other change"));
    });
    return;
  }
  RefreshList(captionBy_, static_cast<int>(back->index));
  edited_ = back->editedBefore;
  UpdateTitle();
  const QString caption = List->Caption(static_cast<int>(back->index));
  ShowOutcome(
      [&](const std::filesystem::path&) { return PutBackOutcome(caption, back->index, table_.Entries.size()); });
}

void TSDIAppForm::ReplBtnClick() {
  if (CommandRunning()) return;
  // The row is the one selected when the button was pressed, whatever the dialog does.
  const std::optional<int> index = RowFor(QStringLiteral("替换"));
  if (!index) return;
  const QString caption = List->Caption(*index);
  std::optional<QString> path =
      dialogs_.OpenPath(this, QStringLiteral("Replace the image of %1").arg(caption),
                        QStringLiteral("Codegroups (*.smg)"), ImageDialogStart(table_, document_));
  OpenDialogClose();
  if (!path) return;
  const std::filesystem::path file = ToPath(*path);
  RunCommand([&] {
    // The table marks each row by what its image holds.
    const bool wasCramfs = table_.Entries[static_cast<std::size_t>(*index)].IsCramfs == 1;
    InBackground([&] { PutImageIntoRow(*index, file); });
    const bool lostCramfs = wasCramfs && table_.Entries[static_cast<std::size_t>(*index)].IsCramfs == 0;
    RefreshList(sbf::CaptionBy::CGNumber, *index);
    TableEdited();
    const std::uint64_t bytes = SizeOf(file).value_or(0);
    ShowOutcome(
        [&](const std::filesystem::path& base) { return ReplacedOutcome(caption, Absolute(file), bytes, base); });
    if (lostCramfs)
      dialogs_.ShowWarning(this, QStringLiteral("No CRAMFS file system"),
                           QStringLiteral("%1's new image %2 holds no CRAMFS file system, unlike the one it replaces: "
                                          "解析 CG and 打包 CG refuse it.")
                               .arg(caption, PathText(Absolute(file), Base())));
  });
}

std::function<void(int)> TSDIAppForm::ProgressShownAtFirstValue(const QString& what) {
  return work_.Progress([this, what](int percent) {
    if (ProgressBar1->isHidden())
      ShowProgressAt(percent, what);
    else
      SetProgress(percent);
  });
}

std::function<void(const std::string&, const std::string&)> TSDIAppForm::WarningsAsBoxes() {
  return [this](const std::string& title, const std::string& text) { WarnFromBackground(title, text); };
}

void TSDIAppForm::ParseCGClick() {
  if (CommandRunning()) return;
  const std::optional<int> index = RowFor(QStringLiteral("解析 CG"));
  if (!index) return;
  const sbf::TCGEntry& row = table_.Entries[static_cast<std::size_t>(*index)];
  const std::filesystem::path image = row.FileName;
  const std::uint8_t cgNumber = row.Descriptor.CGNumber;
  const QString caption = List->Caption(*index);
  const std::optional<std::filesystem::path> into = WorkFolderFor(image);
  if (!into) return;

  auto progress = ProgressShownAtFirstValue(QStringLiteral("Extracting %1").arg(caption));
  auto warning = WarningsAsBoxes();
  // Entries that did not come out whole are gathered into one box at the end: a damaged
  // image may name thousands.
  IncompleteEntries incomplete;
  vdecsmg::ExtractOptions options;
  options.into = *into;
  options.incomplete = [&incomplete](const std::string& path, const std::string& reason) {
    incomplete.Add(path + ": " + reason);
  };
  options.damaged = [&incomplete](const std::string& path, const std::string& reason) {
    incomplete.Add("Damaged: " + path + ": " + reason);
  };
  // A file that cannot be written is named in the message, not only the reason.
  RunCommand(
      [&] {
        vdecsmg::CramfsExtraction extracted;
        InBackground([&] {
          // Whatever the code group's number says: the image decides.
          vdecsmg::RequireCramfsImage(image, caption.toStdString());
          extracted = vdecsmg::ExtractCramfsImage(image, cgNumber, progress, warning, options);
        });
        KeepWorkFolder(image, *into);
        HideProgress();
        if (incomplete.Count() > 0)
          dialogs_.ShowWarning(this, QStringLiteral("Incomplete files"), Text(incomplete.Text()));
        ShowOutcome([&](const std::filesystem::path& base) {
          return ExtractedOutcome(caption, Absolute(extracted.written),
                                  extracted.movedAside.empty() ? extracted.movedAside : Absolute(extracted.movedAside),
                                  base);
        });
      },
      &platform::IoError::Describe);
}

void TSDIAppForm::PackCGClick() {
  if (CommandRunning()) return;
  if (const std::optional<int> index = RowFor(QStringLiteral("打包 CG"))) PackRow(*index);
}

bool TSDIAppForm::PackRow(int index) {
  const sbf::TCGEntry& row = table_.Entries[static_cast<std::size_t>(index)];
  const sbf::TCGDescriptor descriptor = row.Descriptor;
  const std::filesystem::path image = row.FileName;
  const QString caption = List->Caption(index);
  const std::optional<std::filesystem::path> workFolder = WorkFolderFor(image);
  if (!workFolder) return false;

  auto progress = ProgressShownAtFirstValue(QStringLiteral("Packing %1").arg(caption));
  auto warning = WarningsAsBoxes();
  return RunCommand(
      [&] {
        PackedCodeGroup packed;
        PackedChanges changes;
        InBackground([&] {
          packed = PackCodeGroup(descriptor, image, caption.toStdString(), progress, warning, *workFolder);
          PutImageIntoRow(index, packed.image);
          changes = ComparePacked(image, packed.image);
        });
        KeepWorkFolder(image, *workFolder);
        RefreshList(sbf::CaptionBy::CGNumber, index);
        HideProgress();
        TableEdited();
        packed.folder = Absolute(packed.folder);
        packed.image = Absolute(packed.image);
        ShowOutcome([&](const std::filesystem::path& base) { return PackedOutcome(packed, changes.Summary(), base); });
        // What went in is seen before the save: an editor's leftover file, say.
        dialogs_.ShowDetails(this, QStringLiteral("Packed %1").arg(PathText(packed.folder.filename())),
                             PackedDetails(packed, Absolute(image), changes, Base()), changes.AllLines());
      },
      &platform::IoError::Describe);
}

std::optional<std::filesystem::path> TSDIAppForm::WorkFolderFor(const std::filesystem::path& image) {
  const auto chosen = workFolders_.find(image);
  if (chosen != workFolders_.end()) return chosen->second;
  const std::filesystem::path beside = Absolute(image).parent_path();
  if (platform::MayWriteIn(beside)) return std::filesystem::path();
  std::optional<QString> folder = dialogs_.FolderPath(
      this, QStringLiteral("%1 cannot be written: choose a folder to work in").arg(PathText(beside)), QDir::homePath());
  OpenDialogClose();
  if (!folder) return std::nullopt;
  return ToPath(*folder);
}

void TSDIAppForm::KeepWorkFolder(const std::filesystem::path& image, const std::filesystem::path& folder) {
  if (!folder.empty()) workFolders_[image] = folder;
}

void TSDIAppForm::PutImageIntoRow(std::ptrdiff_t index, const std::filesystem::path& file) {
  sbf::ReplaceCodeGroup(table_, index, file, WarningsAsBoxes());
}

void TSDIAppForm::WarnFromBackground(const std::string& title, const std::string& text) {
  work_.CallAndWait([&] { dialogs_.ShowWarning(this, Text(title), Text(text)); });
}

}  // namespace corvane::mainwindow
