// The progress window, the four boxes and the Qt operation host, with real widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "app/clTrans.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "core/thRorirozBaseThread.h"
#include "gui/GuiSupport.h"

namespace {

using gui::GuiTest;

TEST(BuildDotCaption, PlacesOneMarkAndMirrorsBeyondTheWidth) {
  struct Case {
    int n, p;
    int at;  // -1: no mark
  };
  const Case cases[] = {{20, 0, 0},  {20, 1, 1},  {20, 20, 20}, {20, 21, 19},
                        {20, 39, 1}, {20, 40, 0}, {3, 5, 1},    {3, 7, -1}};
  for (const Case& c : cases) {
    const std::string caption = BuildDotCaption(' ', '.', c.n, c.p);
    ASSERT_EQ(caption.size(), static_cast<std::size_t>(c.n) + 1) << c.p;
    std::string expected(static_cast<std::size_t>(c.n) + 1, ' ');
    if (c.at >= 0) expected[static_cast<std::size_t>(c.at)] = '.';
    EXPECT_EQ(caption, expected) << "n=" << c.n << " p=" << c.p;
  }
}

class ProgressWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    owner.setGeometry(100, 100, 624, 482);
    owner.show();
  }
  Tfrm_Processing* Open() {
    Tfrm_Processing* w = ShowProgressWindow(&owner);
    w->Timer1->stop();  // the test drives the animation
    return w;
  }
  void Post(Tfrm_Processing* w, std::intptr_t index, std::intptr_t count) {
    host.PostMessage(HandleOf(w), WM_PROCESSING_PROGRESS, index, count);
    QCoreApplication::sendPostedEvents(w);
  }

  QWidget owner;
  TQtOperationHost host;
};

TEST_F(ProgressWindowTest, IsASmallToolWindowWithoutCloseButtonAndWithAStopButton) {
  Tfrm_Processing* w = Open();
  EXPECT_EQ(w->objectName(), "frm_Processing");
  EXPECT_EQ(w->width(), 303);
  EXPECT_EQ(w->ProgressBar1->geometry(), QRect(8, 8, 285, 17));
  EXPECT_EQ(w->ProgressBar1->value(), 0);
  EXPECT_TRUE(w->isEnabled()) << "its Stop button takes clicks";
  EXPECT_TRUE(w->rect().contains(w->btn_Stop->geometry()));
  EXPECT_FALSE(w->btn_Stop->geometry().intersects(w->ProgressBar1->geometry()));
  EXPECT_EQ(w->btn_Stop->text(), "Stop");
  EXPECT_TRUE(w->windowFlags() & Qt::Tool);
  EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(w->Timer1->interval(), 60);
  EXPECT_FALSE(owner.isEnabled());
  EXPECT_EQ(w->windowTitle(), "") << "empty until the first tick";
  // The user cannot close it; only the worker's close message does.
  w->close();
  EXPECT_TRUE(w->isVisible());
  delete w;
}

TEST_F(ProgressWindowTest, StopAndEscapeAskOnceAndTheButtonSpeaksTheLanguage) {
  const std::string file = langs / "stop.xml";
  gui::WriteText(file, gui::LanguageFile("<General><StopButton value=\"Zastavit\"/></General>\n"));
  Translator.LoadLanguageFile(file);
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Stop");
    Tfrm_Processing* w = Open();
    EXPECT_EQ(w->btn_Stop->text(), "Zastavit");
    int asked = 0;
    QObject::connect(w, &Tfrm_Processing::StopClicked, [&] { ++asked; });
    for (int i = 0; i < 2; ++i) {
      if (byEscape) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &escape);
      } else {
        w->btn_Stop->click();
      }
    }
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(w->btn_Stop->isEnabled()) << "asked once; the run ends after its file";
    EXPECT_TRUE(w->isVisible()) << "the window stays until the run has ended";
    delete w;
  }
}

TEST_F(ProgressWindowTest, CaptionDotMovesOnePlaceEachTickAndReturnsAfterFortyTicks) {
  Tfrm_Processing* w = Open();
  const char* const firstThree[] = {" .", "  .", "   ."};
  for (const char* start : firstThree) {
    w->Timer1Timer();
    std::string expected = start;
    expected.resize(21, ' ');
    EXPECT_EQ(w->windowTitle().toStdString(), expected);
  }
  for (int i = 3; i < 40; ++i) w->Timer1Timer();
  EXPECT_EQ(w->Tag, 0);
  w->Timer1Timer();
  EXPECT_EQ(w->windowTitle().toStdString(), std::string(" .") + std::string(19, ' '));
  delete w;
}

