// The lookup window on the real Qt host against the tests' CDDB server: the list, its
// buttons, the album info box, the IDs typed by hand, and the album written.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>

#include "Version.h"
#include "app/clTrans.h"
#include "app/frmPreferences.h"
#include "app/frmPreview.h"
#include "core/frmProcessing.h"
#include "freedb/frmFreeDB.h"
#include "freedb/thFreeDB.h"
#include "gui/GuiSupport.h"
#include "support/CdFiles.h"
#include "support/CddbServer.h"
#include "support/LoopbackHttpServer.h"
#include "tags/MPEGaudio.h"

namespace {

std::vector<std::string> AlbumEntry() {
  std::vector<std::string> lines{"DTITLE=Čechomor / Proměny", "DYEAR=2001", "DGENRE=Folk"};
  for (int i = 0; i < 3; ++i)
    lines.push_back("TTITLE" + std::to_string(i) + "=Píseň " + std::to_string(i + 1));
  lines.push_back("EXTT0=live");
  return lines;
}

class FreeDBWindowTest : public gui::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    files_ = cd::WriteAlbum(album_, {12617, 27720, 22738});
    server_.Answer({{"discid", 200, "200 Disc ID is 2a0b7d03\r\n"},
                    {"cddb query", 200,
                     "211 Found inexact matches\r\nrock 2a0b7d03 Artist / Album\r\n"
                     "misc 2a0b7d03 Čechomor / Proměny\r\n.\r\n",
                     "ann example.org"},
                    {"cddb query", 200, "500 Invalid hello\r\n"},
                    {"cddb read misc 2a0b7d03", 200, Entry(AlbumEntry())},
                    {"cddb read", 200, "401 No such CD entry in database.\r\n"}});
    Open({album_.path().string()});
    window->frm_Preferences->ed_FreeDBEmail->setText(QStringLiteral("ann@example.org"));
  }
  void TearDown() override {
    SetDialogHook(nullptr);
    Tfrm_FreeDB::SetWebPageOpener(nullptr);
    MainWindowTest::TearDown();
  }
  std::unique_ptr<Tfrm_FreeDB> Lookup() {
    auto dialog = std::make_unique<Tfrm_FreeDB>(host, window->Handle(), *window->frm_Preferences,
                                                album_.path().string(), server_.Host(),
                                                kFreeDBDefaultMask, false, window.get());
    dialog->StartLookup();
    gui::FinishRun(host);
    return dialog;
  }
  std::string Title(std::size_t n) {
    TMPEGaudio audio;
    EXPECT_TRUE(audio.LoadFile(files_[n]));
    return audio.ID3v2().Title();
  }

  TCddbServer& server_ = CddbServer();
  fixture::TempDir album_;
  std::vector<std::string> files_;
  gui::TBoxAnswers boxes_;
};

TEST_F(FreeDBWindowTest, ListsTheMatchesAndContinueWritesTheSelectedOne) {
  auto dialog = Lookup();
  QTreeWidget& list = *dialog->lv_Albums;
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_TRUE(list.isEnabled());
  EXPECT_EQ(list.topLevelItem(1)->text(1), QStringLiteral("Čechomor / Proměny"));
  EXPECT_TRUE(list.isColumnHidden(0));
  EXPECT_TRUE(list.isColumnHidden(2));
  EXPECT_FALSE(dialog->btn_Go->isEnabled());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("FreeDB searching..."));
  EXPECT_EQ(server_.Requests().at(1).hello, "ann example.org Roriroz v" RORIROZ_VERSION);

  list.topLevelItem(1)->setSelected(true);
  EXPECT_TRUE(dialog->btn_Go->isEnabled());
  EXPECT_TRUE(dialog->btn_ShowAlbum->isEnabled());
  dialog->btn_Go->click();
  gui::FinishRun(host);
  EXPECT_EQ(server_.Requests().back().cmd, "cddb read misc 2a0b7d03");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Title(0), "Píseň 1");
  EXPECT_EQ(Title(2), "Píseň 3");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(FreeDBWindowTest, ViewAlbumInfoThenContinueWritesWithoutASecondRead) {
  auto dialog = Lookup();
  dialog->lv_Albums->topLevelItem(1)->setSelected(true);
  dialog->btn_ShowAlbum->click();
  gui::FinishRun(host);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].title.find("View album info"), std::string::npos);
  EXPECT_NE(boxes_.boxes[0].text.find("Track #1: Píseň 1"), std::string::npos);
  EXPECT_TRUE(dialog->AlbumLoaded());
  const std::size_t requests = server_.Requests().size();
  dialog->btn_Go->click();
  gui::FinishRun(host);
  EXPECT_EQ(server_.Requests().size(), requests);
  EXPECT_EQ(Title(1), "Píseň 2");
}

