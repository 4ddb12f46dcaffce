// Previews started from the main window on real folders of generated MP3 files: the entries
// that start them, the results window they open, and Apply and Close.
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "app/frmPreview.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"
#include "writing/frmTagFromFilename.h"

namespace {

namespace fs = std::filesystem;
using gui::MainWindowTest;

std::vector<std::string> Arg(const std::string& path) {
  return {path};
}

std::vector<std::string> Texts(const QMenu* menu) {
  std::vector<std::string> texts;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) texts.push_back(a->text().toStdString());
  return texts;
}

bool Has(const QMenu* menu, const std::string& text) {
  const auto texts = Texts(menu);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::map<std::string, fixture::Bytes> Snapshot(const std::string& folder) {
  std::map<std::string, fixture::Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder)] = fixture::ReadFile(e.path());
  return files;
}

// What the results window showed: path -> {change, status}; and its counts line.
struct TShown {
  int windows = 0;
  std::map<std::string, std::pair<std::string, std::string>> rows;
  std::string counts;
  std::size_t changes = 0;
};

// Answers the results window with Apply or Close after noting what it shows.
void AnswerPreview(TShown& shown, bool apply) {
  SetDialogHook([&shown, apply](QDialog& d) {
    auto* preview = qobject_cast<Tfrm_Preview*>(&d);
    ASSERT_NE(preview, nullptr) << d.objectName().toStdString();
    ++shown.windows;
    shown.counts = preview->lbl_Counts->text().toStdString();
    shown.changes = preview->Count(Tfrm_Preview::gChanges);
    for (int i = 0; i < preview->lv_Files->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = preview->lv_Files->topLevelItem(i);
      shown.rows[item->text(Tfrm_Preview::kFileColumn).toStdString()] = {
          item->text(Tfrm_Preview::kChangeColumn).toStdString(),
          item->text(Tfrm_Preview::kStatusColumn).toStdString()};
    }
    (apply ? preview->btn_Apply : preview->btn_Close)->click();
  });
}

void WriteArtistOnly(Voru_ZaduzidErez& w, const QString& artist) {
  for (const auto& row : w.TagRows()) row.check->setChecked(false);
  w.chB_Artist->setChecked(true);
  w.ed_Artist->setText(artist);
}

TEST_F(MainWindowTest, GoPopupsAndFeatureButtonsOfferAPreview) {
  Voru_ZaduzidErez& w = Open();
  EXPECT_TRUE(Has(w.pm_GoWrite, "Preview..."));
  EXPECT_TRUE(Has(w.pm_GoWrite, "Preview: title from file..."));
  EXPECT_TRUE(Has(w.pm_GoWrite, "Preview: track from file-order..."));
  EXPECT_TRUE(Has(w.pm_GoRename, "Preview..."));
  EXPECT_TRUE(Has(w.pm_GoRename, "Preview: allow creating directories in formula..."));
  EXPECT_TRUE(Has(w.pm_FreeDB, "Preview: use the local FreeDB file..."));
  const std::pair<QPushButton*, std::vector<std::string>> features[] = {
      {w.btn_RemoveDiakWritingFea, {"Preview..."}},
      {w.btn_TagFromFileNameWritingFea, {"Preview..."}},
      {w.btn_TagSynchronizingFea,
       {"Preview: from ID3v2 to ID3v1...", "Preview: from ID3v1 to ID3v2..."}},
      {w.btn_CharacterSubstWritingFea, {"Preview..."}},
      {w.btn_RemoveTagWritingFea, {"Preview..."}},
      {w.btn_RemoveDiakRenamingFea, {"Preview..."}},
      {w.btn_CharacterSubtsRenamingFea,
       {"Preview: 'space' to 'underscore'...", "Preview: 'underscore' to 'space'...",
        "Preview: user select chars..."}},
      {w.btn_CapitalizeFirstLetterRenamingFea, {"Preview..."}},
  };
  for (const auto& [button, entries] : features) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->contextMenuPolicy(), Qt::CustomContextMenu);
    QMenu* menu = Voru_ZaduzidErez::PreviewMenuOf(button);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu), entries);
  }
}