TEST_F(ProgressWindowTest, ProgressSetsPercentAndACountOfZeroGivesZero) {
  Tfrm_Processing* w = Open();
  struct Case {
    std::intptr_t index, count;
    int percent;
  };
  for (const Case& c : {Case{0, 4, 0}, Case{3, 4, 75}, Case{1, 3, 33}, Case{5, 0, 0}}) {
    Post(w, c.index, c.count);
    EXPECT_EQ(w->ProgressBar1->value(), c.percent) << c.index << "/" << c.count;
  }
  delete w;
}

TEST_F(ProgressWindowTest, ProgressCentresTheWindowOverItsOwner) {
  Tfrm_Processing* w = Open();
  owner.move(300, 200);
  Post(w, 0, 2);
  const QRect o = owner.frameGeometry(), own = w->frameGeometry();
  EXPECT_EQ(own.left(), o.left() + (o.width() - own.width()) / 2);
  EXPECT_EQ(own.top(), o.top() + (o.height() - own.height()) / 2);
  delete w;
}

TEST_F(ProgressWindowTest, CloseEnablesOwnerEvenWhenProgressArrivesAfterIt) {
  QPointer<Tfrm_Processing> w = Open();
  host.SendMessage(HandleOf(w), WM_PROCESSING_CLOSE, 0, 0);
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_FALSE(w->isVisible());
  ASSERT_FALSE(w.isNull()) << "destroyed only after its pending messages";
  // A progress message handled after the close message disables the owner again...
  TRzMessageEvent late(WM_PROCESSING_PROGRESS, 1, 2);
  QCoreApplication::sendEvent(w, &late);
  EXPECT_FALSE(owner.isEnabled());
  // ...and the window's destruction enables it once more.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  EXPECT_TRUE(owner.isEnabled());
}

// --- Boxes --------------------------------------------------------------------------------

struct BoxSeen {
  std::string title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hasCancel = false;
  bool modal = false;
  std::string okText, cancelText;
};

// Shows one box through the hook, records it and acts on it with `act`.
template <class Act>
BoxSeen Capture(const std::function<void()>& show, Act act) {
  BoxSeen seen;
  SetBoxHook([&](QMessageBox& box) {
    seen.title = box.windowTitle().toStdString();
    seen.text = box.text().toStdString();
    seen.icon = box.icon();
    seen.hasCancel = box.button(QMessageBox::Cancel) != nullptr;
    seen.modal = box.windowModality() == Qt::ApplicationModal;
    seen.okText = box.button(QMessageBox::Ok)->text().toStdString();
    if (seen.hasCancel) seen.cancelText = box.button(QMessageBox::Cancel)->text().toStdString();
    act(box);
  });
  show();
  SetBoxHook(nullptr);
  return seen;
}

void ClickOk(QMessageBox& box) {
  box.button(QMessageBox::Ok)->click();
}

TEST_F(GuiTest, BoxesCarryPrefixedTitleIconAndButtons) {
  bool result = false;
  struct Case {
    std::function<void()> show;
    const char* title;
    QMessageBox::Icon icon;
    bool twoButtons;
  };
  const Case cases[] = {
      {[&] { result = AskQuestion("q?"); }, "Roriroz: Question?", QMessageBox::Question, true},
      {[&] { ShowError("e"); }, "Roriroz: Error!", QMessageBox::Critical, false},
      {[&] { ShowInfo("i"); }, "Roriroz: Info.", QMessageBox::Information, false},
      {[&] { result = ShowWarning("w"); }, "Roriroz: Warning.", QMessageBox::Warning, true},
  };
  for (const Case& c : cases) {
    const BoxSeen seen = Capture(c.show, ClickOk);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.icon, c.icon) << c.title;
    EXPECT_EQ(seen.hasCancel, c.twoButtons) << c.title;
    EXPECT_TRUE(seen.modal) << c.title;
  }
  EXPECT_TRUE(result);
}