TEST_F(FreeDBWindowTest, NoMatchRowSaysWhyAndLeavesTheButtonsOff) {
  window->frm_Preferences->ed_FreeDBEmail->clear();
  // In the shipped English the key also captions the button, with its arrows.
  Translator.LoadLanguageFile(RORIROZ_SOURCE_DIR "/langs/en.xml");
  ASSERT_EQ(Translator.Translate("FreeDBFea", "Writing", ""), "FreeDB searching... >>");
  auto dialog = Lookup();
  gui::ResetTranslation(scratch);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("FreeDB searching..."));
  ASSERT_EQ(dialog->lv_Albums->topLevelItemCount(), 1);
  EXPECT_EQ(dialog->lv_Albums->topLevelItem(0)->text(1),
            QStringLiteral("No match or connection error: 500 Invalid hello"));
  EXPECT_FALSE(dialog->lv_Albums->isEnabled());
  EXPECT_FALSE(dialog->btn_Go->isEnabled());
  EXPECT_FALSE(dialog->btn_ShowAlbum->isEnabled());
}

TEST_F(FreeDBWindowTest, IdsTypedByHand) {
  auto dialog = Lookup();
  std::string opened;
  Tfrm_FreeDB::SetWebPageOpener([&](const std::string& page) { opened = page; });
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_id")->setText(QStringLiteral(" 2a0b7d03 "));
    d.findChild<QLineEdit*>("ed_categ")->setText(QStringLiteral("misc "));
    d.findChild<QPushButton*>("btn_OK")->click();
  });
  dialog->btn_InputIDByHand->click();
  gui::FinishRun(host);
  EXPECT_EQ(opened, Tfrm_FreeDB::SearchPage());
  EXPECT_EQ(server_.Requests().back().cmd, "cddb read misc 2a0b7d03");
  ASSERT_EQ(dialog->lv_Albums->topLevelItemCount(), 1);
  EXPECT_EQ(dialog->lv_Albums->topLevelItem(0)->text(0), QStringLiteral("2a0b7d03"));
  EXPECT_EQ(dialog->lv_Albums->topLevelItem(0)->text(1), QStringLiteral("Čechomor / Proměny"));
  EXPECT_TRUE(dialog->AlbumLoaded());
  EXPECT_EQ(dialog->Album().TrackExtras[0], "live");

  // An entry that is not there: the error box, and the list stays.
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_id")->setText(QStringLiteral("00000000"));
    d.findChild<QLineEdit*>("ed_categ")->setText(QStringLiteral("rock"));
    d.findChild<QPushButton*>("btn_OK")->click();
  });
  dialog->btn_InputIDByHand->click();
  gui::FinishRun(host);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("Error occured during search."), std::string::npos);
}