// Three files under ./ and ./sub, ID3v1 only: b.mp3 has the artist already.
class PreviewRunTest : public MainWindowTest {
 protected:
  Voru_ZaduzidErez& OpenOnSongs() {
    gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}, {"b.mp3", "New Artist", "Two", 2}});
    gui::WriteSongs(music, {{"c.mp3", "Old", "Three", 3}}, "sub");
    Voru_ZaduzidErez& w = Open(Arg(music.path()));
    w.frm_Preferences->chB_SubDir->setChecked(true);
    w.frm_Preferences->chB_v2->setChecked(false);
    WriteArtistOnly(w, "New Artist");
    return w;
  }
  std::string Artist(const std::string& file) {
    TMPEGaudio audio;
    EXPECT_TRUE(audio.LoadFile(music / file)) << file;
    return audio.ID3v1().Artist();
  }
  fs::path JournalFolder() const { return state.path() / "Roriroz/journal"; }
  std::size_t Journals() const {
    if (!fs::exists(JournalFolder())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(JournalFolder()), {}));
  }

  fixture::TempDir music;
  TShown shown;
  gui::TBoxAnswers boxes;  // a box no test expects is answered, not left waiting
};

const std::map<std::string, std::pair<std::string, std::string>> kWriteRows = {
    {"./a.mp3", {"ID3v1 Artist: \"Old\" → \"New Artist\"", "changes"}},
    {"./b.mp3", {"", "unchanged"}},
    {"./sub/c.mp3", {"ID3v1 Artist: \"Old\" → \"New Artist\"", "changes"}},
};

TEST_F(PreviewRunTest, APreviewShowsEveryFileAndCloseChangesNoByte) {
  Voru_ZaduzidErez& w = OpenOnSongs();
  const auto before = Snapshot(music.path());
  AnswerPreview(shown, false);
  w.mi_PreviewWrite->trigger();
  gui::FinishRun(host);
  ASSERT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.rows, kWriteRows);
  EXPECT_EQ(shown.counts, "2 changes, 1 unchanged, 0 skipped, 0 would fail, 0 collisions");
  EXPECT_EQ(Snapshot(music.path()), before);
  EXPECT_EQ(w.RunSummaryShown(), "") << "a preview's counts are not a run's";
  EXPECT_EQ(Journals(), 0u);
  EXPECT_TRUE(w.isEnabled());
}

TEST_F(PreviewRunTest, ApplyChangesExactlyThePreviewedFiles) {
  Voru_ZaduzidErez& w = OpenOnSongs();
  const auto before = Snapshot(music.path());
  AnswerPreview(shown, true);
  w.mi_PreviewWrite->trigger();
  gui::FinishRun(host);
  ASSERT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.rows, kWriteRows);
  EXPECT_EQ(Artist("a.mp3"), "New Artist");
  EXPECT_EQ(Artist("sub/c.mp3"), "New Artist");
  EXPECT_EQ(fixture::ReadFile(music / "b.mp3"), before.at("b.mp3"));
  EXPECT_EQ(w.RunSummaryShown(), "3 files: 2 written, 1 unchanged, 0 skipped, 0 failed");
}

TEST_F(PreviewRunTest, ARenamePreviewShowsNewNamesAndCollisions) {
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}, {"b.mp3", "Band", "Two", 2}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.chB_FolderRename->setChecked(false);
  const auto before = Snapshot(music.path());
  w.ed_RenamingFormula->setEditText("%Artist");
  AnswerPreview(shown, false);
  w.mi_PreviewRename->trigger();
  gui::FinishRun(host);
  ASSERT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.changes, 1u);
  EXPECT_NE(shown.counts.find("1 change, 0 unchanged, 0 skipped, 0 would fail, 1 collision"),
            std::string::npos)
      << shown.counts;
  EXPECT_EQ(Snapshot(music.path()), before);

  w.ed_RenamingFormula->setEditText("%Title");
  shown = {};
  AnswerPreview(shown, true);
  w.mi_PreviewRename->trigger();
  gui::FinishRun(host);
  const std::map<std::string, std::pair<std::string, std::string>> rows = {
      {"./a.mp3", {"→ ./One.mp3", "changes"}}, {"./b.mp3", {"→ ./Two.mp3", "changes"}}};
  EXPECT_EQ(shown.rows, rows);
  EXPECT_EQ(Snapshot(music.path()),
            (std::map<std::string, fixture::Bytes>{{"One.mp3", before.at("a.mp3")},
                                                   {"Two.mp3", before.at("b.mp3")}}));
}