TEST_F(GuiTest, TwoButtonBoxesAreTrueOnlyForOk) {
  using Box = bool (*)(const std::string&);
  for (Box box : {Box{&AskQuestion}, Box{&ShowWarning}}) {
    bool result = true;
    auto show = [&] { result = box("Sure?"); };
    Capture(show, [](QMessageBox& b) { b.button(QMessageBox::Cancel)->click(); });
    EXPECT_FALSE(result) << "Cancel";
    result = true;
    Capture(show, [](QMessageBox& b) {
      b.show();  // Escape acts on a box that is on the screen
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&b, &escape);
    });
    EXPECT_FALSE(result) << "Escape";
    result = true;
    Capture(show, [](QMessageBox&) {});
    EXPECT_FALSE(result) << "closed without a button";
    Capture(show, ClickOk);
    EXPECT_TRUE(result) << "OK";
  }
}

TEST_F(GuiTest, QuestionDetailsGoBelowTheTextOrIntoTheDetailsAreaWhenLong) {
  struct Case {
    std::size_t lines;
    bool inText;
  };
  for (const Case& c : {Case{0, false}, Case{2, true}, Case{8, true}, Case{9, false}}) {
    std::vector<std::string> details;
    for (std::size_t i = 0; i < c.lines; ++i)
      details.push_back("ID3v2 Artist: \"old\" -> \"new " + std::to_string(i) + "\"");
    std::string informative, detailed, text;
    SetBoxHook([&](QMessageBox& box) {
      text = box.text().toStdString();
      informative = box.informativeText().toStdString();
      detailed = box.detailedText().toStdString();
      ClickOk(box);
    });
    EXPECT_TRUE(AskQuestion("Write a.mp3?", details));
    SetBoxHook(nullptr);
    EXPECT_EQ(text, "Write a.mp3?") << "the question itself stays as it is";
    const std::string& where = c.inText ? informative : detailed;
    EXPECT_EQ((c.inText ? detailed : informative), "");
    if (c.lines == 0) {
      EXPECT_EQ(where, "");
    } else {
      EXPECT_EQ(where.rfind("ID3v2 Artist: \"old\" -> \"new 0\"\n", 0), 0u) << where;
      EXPECT_EQ(static_cast<std::size_t>(std::count(where.begin(), where.end(), '\n')),
                c.lines - 1);
    }
  }
}

TEST_F(GuiTest, AWarningMayTakeCancelAsItsDefaultButton) {
  for (TDefaultButton d : {TDefaultButton::Ok, TDefaultButton::Cancel}) {
    QAbstractButton* wanted = nullptr;
    QAbstractButton* actual = nullptr;
    bool result = true;
    SetBoxHook([&](QMessageBox& box) {
      wanted = box.button(d == TDefaultButton::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
      actual = box.defaultButton();
      box.show();
      // Enter presses the default button.
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(&box, &enter);
    });
    result = ShowWarning("Clear?", d);
    SetBoxHook(nullptr);
    EXPECT_EQ(actual, wanted);
    EXPECT_EQ(result, d == TDefaultButton::Ok) << "Enter took the default button";
  }
}

TEST_F(GuiTest, BoxTitlesComeFromTheLanguageFileAndFallBackToTheDefault) {
  EXPECT_EQ(Capture([] { AskQuestion("x"); }, ClickOk).cancelText, "Cancel");
  const std::string file = langs / "titles.xml";
  gui::WriteText(file, gui::LanguageFile("<General><ErrorBoxTitle value=\"Chyba!\"/>"
                                         "<Cancel value=\"Storno\"/></General>\n"));
  Translator.LoadLanguageFile(file);
  EXPECT_EQ(Capture([] { ShowError("x"); }, ClickOk).title, "Roriroz: Chyba!");
  EXPECT_EQ(Capture([] { ShowInfo("x"); }, ClickOk).title, "Roriroz: Info.");
  // The buttons speak the program's language too.
  const BoxSeen question = Capture([] { AskQuestion("x"); }, ClickOk);
  EXPECT_EQ(question.cancelText, "Storno");
  EXPECT_EQ(question.okText, "OK");
}

// --- The Qt host with a real worker thread --------------------------------------------------

// A worker that reports two files, asks about the second and reports an error for it.
class TProbeWorker : public Vor_ArarozeVidiRideva {
 public:
  TProbeWorker(IOperationHost& host, TWindowHandle owner, bool* answer, QThread** stepThread,
               std::string* renamed)
      : Vor_ArarozeVidiRideva(host, owner),
        answer_(answer),
        stepThread_(stepThread),
        renamed_(renamed) {}

 protected:
  void Execute() override {
    PostProgress(0, 2);
    PostProgress(1, 2);
    MessageText = "Change b.mp3?";
    SyncAskQuestion();
    *answer_ = Answer;
    Host().Synchronize([this] { *stepThread_ = QThread::currentThread(); });
    MessageText = "Could not read the file b.mp3 .";
    SyncShowError();
    const std::string path = "/new/folder";
    Host().SendMessage(Owner, WM_FOLDER_RENAMED, 0, reinterpret_cast<std::intptr_t>(&path));
    // The owner has copied the path before SendMessage returns.
    *renamed_ += "|";
  }

 private:
  bool* answer_;
  QThread** stepThread_;
  std::string* renamed_;
};

// An owner that records the folder-renamed message on the user-interface thread.
class TOwner : public QWidget {
 public:
  std::string renamed;
  bool event(QEvent* e) override {
    if (e->type() == TRzMessageEvent::TypeOf(WM_FOLDER_RENAMED)) {
      renamed = *reinterpret_cast<const std::string*>(static_cast<TRzMessageEvent*>(e)->LParam());
      return true;
    }
    return QWidget::event(e);
  }
};

TEST_F(GuiTest, HostRunsTheWorkerOnItsThreadAndItsStepsOnTheInterfaceThread) {
  TQtOperationHost host;
  TOwner owner;
  owner.show();
  gui::TBoxAnswers answers;
  answers.Script({false});
  bool answer = true;
  QThread* stepThread = nullptr;
  StartWorker<TProbeWorker>(host, HandleOf(&owner), &answer, &stepThread, &owner.renamed);
  EXPECT_FALSE(owner.isEnabled()) << "the progress window disables its owner";
  gui::FinishRun(host);

  EXPECT_FALSE(answer) << "the box's Cancel reaches the worker";
  EXPECT_EQ(stepThread, QApplication::instance()->thread());
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[0].title, "Roriroz: Question?");
  EXPECT_EQ(answers.boxes[0].text, "Change b.mp3?");
  EXPECT_EQ(answers.boxes[1].title, "Roriroz: Error!");
  EXPECT_EQ(owner.renamed, "/new/folder|");
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_EQ(owner.findChild<Tfrm_Processing*>(), nullptr);
  EXPECT_EQ(host.RunningThreads(), 0);
}

}  // namespace

