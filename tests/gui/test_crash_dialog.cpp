// The crash dialog offscreen, and real processes that fail in each of the ways that reach it.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/frmProcessing.h"
#include "crash/frmExceptDlgMail.h"
#include "gui/GuiSupport.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TCrashInfo Error(const std::string& message) {
  TCrashInfo info;
  info.message = message;
  info.className = "std::runtime_error";
  return info;
}

void WaitForReport(TExceptionDialogMail& d) {
  while (!d.ReportBuilt()) QCoreApplication::processEvents();
}

class CrashDialogTest : public gui::GuiTest {};

TEST_F(CrashDialogTest, MessageTitleAndReportText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Disk full", "Disk full."},
      {"Disk full.", "Disk full."},
      {"first\nsecond", "first\nsecond."},
  };
  for (const auto& [message, shown] : cases) {
    TExceptionDialogMail d;
    d.SetError(Error(message));
    EXPECT_EQ(d.TextLabel->toPlainText().toStdString(), shown);
    EXPECT_EQ(d.windowTitle(), QApplication::applicationDisplayName() + " - application error");
    const std::string report = d.ReportText();
    EXPECT_EQ(report.rfind(NormaliseCrashMessage(message) + "\r\n\r\nException class: "
                                                            "std::runtime_error\r\n",
                           0),
              0u)
        << report;
  }
}

TEST_F(CrashDialogTest, DetailsToggleCaptionsAndHeights) {
  TExceptionDialogMail d;
  d.SetError(Error("Disk full"));
  d.ShownFromMainThread = true;
  EXPECT_FALSE(d.DetailsBtn->isEnabled());  // until the report is built
  d.show();
  WaitForReport(d);
  EXPECT_TRUE(d.DetailsBtn->isEnabled());
  EXPECT_TRUE(d.OkBtn->hasFocus() || !d.isActiveWindow());

  const int collapsed = d.Bevel1->geometry().bottom() + 1;
  EXPECT_EQ(d.DetailsBtn->text(), "Details >>");
  EXPECT_EQ(d.CollapsedHeight, collapsed);
  EXPECT_EQ(d.height(), collapsed);
  EXPECT_EQ(d.minimumHeight(), collapsed);
  EXPECT_EQ(d.maximumHeight(), collapsed);
  EXPECT_FALSE(d.DetailsMemo->isEnabled());
  EXPECT_EQ(d.minimumWidth(), 200);

  d.DetailsBtn->click();
  EXPECT_EQ(d.DetailsBtn->text(), "<< Details");
  EXPECT_EQ(d.height(), 255);
  EXPECT_EQ(d.minimumHeight(), collapsed + 100);
  EXPECT_TRUE(d.DetailsMemo->isEnabled());
  EXPECT_EQ(d.DetailsMemo->geometry().bottom() + 1, d.height() - 3);
  EXPECT_EQ(d.DetailsMemo->font().family(), "Courier New");
  EXPECT_EQ(d.DetailsMemo->lineWrapMode(), QPlainTextEdit::NoWrap);

  d.resize(d.width(), 400);  // the user's height is kept for the next time
  d.DetailsBtn->click();
  EXPECT_EQ(d.DetailsBtn->text(), "Details >>");
  EXPECT_EQ(d.height(), collapsed);
  d.DetailsBtn->click();
  EXPECT_EQ(d.height(), 400);
}

TEST_F(CrashDialogTest, CtrlCCopiesTheWholeReport) {
  TExceptionDialogMail d;
  d.SetError(Error("Disk full"));
  d.show();
  WaitForReport(d);
  QApplication::clipboard()->clear();
  for (QWidget* target : {static_cast<QWidget*>(d.OkBtn), static_cast<QWidget*>(d.DetailsMemo)}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(target, &press);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), d.ReportText());
    QApplication::clipboard()->clear();
  }
  const std::string report = d.ReportText();
  EXPECT_TRUE(Contains(report, "\r\nSystem   : ")) << report;
  EXPECT_TRUE(Contains(report, "\r\nList of loaded modules:\r\n")) << report;
}