// An overwrite onto a file the run's journal could not keep (another file system, over the
// limit): the preview says it fails, as the run would refuse it.
TEST_F(PreviewRunTest, AnOverwriteTheJournalCouldNotKeepFailsInThePreview) {
  char shm[] = "/dev/shm/roriroz-state-XXXXXX";
  if (::mkdtemp(shm) == nullptr) GTEST_SKIP() << "/dev/shm cannot be written";
  const std::string other = shm;
  if (fs::status(other).type() != fs::file_type::directory || [&] {
        struct stat a {
        }, b{};
        return ::stat(other.c_str(), &a) != 0 || ::stat(music.path().c_str(), &b) != 0 ||
               a.st_dev == b.st_dev;
      }()) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the file system of the music";
  }
  setenv("XDG_STATE_HOME", other.c_str(), 1);
  gui::WriteSongs(music, {{"a.mp3", "Band", "0", 2}});
  gui::WriteSongs(music, {{"0.mp3", "Band", "0", 1}}, "sub");
  fs::resize_file(music / "sub/0.mp3", std::uintmax_t{600} << 20);  // sparse
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.chB_FolderRename->setChecked(false);
  w.chB_Overwrite->setChecked(true);
  w.chB_Overwrite_SameAudioLength->setChecked(false);
  w.frm_Preferences->chB_SubDir->setChecked(false);
  w.ed_RenamingFormula->setEditText("sub\\%Title");
  AnswerPreview(shown, false);
  w.mi_PreviewCreatingDirectories->trigger();
  gui::FinishRun(host);
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  fs::remove_all(other);
  ASSERT_EQ(shown.windows, 1);
  ASSERT_EQ(shown.rows.count("./a.mp3"), 1u);
  EXPECT_EQ(shown.rows["./a.mp3"].second.rfind("would fail", 0), 0u)
      << shown.rows["./a.mp3"].second;
  EXPECT_NE(shown.rows["./a.mp3"].second.find("could not be kept for undo"), std::string::npos)
      << shown.rows["./a.mp3"].second;
}

TEST_F(PreviewRunTest, AFeatureButtonsPreviewRunsItsOwnOperation) {
  Voru_ZaduzidErez& w = OpenOnSongs();
  const auto before = Snapshot(music.path());
  AnswerPreview(shown, false);
  Voru_ZaduzidErez::PreviewMenuOf(w.btn_RemoveTagWritingFea)->actions().first()->trigger();
  gui::FinishRun(host);
  EXPECT_TRUE(boxes.boxes.empty()) << "no \"Are you sure?\" before a preview";
  ASSERT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.changes, 3u);
  EXPECT_EQ(shown.rows.at("./a.mp3").first, "ID3v1 tag: removed");
  EXPECT_EQ(Snapshot(music.path()), before);
}

TEST_F(PreviewRunTest, TagFromFilenameAsksItsExpressionOnceForThePreviewAndApply) {
  gui::WriteSongs(music, {{"01 - Song.mp3", "Band", "Old", 0}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.frm_Preferences->chB_v2->setChecked(false);
  int asked = 0;
  SetDialogHook([&](QDialog& d) {
    if (auto* preview = qobject_cast<Tfrm_Preview*>(&d)) {
      ++shown.windows;
      shown.changes = preview->Count(Tfrm_Preview::gChanges);
      preview->btn_Apply->click();
      return;
    }
    auto* dialog = qobject_cast<Tfrm_TagFromFilename*>(&d);
    ASSERT_NE(dialog, nullptr);
    ++asked;
    dialog->ed_Expression->setEditText("(..) - (.*)");
    ASSERT_EQ(dialog->MatchRowCount(), 2);
    auto choose = [](QComboBox* box, int field) {
      for (int i = 0; i < box->count(); ++i)
        if (GetPairedComboValue(box->itemText(i).toStdString()) == std::to_string(field))
          box->setCurrentIndex(i);
    };
    choose(dialog->KamCB(0), tfTrack);
    choose(dialog->KamCB(1), tfTitle);
    dialog->btn_Go->click();
  });
  const auto before = Snapshot(music.path());
  Voru_ZaduzidErez::PreviewMenuOf(w.btn_TagFromFileNameWritingFea)->actions().first()->trigger();
  gui::FinishRun(host);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(shown.windows, 1);
  EXPECT_EQ(shown.changes, 1u);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music / "01 - Song.mp3"));
  EXPECT_EQ(audio.ID3v1().Title(), "Song");
  EXPECT_EQ(audio.ID3v1().Track(), 1);
  EXPECT_NE(fixture::ReadFile(music / "01 - Song.mp3"), before.at("01 - Song.mp3"));
}