TEST_F(FreeDBWindowTest, WritingTabButtonAndLocalFileEntry) {
  // Shown, the window starts its lookup by itself, with the preferences' server.
  window->frm_Preferences->ed_FreeDBOwnServer->setText(QString::fromStdString(server_.Host()));
  std::string shown;
  int rows = 0;
  SetDialogHook([&](QDialog& d) {
    shown = d.objectName().toStdString();
    d.show();
    QCoreApplication::processEvents();
    gui::FinishRun(host);
    rows = d.findChild<QTreeWidget*>("lv_Albums")->topLevelItemCount();
    d.reject();
  });
  window->btn_FreeDBWritingFea->click();
  EXPECT_EQ(shown, "frm_FreeDB");
  EXPECT_EQ(rows, 2);

  const std::string entry = scratch / "album.xmcd";
  gui::WriteText(entry, "DTITLE=Ann / Songs\nTTITLE0=First\nTTITLE1=Second\nTTITLE2=Third\n");
  window->frm_Preferences->chB_v1->setChecked(false);
  window->chB_Title->setChecked(true);  // the Writing tab's fields choose what is written
  SetDialogHook([&](QDialog& d) {
    auto& open = static_cast<QFileDialog&>(d);
    open.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(entry));
    QMetaObject::invokeMethod(&open, "accept", Qt::DirectConnection);
  });
  window->mi_FreeDBLocalFile->trigger();
  gui::FinishRun(host);
  EXPECT_EQ(Title(0), "First");
  EXPECT_EQ(Title(2), "Third");
}

TEST_F(FreeDBWindowTest, PreviewOfTheAlbumsWriteAndOfTheLocalFileChangesNothingUntilApply) {
  EXPECT_TRUE(Lookup()->btn_Preview->isHidden()) << "no preview without the main window's hook";
  window->frm_Preferences->ed_FreeDBOwnServer->setText(QString::fromStdString(server_.Host()));
  window->frm_Preferences->chB_v1->setChecked(false);
  const fixture::Bytes before = fixture::ReadFile(files_[0]);
  std::vector<std::size_t> previewed;
  bool apply = false;
  const auto answerPreview = [&](QDialog& d) {
    auto* preview = qobject_cast<Tfrm_Preview*>(&d);
    if (preview == nullptr) return false;
    previewed.push_back(preview->Count(Tfrm_Preview::gChanges));
    (apply ? preview->btn_Apply : preview->btn_Close)->click();
    return true;
  };
  SetDialogHook([&](QDialog& d) {
    if (answerPreview(d)) return;
    d.show();
    QCoreApplication::processEvents();
    gui::FinishRun(host);
    d.findChild<QTreeWidget*>("lv_Albums")->topLevelItem(1)->setSelected(true);
    auto* button = d.findChild<QPushButton*>("btn_Preview");
    ASSERT_TRUE(button->isVisible());
    button->click();
    gui::FinishRun(host);  // the album's read
  });
  window->btn_FreeDBWritingFea->click();
  gui::FinishRun(host);
  EXPECT_EQ(previewed, std::vector<std::size_t>{3});
  EXPECT_EQ(fixture::ReadFile(files_[0]), before);

  const std::string entry = scratch / "album.xmcd";
  gui::WriteText(entry, "DTITLE=Ann / Songs\nTTITLE0=First\nTTITLE1=Second\nTTITLE2=Third\n");
  window->chB_Title->setChecked(true);
  apply = true;
  SetDialogHook([&](QDialog& d) {
    if (answerPreview(d)) return;
    auto& open = static_cast<QFileDialog&>(d);
    open.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(entry));
    QMetaObject::invokeMethod(&open, "accept", Qt::DirectConnection);
  });
  window->mi_PreviewFreeDBLocalFile->trigger();
  gui::FinishRun(host);
  EXPECT_EQ(previewed, (std::vector<std::size_t>{3, 3}));
  EXPECT_EQ(Title(0), "First") << "written by Apply";
  EXPECT_EQ(Title(2), "Third");
}

