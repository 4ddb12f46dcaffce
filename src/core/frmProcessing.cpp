#include "core/frmProcessing.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/clTrans.h"
#include "core/frmOperationHost.h"
#include "core/functions.h"

namespace {

constexpr int kClientWidth = 303;
constexpr int kClientHeight = 64;  // the bar, and the Stop button below it
constexpr int kStopTop = 33;
constexpr int kBarRight = 8 + 285;  // the Stop button lines up with the bar's right end
constexpr int kStopMinWidth = 80;
// More lines than this go to the box's details area, which the user opens when wanted.
constexpr std::size_t kDetailLinesInText = 8;
constexpr int kTimerInterval = 60;  // ms per step of the moving dot
constexpr int kCaptionWidth = 20;

TBoxHook& BoxHook() {
  static TBoxHook hook;
  return hook;
}

TDialogHook& DialogHook() {
  static TDialogHook hook;
  return hook;
}

}  // namespace

Tfrm_Processing::Tfrm_Processing(QWidget* owner)
    // An owned tool window with a title but no buttons in it.
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), owner_(owner) {
  setObjectName(QStringLiteral("frm_Processing"));
  setFixedSize(kClientWidth, kClientHeight);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(8, 8, 285, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  btn_Stop = new QPushButton(this);
  btn_Stop->setObjectName(QStringLiteral("btn_Stop"));
  btn_Stop->setText(QString::fromStdString(Translator.Translate("StopButton", "General", "Stop")));
  const int stopWidth = std::max(kStopMinWidth, btn_Stop->sizeHint().width());
  btn_Stop->setGeometry(kBarRight - stopWidth, kStopTop, stopWidth, kClientHeight - kStopTop - 6);
  connect(btn_Stop, &QPushButton::clicked, this, &Tfrm_Processing::btn_StopClick);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerInterval);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_Processing::Timer1Timer);
  Timer1->start();

  DisableOwner();
  CaptionWidth = kCaptionWidth;
}

Tfrm_Processing::~Tfrm_Processing() {
  // A progress message handled after the close message disabled the owner again.
  if (owner_) owner_->setEnabled(true);
}

void Tfrm_Processing::DisableOwner() {
  if (!owner_) return;
  owner_->setEnabled(false);
  // Disabling a widget disables its child windows too; this one must keep its Stop button.
  setEnabled(true);
}

void Tfrm_Processing::btn_StopClick() {
  if (!btn_Stop->isEnabled()) return;
  btn_Stop->setEnabled(false);
  emit StopClicked();
}

void Tfrm_Processing::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    btn_StopClick();
    return;
  }
  QWidget::keyPressEvent(e);
}

void Tfrm_Processing::Timer1Timer() {
  setWindowTitle(QString::fromStdString(BuildDotCaption(' ', '.', CaptionWidth, Tag + 1)));
  Tag = (Tag + 1) % (2 * CaptionWidth);
}

void Tfrm_Processing::CentreOverOwner() {
  if (!owner_) return;
  const QRect o = owner_->frameGeometry();
  const QRect own = frameGeometry();
  move(o.left() + (o.width() - own.width()) / 2, o.top() + (o.height() - own.height()) / 2);
}