TEST_F(CrashDialogTest, ActiveControlsOnlyWithAFocusedControl) {
  std::vector<std::string> reports;
  SetDialogHook([&](QDialog& dialog) {
    auto* d = qobject_cast<TExceptionDialogMail*>(&dialog);
    ASSERT_NE(d, nullptr);
    d->show();
    WaitForReport(*d);
    reports.push_back(d->ReportText());
  });
  ShowException(Error("nothing had the focus"));

  QWidget window;
  window.setObjectName(QStringLiteral("vad_UdevireVezi"));
  auto* edit = new QLineEdit(&window);
  edit->setObjectName(QStringLiteral("ed_Artist"));
  (new QVBoxLayout(&window))->addWidget(edit);
  window.show();
  window.activateWindow();
  edit->setFocus();
  while (QApplication::focusWidget() != edit) QCoreApplication::processEvents();
  ShowException(Error("the artist had the focus"));

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(Contains(reports[0], "Active Controls hierarchy:")) << reports[0];
  EXPECT_TRUE(Contains(reports[1],
                       "Active Controls hierarchy:\r\nQLineEdit \"ed_Artist\"\r\n"
                       "QWidget \"vad_UdevireVezi\"\r\n"))
      << reports[1];
}

TEST_F(CrashDialogTest, AnErrorWhileTheDialogIsShownGoesToAPlainBox) {
  std::vector<std::string> seen;
  SetDialogHook([&](QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      seen.push_back("box: " + box->text().toStdString());
      return;
    }
    seen.push_back("dialog");
    ExceptionHandler(nullptr, Error("second error"));
  });
  ExceptionHandler(nullptr, Error("first error"));
  ExceptionHandler(nullptr, Error("third error"));  // the flag is down again
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog", "box: second error.", "dialog",
                                            "box: second error."}));
}

// --- Send -------------------------------------------------------------------------------

class CrashSendTest : public gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    path_ = std::getenv("PATH");
    setenv("PATH", bin.path().c_str(), 1);
    SetDialogHook([this](QDialog& d) {
      if (auto* box = qobject_cast<QMessageBox*>(&d)) errors.push_back(box->text().toStdString());
    });
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    GuiTest::TearDown();
  }
  // A stand-in for xdg-email that keeps its arguments, one per file, and exits with `code`.
  void FakeMailer(int code) {
    const std::string script = bin / "xdg-email";
    gui::WriteText(script, "#!/bin/sh\ni=0\nfor a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > " +
                               (scratch / "arg") + "$i; done\necho 'no mailer' >&2\n" + "exit " +
                               std::to_string(code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  fixture::TempDir bin;
  std::vector<std::string> errors;
  std::string path_;
};

TEST_F(CrashSendTest, HandsTheReportToXdgEmailWithoutAShell) {
  FakeMailer(0);
  TExceptionDialogMail d;
  d.SetError(Error("it's \"quoted\"; $(rm -rf ~) `and` more"));
  d.show();
  WaitForReport(d);
  d.SendBtn->click();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(gui::ReadText(scratch / "arg1"), "--utf8");
  EXPECT_EQ(gui::ReadText(scratch / "arg2"), "--subject");
  EXPECT_EQ(gui::ReadText(scratch / "arg3"), "Roriroz bug report");
  EXPECT_EQ(gui::ReadText(scratch / "arg4"), "--body");
  EXPECT_EQ(gui::ReadText(scratch / "arg5"), d.ReportText());  // one argument, as it is
  EXPECT_TRUE(d.isVisible());
}

TEST_F(CrashSendTest, AMissingOrFailingMailerIsReportedAndTheDialogStays) {
  TExceptionDialogMail d;
  d.SetError(Error("Disk full"));
  d.show();
  WaitForReport(d);
  d.SendBtn->click();  // no xdg-email on the path
  FakeMailer(3);
  d.SendBtn->click();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(Contains(errors[0], "xdg-email could not be started")) << errors[0];
  EXPECT_TRUE(Contains(errors[1], "(exit code 3: no mailer); the report was not sent."))
      << errors[1];
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.SendBtn->isEnabled());
}

// --- Real processes -----------------------------------------------------------------------

struct TChild {
  int status = 0;
  std::string out;
};

TChild RunChild(const fixture::TempDir& state, const fixture::TempDir& scratch, const char* mode) {
  const std::string outPath = scratch / (std::string(mode) + ".out");
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::freopen(outPath.c_str(), "w", stdout);
    (void)out;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(RORIROZ_CRASH_CHILD, RORIROZ_CRASH_CHILD, mode, nullptr);
    _exit(127);
  }
  TChild child;
  waitpid(pid, &child.status, 0);
  child.out = gui::ReadText(outPath);
  return child;
}

