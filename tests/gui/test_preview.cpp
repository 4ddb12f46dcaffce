// The preview results window and the host's preview mode, with rows told by a worker of the
// test's own through the real Qt host.
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "app/clTrans.h"
#include "app/frmPreview.h"
#include "core/frmOperationHost.h"
#include "core/thRorirozBaseThread.h"
#include "gui/GuiSupport.h"
#include "writing/TagFields.h"

namespace {

using gui::GuiTest;

// Tells the given rows when it runs as a preview, and counts one change otherwise.
class TPlanRowWorker : public Vor_ArarozeVidiRideva {
 public:
  TPlanRowWorker(IOperationHost& host, TWindowHandle owner, std::vector<TPlanRow> rows,
                 bool* sawJournal)
      : Vor_ArarozeVidiRideva(host, owner), rows_(std::move(rows)), sawJournal_(sawJournal) {
    *sawJournal_ = Journal() != nullptr;
  }

 protected:
  void Execute() override {
    if (!Previewing()) return;
    for (const TPlanRow& row : rows_) Host().NotePlanRow(row);
  }

 private:
  std::vector<TPlanRow> rows_;
  bool* sawJournal_;
};

class TNoJournal : public IRunJournal {
 public:
  bool BeforeTagChange(const std::string&) override { return true; }
  void AfterTagChange(const std::string&, bool) override {}
  bool BeforeRename(const std::string&, const std::string&, bool) override { return true; }
  void AfterRename(const std::string&, const std::string&, bool) override {}
};

TPlanRow Row(std::string path, TPlanStatus status, std::string reason = {}) {
  TPlanRow row;
  row.path = std::move(path);
  row.status = status;
  row.reason = std::move(reason);
  return row;
}

TTagChange Title(const std::string& from, const std::string& to) {
  return {"ID3v2 Title", from, to, "ID3v2", tfTitle, "TIT2"};
}

// One row of every status, under /music.
std::vector<TPlanRow> EveryStatus() {
  TPlanRow written = Row("/music/sub/x.mp3", TPlanStatus::Changes);
  written.fields = {Title("A", "B"), {"ID3v1 Artist", "", "Band", "ID3v1", tfArtist, "artist"}};
  TPlanRow renamed = Row("/music/b.mp3", TPlanStatus::CaseOnly);
  renamed.newPath = "/music/B.mp3";
  TPlanRow collides = Row("/music/c.mp3", TPlanStatus::CollidesInBatch, "./d.mp3 too");
  collides.newPath = "/music/same.mp3";
  TPlanRow replaces = Row("/music/e.mp3", TPlanStatus::ReplacesExisting);
  replaces.newPath = "/music/old.mp3";
  return {written,
          renamed,
          Row("/music/f.mp3", TPlanStatus::Unchanged),
          Row("/music/g.mp3", TPlanStatus::Skipped, "no tag"),
          Row("/music/h.mp3", TPlanStatus::Fails, "damaged tag"),
          Row("/music/i.mp3", TPlanStatus::TooLong),
          collides,
          Row("/music/j.mp3", TPlanStatus::CollidesExisting),
          replaces};
}

QTreeWidgetItem* ItemOf(const Tfrm_Preview& w, const QString& path) {
  const auto found = w.lv_Files->findItems(path, Qt::MatchExactly, Tfrm_Preview::kFileColumn);
  return found.size() == 1 ? found.first() : nullptr;
}

QStringList Visible(const Tfrm_Preview& w) {
  QStringList paths;
  for (int i = 0; i < w.lv_Files->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = w.lv_Files->topLevelItem(i);
    if (!item->isHidden()) paths << item->text(Tfrm_Preview::kFileColumn);
  }
  return paths;
}

using PreviewWindow = GuiTest;

TEST_F(PreviewWindow, CountsEveryStatusInOneGroupAndShowsEachRowWithItsChangeAndReason) {
  Tfrm_Preview w("/music", EveryStatus(), TRunSummary{});
  EXPECT_EQ(w.windowTitle(), "Preview");
  EXPECT_TRUE(w.isModal());
  EXPECT_EQ(w.Count(Tfrm_Preview::gAll), 9u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gChanges), 2u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gUnchanged), 1u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gSkipped), 1u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gFails), 2u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gCollisions), 3u);
  EXPECT_EQ(w.lbl_Counts->text(), "2 changes, 1 unchanged, 1 skipped, 2 would fail, 3 collisions");

  struct Expected {
    const char* path;
    const char* change;
    const char* status;
  };
  const Expected rows[] = {
      {"./sub/x.mp3", "ID3v2 Title: \"A\" → \"B\"\nID3v1 Artist: \"\" → \"Band\"", "changes"},
      {"./b.mp3", "→ ./B.mp3", "case-only change"},
      {"./f.mp3", "", "unchanged"},
      {"./g.mp3", "", "skipped (no tag)"},
      {"./h.mp3", "", "would fail (damaged tag)"},
      {"./i.mp3", "", "name too long"},
      {"./c.mp3", "→ ./same.mp3", "collides with another file of this batch (./d.mp3 too)"},
      {"./j.mp3", "", "collides with an existing file"},
      {"./e.mp3", "→ ./old.mp3", "replaces an existing file"},
  };
  ASSERT_EQ(w.lv_Files->topLevelItemCount(), 9);
  for (const Expected& r : rows) {
    SCOPED_TRACE(r.path);
    const QTreeWidgetItem* item = ItemOf(w, r.path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(Tfrm_Preview::kChangeColumn).toStdString(), r.change);
    EXPECT_EQ(item->text(Tfrm_Preview::kStatusColumn).toStdString(), r.status);
  }
  EXPECT_TRUE(w.btn_Apply->isEnabled());
  EXPECT_TRUE(w.btn_Close->isDefault()) << "Enter changes no file";
}

