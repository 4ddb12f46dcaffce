// The main window's version checks against a server on 127.0.0.1: the silent one at
// start-up and the Help menu's "Check for new version".
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "support/LoopbackHttpServer.h"

namespace {

struct TShownBox {
  std::string title, text;
  QMessageBox::Icon icon;
  Qt::TextFormat format;
  bool ownerEnabled;
};

class VersionCheckTest : public gui::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    SetDialogHook([this](QDialog& d) {
      auto* box = qobject_cast<QMessageBox*>(&d);
      ASSERT_NE(box, nullptr);
      boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                       box->textFormat(), window && window->isEnabled()});
      d.accept();
    });
  }
  // Settings naming `server`, with the start-up check on or off.
  void Settings(const std::string& server, bool atStart, const std::string& extra = "") {
    WriteIni("[Global]\nVersionCheckURL=" + server + "\nNewVerAtStart=" + (atStart ? "1" : "0") +
             "\n" + extra);
  }

  std::vector<TShownBox> boxes;
};

TLoopbackHttpServer::TScript Answer(const std::string& body) {
  return [body](const std::string&) { return TLoopbackHttpServer::Reply(body); };
}

TEST_F(VersionCheckTest, StartUpShowsOnlyANewerVersionWithItsNotesAsPlainText) {
  const std::string notes = "<b>Bold</b> <a href=\"https://example.org/\">a link</a>";
  TLoopbackHttpServer newer(Answer("roriroz\n99.0.0\n" + notes + "\n"));
  Settings(newer.Url(), true);
  Open();
  gui::FinishRun(host);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "New version found!");
  EXPECT_EQ(boxes[0].text, "What's new?\r\n\r\n" + notes + "\r\n");
  EXPECT_EQ(boxes[0].format, Qt::PlainText);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  ASSERT_EQ(newer.Requests().size(), 1u);
  EXPECT_EQ(newer.Requests()[0].rfind("GET /?program=roriroz&ver=" + window->VersionText + " ", 0),
            0u);
  window.reset();

  // Nothing but a newer version is shown at start-up; no check when the preference is off.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  for (const std::string& server : {std::string(), closed}) {
    Settings(server, true);
    Open();
    gui::FinishRun(host);
    window.reset();
  }
  TLoopbackHttpServer current(Answer("roriroz\n0.0.1\n"));
  Settings(current.Url(), true);
  Open();
  gui::FinishRun(host);
  window.reset();
  Settings(newer.Url(), false);
  Open();
  gui::FinishRun(host);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(current.Requests().size(), 1u);
  EXPECT_EQ(newer.Requests().size(), 1u);
}

TEST_F(VersionCheckTest, TheStartUpCheckSpeaksTheLanguageLoadedAfterItStarted) {
  gui::WriteText(langs / "cs.xml",
                 gui::LanguageFile("<NewVer><NewVersionFound value=\"Je k dispozici nová verze!\"/>"
                                   "<WhatsNew value=\"Co je nového?\"/></NewVer>"));
  TLoopbackHttpServer newer(Answer("roriroz\n99.0.0\n"));
  Settings(newer.Url(), true, "Trans=cs\n");
  Open();
  gui::FinishRun(host);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Je k dispozici nová verze!");
  EXPECT_EQ(boxes[0].text, "Co je nového?\r\n\r\n");
}

TEST_F(VersionCheckTest, TheMenuCommandReportsEveryOutcomeAfterItsProgressWindow) {
  TLoopbackHttpServer current(Answer("roriroz\n0.0.1\n"));
  Settings(current.Url(), false);
  Open();
  window->a_NewVer->trigger();
  EXPECT_FALSE(window->isEnabled());  // the progress window covers the main window
  gui::FinishRun(host);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "No new version found");
  const std::string& v = window->VersionText;
  EXPECT_EQ(boxes[0].text, "Using current version (" + v.substr(0, v.size() - 2) + ").");
  EXPECT_TRUE(boxes[0].ownerEnabled);
  window.reset();

  Settings("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()), false);
  Open();
  window->a_NewVer->trigger();
  gui::FinishRun(host);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, "Error!");
  EXPECT_EQ(boxes[1].text, "An error occured during new version check.");
  EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(VersionCheckTest, ClosingDuringACheckNeitherWaitsNorShowsAnything) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  Settings(hanging.Url(), true);
  Open();
  hanging.WaitForRequests(1);
  EXPECT_TRUE(Close());
  window.reset();
  // The request is abandoned: the thread ends long before the client's 90 s time-out.
  gui::FinishRun(host);
  hanging.WaitForClientClose();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(VersionCheckTest, StopOrEscapeAbandonsTheMenuCheckAtOnceWithNoBox) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  Settings(hanging.Url(), false);
  Open();
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Stop");
    window->a_NewVer->trigger();
    hanging.WaitForRequests(byEscape ? 2 : 1);
    auto* progress = window->findChild<Tfrm_Processing*>(QStringLiteral("frm_Processing"));
    ASSERT_NE(progress, nullptr);
    const auto stoppedAt = std::chrono::steady_clock::now();
    if (byEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(progress, &escape);
    } else {
      progress->btn_Stop->click();
    }
    gui::FinishRun(host);
    // The server never answers; the client's time-out is 90 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(45));
    hanging.WaitForClientClose();
    EXPECT_TRUE(boxes.empty()) << "a stopped check shows no error";
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->findChild<Tfrm_Processing*>(QStringLiteral("frm_Processing")), nullptr);
  }
}

TEST_F(VersionCheckTest, TheMainWindowClosesDuringTheMenuCheck) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  Settings(hanging.Url(), false);
  Open();
  window->a_NewVer->trigger();
  hanging.WaitForRequests(1);
  EXPECT_TRUE(Close()) << "a version check loses nothing when the program closes";
  window.reset();
  gui::FinishRun(host);
  hanging.WaitForClientClose();
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