// The folder changes between the preview and Apply: one file is moved to another name and
// one retagged (the same size). The run checks each file again and leaves the one under a name
// the preview did not show (nobody saw its change); afterwards the window says what came out
// otherwise and shows which: each such row marked with what the preview said, the folder's row
// apart from the files.
TEST_F(PreviewRunTest, ApplyTellsWhatCameOutOtherwiseThanPreviewed) {
  gui::WriteSongs(
      music,
      {{"a.mp3", "Band", "One", 1}, {"b.mp3", "Band", "Two", 2}, {"c.mp3", "Band", "Three", 3}},
      "album");
  const std::string album = music / "album";
  Voru_ZaduzidErez& w = Open(Arg(album));
  w.ed_RenamingFormula->setEditText("%Artist - %Title");
  w.chB_FolderRename->setChecked(true);
  w.ed_FolderFormula->setEditText("%Artist");
  struct TMarked {
    std::string change, previewed;
  };
  std::map<std::string, TMarked> marked;
  std::map<std::string, std::string> statuses;
  std::vector<std::string> hidden;  // rows not marked, hidden at first
  std::string title, counts;
  bool applyOffered = true;
  int windows = 0;
  SetDialogHook([&](QDialog& d) {
    auto* preview = qobject_cast<Tfrm_Preview*>(&d);
    ASSERT_NE(preview, nullptr);
    if (++windows == 1) {
      ASSERT_EQ(preview->lv_Files->topLevelItemCount(), 4);
      fs::rename(album + "/a.mp3", album + "/aa.mp3");
      fixture::WriteFile(album + "/c.mp3", gui::SongBytes({"c.mp3", "Other", "Three", 3}));
      preview->btn_Apply->click();
      return;
    }
    title = preview->windowTitle().toStdString();
    counts = preview->lbl_Counts->text().toStdString();
    applyOffered = preview->btn_Apply->isEnabled() && !preview->btn_Apply->isHidden();
    for (int i = 0; i < preview->lv_Files->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = preview->lv_Files->topLevelItem(i);
      const std::string file = item->text(Tfrm_Preview::kFileColumn).toStdString();
      if (!preview->Marked(item)) {
        if (item->isHidden()) hidden.push_back(file);
        continue;
      }
      EXPECT_FALSE(item->isHidden()) << file;
      EXPECT_TRUE(item->font(Tfrm_Preview::kFileColumn).bold()) << file;
      marked[file] = {item->text(Tfrm_Preview::kChangeColumn).toStdString(),
                      item->text(Tfrm_Preview::kPreviewColumn).toStdString()};
      statuses[file] = item->text(Tfrm_Preview::kStatusColumn).toStdString();
    }
    preview->btn_Close->click();
  });
  w.mi_PreviewRename->trigger();
  gui::FinishRun(host);

  ASSERT_EQ(windows, 2);
  EXPECT_EQ(title, "Differences from the preview");
  EXPECT_FALSE(applyOffered);
  EXPECT_EQ(counts.substr(0, counts.find('\n')),
            "3 files and the folder differed from the preview");
  EXPECT_EQ(w.RunSummaryShown(),
            "3 files: 2 renamed, 0 unchanged, 1 skipped, 0 failed; 1 folder: 1 renamed, 0 "
            "unchanged, 0 skipped, 0 failed — 3 files and the folder differed from the preview");
  const std::map<std::string, TMarked> expected = {
      {".", {"→ ../Other", "changes: → ../Band"}},  // the renamed folder, beside the old
      {"./a.mp3", {"", "changes: → ./Band - One.mp3"}},
      {"./aa.mp3", {"", "no row in the preview"}},
      {"./c.mp3", {"→ ./Other - Three.mp3", "changes: → ./Band - Three.mp3"}},
  };
  for (const auto& [file, m] : marked) {
    SCOPED_TRACE(file);
    ASSERT_EQ(expected.count(file), 1u);
    EXPECT_EQ(m.change, expected.at(file).change);
    EXPECT_EQ(m.previewed, expected.at(file).previewed);
  }
  EXPECT_EQ(marked.size(), expected.size());
  EXPECT_EQ(hidden, std::vector<std::string>{"./b.mp3"});
  EXPECT_TRUE(fs::exists(music / "Other/Other - Three.mp3"));
  EXPECT_EQ(statuses["./aa.mp3"], "skipped (not in the preview)");
  EXPECT_TRUE(fs::exists(music / "Other/aa.mp3")) << "not renamed";
}

}  // namespace