// The path and the change are not cut to a narrow column; a renamed folder is shown beside
// the folder, as the file rows are shown below it.
TEST_F(PreviewWindow, PathsAndChangesGetTheWidthTheyNeed) {
  TPlanRow file = Row("/music/album/" + std::string(60, 'x') + ".mp3", TPlanStatus::Changes, "");
  file.newPath = "/music/album/" + std::string(60, 'y') + ".mp3";
  TPlanRow folder = Row("/music/album", TPlanStatus::Changes, "");
  folder.folder = true;
  folder.newPath = "/music/Band - Album";
  Tfrm_Preview w("/music/album", {file, folder}, TRunSummary{});
  const QFontMetrics metrics(w.lv_Files->font());
  const QTreeWidgetItem* item =
      ItemOf(w, QString::fromStdString("./" + std::string(60, 'x') + ".mp3"));
  ASSERT_NE(item, nullptr);
  for (int column : {Tfrm_Preview::kFileColumn, Tfrm_Preview::kChangeColumn})
    EXPECT_GE(w.lv_Files->columnWidth(column), metrics.horizontalAdvance(item->text(column)))
        << column;
  const QTreeWidgetItem* folderItem = ItemOf(w, ".");
  ASSERT_NE(folderItem, nullptr);
  EXPECT_EQ(folderItem->text(Tfrm_Preview::kChangeColumn).toStdString(), "→ ../Band - Album");
}

TEST_F(PreviewWindow, AReplacingRenameIsToldByItsReasonAlone) {
  TPlanRow row =
      Row("/music/e.mp3", TPlanStatus::ReplacesExisting, "replaces the existing old.mp3");
  EXPECT_EQ(PlanStatusText(row), "replaces the existing old.mp3");
  row.reason.clear();
  EXPECT_EQ(PlanStatusText(row), "replaces an existing file");
  EXPECT_EQ(PlanStatusText(Row("/music/h.mp3", TPlanStatus::Fails, "damaged tag")),
            "would fail (damaged tag)");
}

TEST_F(PreviewWindow, PathsOutsideTheFolderAndTheFolderItselfAreShownWhole) {
  Tfrm_Preview w("/music/album", {}, TRunSummary{});
  EXPECT_EQ(w.ShownPath("/music/album"), ".");
  EXPECT_EQ(w.ShownPath("/music/album/a.mp3"), "./a.mp3");
  EXPECT_EQ(w.ShownPath("/music/album2/a.mp3"), "/music/album2/a.mp3");
  EXPECT_EQ(w.ShownPath("/music/Band - Album"), "/music/Band - Album");
  EXPECT_FALSE(w.btn_Apply->isEnabled()) << "nothing to apply";
}