std::string Report(const std::string& out) {
  const std::size_t begin = out.find("REPORT-BEGIN\n");
  const std::size_t end = out.find("REPORT-END\n");
  if (begin == std::string::npos || end == std::string::npos) return {};
  return out.substr(begin + 13, end - begin - 13);
}

// The first line of the stack section.
std::string FirstStackLines(const std::string& report, int lines) {
  std::size_t at = report.find("\r\nStack list, generated ");
  if (at == std::string::npos) return {};
  at = report.find("\r\n", at + 2) + 2;
  std::size_t end = at;
  for (int i = 0; i < lines; ++i) end = report.find("\r\n", end) + 2;
  return report.substr(at, end - at);
}

TEST_F(CrashDialogTest, RealFailuresReachTheDialog) {
  fixture::TempDir state;
  const std::string pendingFile = state / "Roriroz/crash-report.txt";

  // An exception from an event handler: the dialog, and the program goes on to its end.
  TChild thrown = RunChild(state, scratch, "throw");
  ASSERT_TRUE(WIFEXITED(thrown.status)) << thrown.out;
  EXPECT_EQ(WEXITSTATUS(thrown.status), 0);
  std::string report = Report(thrown.out);
  EXPECT_EQ(
      report.rfind("thrown in an event handler.\r\n\r\nException class: std::runtime_error", 0), 0u)
      << thrown.out;
  EXPECT_TRUE(Contains(FirstStackLines(report, 1), "ThrowInEventHandler()")) << report;
  EXPECT_TRUE(Contains(report, "main.cpp:")) << report;  // a source line
  EXPECT_TRUE(Contains(report, "QLineEdit \"ed_Artist\"\r\n")) << report;
  EXPECT_TRUE(Contains(thrown.out, "TITLE Roriroz - application error\n"));

  // std::terminate: the dialog, then the process ends by abort.
  TChild terminated = RunChild(state, scratch, "terminate");
  ASSERT_TRUE(WIFSIGNALED(terminated.status));
  EXPECT_EQ(WTERMSIG(terminated.status), SIGABRT);
  report = Report(terminated.out);
  EXPECT_TRUE(Contains(report, "Exception class: std::terminate\r\n")) << terminated.out;
  EXPECT_TRUE(Contains(FirstStackLines(report, 5), "CallTerminate()")) << report;
  EXPECT_FALSE(std::filesystem::exists(pendingFile));  // shown, so not left for later

  // A null pointer: nothing can be shown; the file is left, and the next start shows it.
  TChild crashed = RunChild(state, scratch, "segv");
  ASSERT_TRUE(WIFSIGNALED(crashed.status));
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
  EXPECT_EQ(Report(crashed.out), "");
  ASSERT_TRUE(std::filesystem::exists(pendingFile));
  TChild next = RunChild(state, scratch, "start");
  report = Report(next.out);
  EXPECT_EQ(report.rfind("Roriroz ended unexpectedly the last time it ran (Segmentation "
                         "fault).\r\n\r\nException class: SIGSEGV\r\n",
                         0),
            0u)
      << next.out;
  EXPECT_TRUE(Contains(FirstStackLines(report, 1), "DereferenceNullPointer()")) << report;
  EXPECT_TRUE(Contains(report, "Active Controls hierarchy:\r\nQLineEdit \"ed_Artist\"\r\n"))
      << report;
  EXPECT_FALSE(std::filesystem::exists(pendingFile));
  EXPECT_EQ(Report(RunChild(state, scratch, "start").out), "");  // shown once
}

}  // namespace