bool Tfrm_Processing::event(QEvent* e) {
  if (e->type() == TRzMessageEvent::TypeOf(WM_PROCESSING_PROGRESS)) {
    auto* m = static_cast<TRzMessageEvent*>(e);
    OnProgress(m->WParam(), m->LParam());
    return true;
  }
  if (e->type() == TRzMessageEvent::TypeOf(WM_PROCESSING_CLOSE)) {
    OnClose();
    return true;
  }
  if (e->type() == QEvent::Close) {
    // Only the worker's close message ends this window.
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

void Tfrm_Processing::OnProgress(long long index, long long count) {
  ProgressBar1->setValue(ProgressPercent(index, count));
  DisableOwner();
  raise();
  CentreOverOwner();
}

void Tfrm_Processing::OnClose() {
  // A run that has ended has nothing left to stop.
  btn_Stop->setEnabled(false);
  if (owner_) {
    owner_->setEnabled(true);
    owner_->raise();
    owner_->activateWindow();
  }
  hide();
  deleteLater();
}

Tfrm_Processing* ShowProgressWindow(QWidget* owner) {
  auto* window = new Tfrm_Processing(owner);
  window->show();
  window->CentreOverOwner();
  // The owner is disabled; Escape reaches the run only through this window.
  window->activateWindow();
  window->btn_Stop->setFocus();
  return window;
}

std::string BuildDotCaption(char fill, char mark, int n, int p) {
  if (n < 0) return {};
  std::string caption(static_cast<std::size_t>(n) + 1, fill);
  const int at = p <= n ? p : 2 * n - p;
  if (at >= 0 && at <= n) caption[static_cast<std::size_t>(at)] = mark;
  return caption;
}

// --- Message boxes ------------------------------------------------------------------------

namespace {

struct TBoxKind {
  const char* key;
  const char* defaultTitle;
  QMessageBox::Icon icon;
  bool twoButtons;
};

constexpr TBoxKind kQuestion{"QuestionBoxTitle", "Question?", QMessageBox::Question, true};
constexpr TBoxKind kError{"ErrorBoxTitle", "Error!", QMessageBox::Critical, false};
constexpr TBoxKind kInfo{"InfoBoxTitle", "Info.", QMessageBox::Information, false};
constexpr TBoxKind kWarning{"WarningBoxTitle", "Warning.", QMessageBox::Warning, true};

struct TBoxExtras {
  std::vector<std::string> details;
  TDefaultButton defaultButton = TDefaultButton::Ok;
};

void AddDetails(QMessageBox& box, const std::vector<std::string>& details) {
  if (details.empty()) return;
  QString lines;
  for (const std::string& line : details) {
    if (!lines.isEmpty()) lines += QLatin1Char('\n');
    lines += QString::fromStdString(line);
  }
  if (details.size() <= kDetailLinesInText) {
    box.setInformativeText(lines);
  } else {
    box.setDetailedText(lines);
  }
}

bool RunBox(const TBoxKind& kind, const std::string& text, const std::string& title,
            const TBoxExtras& extras = {}) {
  // No parent: a box owned by a window that a progress window disabled would be disabled too.
  QMessageBox box(kind.icon, QString::fromStdString(title), QString::fromStdString(text));
  box.setWindowModality(Qt::ApplicationModal);
  AddDetails(box, extras.details);
  // Qt's own button texts would stay English in a translated program.
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setText(QString::fromStdString(Translator.Translate("OK", "General", "OK")));
  box.setDefaultButton(ok);
  if (kind.twoButtons) {
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setText(QString::fromStdString(Translator.Translate("Cancel", "General", "Cancel")));
    box.setEscapeButton(cancel);
    if (extras.defaultButton == TDefaultButton::Cancel) box.setDefaultButton(cancel);
  } else {
    box.setEscapeButton(ok);
  }
  if (TBoxHook hook = BoxHook()) {
    hook(box);  // a copy: the hook may install the next one
  } else {
    box.exec();
  }
  return box.clickedButton() == ok;
}

bool RunBox(const TBoxKind& kind, const std::string& text, const TBoxExtras& extras = {}) {
  return RunBox(kind, text,
                "Roriroz: " + Translator.Translate(kind.key, "General", kind.defaultTitle), extras);
}

}  // namespace

bool AskQuestion(const std::string& text) {
  return RunBox(kQuestion, text);
}

bool AskQuestion(const std::string& text, const std::vector<std::string>& details) {
  return RunBox(kQuestion, text, TBoxExtras{details});
}

void ShowError(const std::string& text) {
  RunBox(kError, text);
}

void ShowInfo(const std::string& text) {
  RunBox(kInfo, text);
}

bool ShowWarning(const std::string& text) {
  return RunBox(kWarning, text);
}

bool ShowWarning(const std::string& text, TDefaultButton defaultButton) {
  return RunBox(kWarning, text, TBoxExtras{{}, defaultButton});
}

void ShowInfoBox(const std::string& title, const std::string& text) {
  RunBox(kInfo, text, title);
}

std::string WithoutMnemonic(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&&" keeps one
    out += caption[i];
  }
  return out;
}

void SetBoxHook(TBoxHook hook) {
  BoxHook() = std::move(hook);
}

int RunModal(QDialog& dialog) {
  if (TDialogHook hook = DialogHook()) {
    dialog.setResult(QDialog::Rejected);
    hook(dialog);
    return dialog.result();
  }
  return dialog.exec();
}

void SetDialogHook(TDialogHook hook) {
  DialogHook() = std::move(hook);
}