TEST_F(PreviewWindow, TheFilterShowsOneGroupAtATime) {
  Tfrm_Preview w("/music", EveryStatus(), TRunSummary{});
  ASSERT_EQ(w.cb_Filter->count(), Tfrm_Preview::kGroupCount);
  struct Case {
    Tfrm_Preview::TGroup group;
    QStringList paths;
  };
  const Case cases[] = {
      {Tfrm_Preview::gChanges, {"./b.mp3", "./sub/x.mp3"}},
      {Tfrm_Preview::gUnchanged, {"./f.mp3"}},
      {Tfrm_Preview::gSkipped, {"./g.mp3"}},
      {Tfrm_Preview::gFails, {"./h.mp3", "./i.mp3"}},
      {Tfrm_Preview::gCollisions, {"./c.mp3", "./e.mp3", "./j.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // As the user picks it in the box.
    w.cb_Filter->setCurrentIndex(w.cb_Filter->findData(static_cast<int>(c.group)));
    QStringList shown = Visible(w);
    shown.sort();
    EXPECT_EQ(shown, c.paths);
  }
  w.cb_Filter->setCurrentIndex(w.cb_Filter->findData(static_cast<int>(Tfrm_Preview::gAll)));
  EXPECT_EQ(Visible(w).size(), 9);
}

TEST_F(PreviewWindow, AHeaderClickSortsByThatColumn) {
  Tfrm_Preview w("/music", EveryStatus(), TRunSummary{});
  EXPECT_EQ(w.lv_Files->topLevelItem(0)->text(Tfrm_Preview::kFileColumn), "./b.mp3")
      << "sorted by the path at first";
  w.lv_Files->sortByColumn(Tfrm_Preview::kStatusColumn, Qt::AscendingOrder);
  EXPECT_EQ(w.lv_Files->topLevelItem(0)->text(Tfrm_Preview::kStatusColumn), "case-only change");
  w.lv_Files->sortByColumn(Tfrm_Preview::kStatusColumn, Qt::DescendingOrder);
  EXPECT_EQ(w.lv_Files->topLevelItem(0)->text(Tfrm_Preview::kStatusColumn),
            "would fail (damaged tag)");
  EXPECT_TRUE(w.lv_Files->isSortingEnabled());
}

TEST_F(PreviewWindow, ApplyAcceptsAndCloseRejects) {
  for (const bool apply : {true, false}) {
    Tfrm_Preview w("/music", EveryStatus(), TRunSummary{});
    (apply ? w.btn_Apply : w.btn_Close)->click();
    EXPECT_EQ(w.result(), apply ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST_F(PreviewWindow, AStoppedPreviewSaysHowFarItGot) {
  TRunSummary summary;
  summary.files = 10;
  summary.unchanged = 3;
  summary.stopped = true;
  Tfrm_Preview w("/music", {Row("/music/a.mp3", TPlanStatus::Unchanged)}, summary);
  EXPECT_EQ(w.lbl_Counts->text().toStdString(),
            "Stopped after 3 of 10 files: 0 changes, 1 unchanged, 0 skipped, 0 would fail, 0 "
            "collisions");
}

// A rename's folder row is no file: its outcome is counted apart, as the run counts it, and
// one of a thing is said in the singular.
TEST_F(PreviewWindow, CountsTheFolderApartFromTheFiles) {
  TPlanRow folder = Row("/music", TPlanStatus::Skipped, "File tag contains a blank field.");
  folder.folder = true;
  TPlanRow a = Row("/music/a.mp3", TPlanStatus::Changes);
  a.newPath = "/music/A.mp3x";
  TPlanRow b = Row("/music/b.mp3", TPlanStatus::CollidesInBatch);
  b.newPath = "/music/A.mp3x";
  Tfrm_Preview w("/music", {folder, a, b}, TRunSummary{});
  EXPECT_EQ(w.Count(Tfrm_Preview::gAll), 2u);
  EXPECT_EQ(w.Count(Tfrm_Preview::gSkipped), 0u);
  EXPECT_EQ(w.FolderCount(Tfrm_Preview::gSkipped), 1u);
  EXPECT_EQ(w.lbl_Counts->text().toStdString(),
            "1 change, 0 unchanged, 0 skipped, 0 would fail, 1 collision; 1 folder: 1 skipped");
  // The folder's row is still there to be shown by its status.
  w.ShowGroup(Tfrm_Preview::gSkipped);
  EXPECT_EQ(Visible(w), QStringList{"."});
}

TEST_F(PreviewWindow, CaptionsAndFieldNamesComeFromTheLanguageFile) {
  const std::string file = scratch / "cs.xml";
  gui::WriteText(file, gui::LanguageFile("<General><Title value=\"Název\"/></General>\n"
                                         "<Preview><CountChanges value=\"změny: %d\"/>"
                                         "<CountChange value=\"změna: 1\"/>"
                                         "<ApplyButton value=\"&amp;Použít\"/>"
                                         "<StatusSkipped value=\"přeskočeno\"/></Preview>\n"));
  Translator.LoadLanguageFile(file);
  TPlanRow written = Row("/music/a.mp3", TPlanStatus::Changes);
  written.fields = {Title("A", "B")};
  Tfrm_Preview w("/music", {written, Row("/music/b.mp3", TPlanStatus::Skipped, "x")},
                 TRunSummary{});
  EXPECT_TRUE(w.lbl_Counts->text().startsWith("změna: 1, ")) << w.lbl_Counts->text().toStdString();
  EXPECT_EQ(w.btn_Apply->text(), "&Použít");
  EXPECT_EQ(ItemOf(w, "./a.mp3")->text(Tfrm_Preview::kChangeColumn), "ID3v2 Název: \"A\" → \"B\"");
  EXPECT_EQ(ItemOf(w, "./b.mp3")->text(Tfrm_Preview::kStatusColumn), "přeskočeno (x)");
}

class PreviewHost : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    owner.show();
    QObject::connect(
        &host, &TQtOperationHost::PreviewEnded, &owner,
        [this](TWindowHandle o, const std::vector<TPlanRow>& rows, const TRunSummary&) {
          ++previews;
          told = rows;
          EXPECT_EQ(o, HandleOf(&owner));
        });
    QObject::connect(&host, &TQtOperationHost::RunSummaryNoted, &owner, [this] { ++summaries; });
  }

  QWidget owner;
  TQtOperationHost host;
  int previews = 0, summaries = 0;
  std::vector<TPlanRow> told;
};

TEST_F(PreviewHost, ARunStartedInPreviewModeHandsItsRowsOverWhenItEnds) {
  host.SetJournal(std::make_shared<TNoJournal>());
  host.BeginPreview();
  EXPECT_EQ(host.Journal(), nullptr) << "a preview keeps no journal";
  bool sawJournal = true;
  StartWorker<TPlanRowWorker>(host, HandleOf(&owner), EveryStatus(), &sawJournal);
  EXPECT_TRUE(host.EndPreview());
  EXPECT_FALSE(host.Previewing());
  gui::FinishRun(host);
  EXPECT_FALSE(sawJournal);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(summaries, 0) << "a preview's counts are no run's for the status bar";
  ASSERT_EQ(told.size(), EveryStatus().size());
  EXPECT_EQ(told[0].path, "/music/sub/x.mp3");
  EXPECT_EQ(told[0].fields.size(), 2u);

  // The next run is a real one again, in the journal set for it.
  told.clear();
  StartWorker<TPlanRowWorker>(host, HandleOf(&owner), EveryStatus(), &sawJournal);
  gui::FinishRun(host);
  EXPECT_TRUE(sawJournal);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(summaries, 1);
  EXPECT_TRUE(told.empty());
}

TEST_F(PreviewHost, APreviewThatStartedNoWorkerEndsWithoutRows) {
  host.BeginPreview();
  EXPECT_TRUE(host.Previewing());
  EXPECT_FALSE(host.EndPreview());
  gui::FinishRun(host);
  EXPECT_EQ(previews, 0);
}

}  // namespace