// The menu's local file goes through the same check as the command line's: an entry of one
// track writes file 1 only, and the status bar counts the others as skipped; a file that is
// no entry is refused with the reading error and writes nothing.
TEST_F(FreeDBWindowTest, LocalFileShorterThanTheFolderOrNoEntry) {
  window->frm_Preferences->chB_v1->setChecked(false);
  window->chB_Title->setChecked(true);
  const auto pick = [&](const std::string& path) {
    SetDialogHook([path](QDialog& d) {
      auto& open = static_cast<QFileDialog&>(d);
      open.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
      QMetaObject::invokeMethod(&open, "accept", Qt::DirectConnection);
    });
    window->mi_FreeDBLocalFile->trigger();
    gui::FinishRun(host);
  };
  const std::string shorter = scratch / "one.xmcd";
  gui::WriteText(shorter, "# xmcd\nDTITLE=Ann / Songs\nTTITLE0=First\n");
  const std::uint64_t second = fixture::Digest(fixture::ReadFile(files_[1]));
  const std::uint64_t third = fixture::Digest(fixture::ReadFile(files_[2]));
  pick(shorter);
  EXPECT_EQ(Title(0), "First");
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(files_[1])), second);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(files_[2])), third);
  EXPECT_NE(window->RunSummaryShown().find("3 files: 1 changed, 2 skipped"), std::string::npos)
      << window->RunSummaryShown();
  EXPECT_TRUE(boxes_.boxes.empty());

  const std::uint64_t before = fixture::Digest(fixture::ReadFile(files_[0]));
  const std::string notes = scratch / "notes.txt";
  gui::WriteText(notes, "hello\n");
  pick(notes);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("Could not read the file " + notes + " ."), std::string::npos)
      << boxes_.boxes[0].text;
  EXPECT_NE(boxes_.boxes[0].text.find("not an xmcd entry"), std::string::npos);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(files_[0])), before);
  EXPECT_EQ(Title(0), "First");
}

}  // namespace

namespace {

TEST_F(FreeDBWindowTest, EmailIsAPreferenceOfTheFreeDBPage) {
  Tfrm_Preferences& p = *window->frm_Preferences;
  EXPECT_EQ(p.ed_FreeDBEmail->parentWidget()->objectName(), QStringLiteral("ts_FreeDB"));
  p.ed_FreeDBEmail->setText(QStringLiteral(" bob@example.net "));
  p.SavePreferences();
  EXPECT_EQ(Stored("Global", "FreeDBEmail"), "bob@example.net");
  p.ed_FreeDBEmail->clear();
  p.LoadPreferences();
  EXPECT_EQ(p.FreeDBEmail(), "bob@example.net");
}

}  // namespace

namespace {

TEST_F(FreeDBWindowTest, StopAbandonsTheLookupOfASilentServerAtOnce) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  Tfrm_FreeDB dialog(host, window->Handle(), *window->frm_Preferences, album_.path().string(),
                     hanging.Url(), kFreeDBDefaultMask, false, window.get());
  Tfrm_FreeDB::SetWebPageOpener([](const std::string&) {});
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_id")->setText(QStringLiteral("2a0b7d03"));
    d.findChild<QLineEdit*>("ed_categ")->setText(QStringLiteral("misc"));
    d.findChild<QPushButton*>("btn_OK")->click();
  });
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Stop");
    if (byEscape) {
      dialog.btn_InputIDByHand->click();  // a read of typed IDs
    } else {
      dialog.StartLookup();
    }
    hanging.WaitForRequests(byEscape ? 2 : 1);
    auto* progress = dialog.findChild<Tfrm_Processing*>(QStringLiteral("frm_Processing"));
    ASSERT_NE(progress, nullptr);
    const auto stoppedAt = std::chrono::steady_clock::now();
    if (byEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(progress, &escape);
    } else {
      progress->btn_Stop->click();
    }
    gui::FinishRun(host);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(45))
        << "the server never answers; the time-out is 60 s";
    EXPECT_EQ(hanging.Requests().size(), byEscape ? 2u : 1u) << "no query after a stopped discid";
    EXPECT_TRUE(boxes_.boxes.empty()) << "the user's Stop shows no error";
    EXPECT_TRUE(window->isEnabled() || dialog.isEnabled());
  }
}

}  // namespace