namespace {

// A run over five names that presses its own progress window's Stop while the second is in
// hand, as a user would.
class TStoppedWorker : public Vor_ArarozeVidiRideva {
 public:
  TStoppedWorker(IOperationHost& host, TWindowHandle owner, std::vector<int>* processed)
      : Vor_ArarozeVidiRideva(host, owner), processed_(processed) {}

 protected:
  void Execute() override {
    ForEachFile({"a", "b", "c", "d", "e"}, true, 0, [this](std::size_t i, const std::string&) {
      if (i == 1) {
        Host().Synchronize(
            [this] { static_cast<Tfrm_Processing*>(ObjectOf(ProgressWindow))->btn_Stop->click(); });
      }
      processed_->push_back(static_cast<int>(i));  // the file in hand still ends
    });
  }

 private:
  std::vector<int>* processed_;
};

}  // namespace

TEST_F(GuiTest, StopEndsTheRunAfterTheFileInHandAndTheCountsReachTheOwner) {
  TQtOperationHost host;
  QWidget owner;
  owner.show();
  std::vector<TRunSummary> told;
  std::vector<TWindowHandle> owners;
  QObject::connect(&host, &TQtOperationHost::RunSummaryNoted,
                   [&](TWindowHandle o, const TRunSummary& s) {
                     EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
                     owners.push_back(o);
                     told.push_back(s);
                   });
  std::vector<int> processed;
  StartWorker<TStoppedWorker>(host, HandleOf(&owner), &processed);
  gui::FinishRun(host);
  EXPECT_EQ(processed, (std::vector<int>{0, 1}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(owners[0], HandleOf(&owner));
  EXPECT_TRUE(told[0].stopped);
  EXPECT_EQ(told[0].files, 5u);
  EXPECT_EQ(told[0].changed, 2u);
  EXPECT_TRUE(owner.isEnabled());

  // The next run starts afresh: the stop belonged to the run before.
  EXPECT_TRUE(host.StopRequested());
  TWindowHandle next = host.ShowProgressWindow(HandleOf(&owner));
  EXPECT_FALSE(host.StopRequested());
  host.SendMessage(next, WM_PROCESSING_CLOSE, 0, 0);
  gui::FinishRun(host);
}
