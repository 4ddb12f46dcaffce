#include "crash/frmExceptDlgMail.h"

#include <QClipboard>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <exception>

#include "Deployment.h"
#include "Version.h"
#include "app/clTrans.h"
#include "core/frmProcessing.h"
#include "core/functions.h"

namespace {

constexpr int kBuildReportEvent = QEvent::User + 0x100;
constexpr int kMinimumWidth = 200;
constexpr int kDesignedWidth = 432;
constexpr int kMargin = 8;
constexpr int kIconGap = 15;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

bool gInstalled = false;
bool gShowing = false;  // the re-entry flag
std::terminate_handler gPreviousTerminate = nullptr;
QMetaObject::Connection gFocusTracking;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

QString CaptionWithoutMnemonic(const QString& caption) {
  return QString(caption).remove(QLatin1Char('&')).trimmed();
}

TControlChain ChainOf(QWidget* focused) {
  TControlChain chain;
  for (QWidget* w = focused; w != nullptr; w = w->parentWidget()) {
    chain.emplace_back(w->metaObject()->className(), w->objectName().toStdString());
  }
  return chain;
}

TDisplayInfo PrimaryDisplay() {
  TDisplayInfo d;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    d.width = screen->geometry().width();
    d.height = screen->geometry().height();
    d.bitsPerPixel = screen->depth();
  }
  return d;
}

void ShowPlainBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  RunModal(box);
}

}  // namespace

TExceptionDialogMail::TExceptionDialogMail(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ExceptionDialogMail"));
  CreateControls();
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(SendBtn, &QPushButton::clicked, this, [this] { SendBtnClick(); });
  connect(DetailsBtn, &QPushButton::clicked, this, [this] { DetailsBtnClick(); });
  // The dialog sees Ctrl+C before any of its controls.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  const std::string title =
      Translator.Translate("Caption", "ExceptionDialog", "%s - application error");
  setWindowTitle(Q(FormatText(title, {QGuiApplication::applicationDisplayName().toStdString()})));
  setMinimumWidth(kMinimumWidth);
  resize(kDesignedWidth, ExpandedClientHeight);
  PlaceControls();
  SetDetailsShown(false);
}

void TExceptionDialogMail::CreateControls() {
  TextLabel = new QPlainTextEdit(this);
  TextLabel->setObjectName(QStringLiteral("TextLabel"));
  TextLabel->setReadOnly(true);
  TextLabel->setFrameShape(QFrame::NoFrame);
  TextLabel->setToolTip(Q(Translator.Translate("TextLabelHint", "ExceptionDialog",
                                               "Use Ctrl+C to copy the report to the clipboard")));
  TextLabel->viewport()->setAutoFillBackground(false);
  TextLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OkBtn = new QPushButton(Q(Translator.Translate("OkBtn", "ExceptionDialog", "&OK")), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setDefault(true);
  SendBtn = new QPushButton(Q(Translator.Translate("SendBtn", "ExceptionDialog", "&Send")), this);
  SendBtn->setObjectName(QStringLiteral("SendBtn"));
  SendBtn->setToolTip(Q(Translator.Translate("SendBtnHint", "ExceptionDialog",
                                             "Send bug report using default mail client")));
  DetailsBtn =
      new QPushButton(Q(Translator.Translate("DetailsBtn", "ExceptionDialog", "&Details")), this);
  DetailsBtn->setObjectName(QStringLiteral("DetailsBtn"));
  DetailsBtn->setToolTip(Q(Translator.Translate("DetailsBtnHint", "ExceptionDialog",
                                                "Show or hide additional information")));
  DetailsBtn->setEnabled(false);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  DetailsMemo = new QPlainTextEdit(this);
  DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
  DetailsMemo->setReadOnly(true);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed(QStringLiteral("Courier New"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  DetailsMemo->setFont(fixed);
}

TExceptionDialogMail::~TExceptionDialogMail() = default;

void TExceptionDialogMail::SetError(const TCrashInfo& info) {
  TextLabel->setPlainText(Q(WithLineFeeds(NormaliseCrashMessage(info.message))));
  AdjustTextScrollBar();
  stackOfError_ = info.stack;
  details_ = ExceptionLines(info);
  DetailsMemo->setPlainText(Q(WithLineFeeds(details_)));
}

void TExceptionDialogMail::SetPendingCrash(const TPendingCrash& crash) {
  pending_ = crash;
}

std::string TExceptionDialogMail::ReportText() const {
  std::string text = NormaliseCrashMessage(TextLabel->toPlainText().toStdString());
  // The message is already ". "-ended; only its line end is added.
  text += "\r\n\r\n";
  return text + details_;
}

// --- Report -------------------------------------------------------------------------------

void TExceptionDialogMail::AppendSections() {
  const std::string separator = SeparatorLine();
  std::string stack;
  std::string modules;
  std::string controls;
  if (pending_) {
    stack = pending_->stackSection;
    modules = pending_->modulesSection;
    controls = pending_->controlsSection;
  } else {
    const std::vector<TModule> loaded = LoadedModules();
    stack = StackSection(stackOfError_, loaded);
    modules = ModulesSection(loaded, RORIROZ_VERSION);
    if (ActiveControl) controls = ActiveControlsSection(ChainOf(ActiveControl));
  }
  if (!stack.empty()) details_ += stack + separator;
  details_ += SystemSection(PrimaryDisplay()) + separator;
  details_ += modules + separator;
  if (!controls.empty()) details_ += controls + separator;
}

void TExceptionDialogMail::BuildReport() {
  if (reportBuilt_) return;
  reportBuilt_ = true;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  DetailsMemo->setUpdatesEnabled(false);
  try {
    AppendSections();
    DetailsMemo->setPlainText(Q(WithLineFeeds(details_)));
    DetailsMemo->moveCursor(QTextCursor::Start);
    DetailsMemo->ensureCursorVisible();
    SendBtn->setEnabled(true);
  } catch (const std::exception& e) {
    // The dialog stays usable with what the report has so far, and says what is missing.
    details_ += std::string("The report could not be completed: ") + e.what() + "\r\n";
    DetailsMemo->setPlainText(Q(WithLineFeeds(details_)));
  }
  DetailsMemo->setUpdatesEnabled(true);
  OkBtn->setEnabled(true);
  DetailsBtn->setEnabled(true);
  OkBtn->setFocus();
  QGuiApplication::restoreOverrideCursor();
}

// --- Details, layout, keys ----------------------------------------------------------------

void TExceptionDialogMail::SetDetailsShown(bool shown) {
  const QString caption = CaptionWithoutMnemonic(
      DetailsBtn->text().remove(QStringLiteral(">>")).remove(QStringLiteral("<<")));
  if (!shown) {
    if (DetailsShown) ExpandedClientHeight = height();
    if (CollapsedHeight == 0) CollapsedHeight = Bevel1->geometry().bottom() + 1;
    setMinimumHeight(CollapsedHeight);
    setMaximumHeight(CollapsedHeight);
    resize(width(), CollapsedHeight);
    DetailsBtn->setText(caption + QStringLiteral(" >>"));
  } else {
    setMinimumHeight(CollapsedHeight + 100);
    QScreen* s = screen();
    setMaximumHeight(s != nullptr ? s->availableGeometry().height() : QWIDGETSIZE_MAX);
    resize(width(), ExpandedClientHeight);
    DetailsBtn->setText(QStringLiteral("<< ") + caption);
  }
  DetailsMemo->setEnabled(shown);
  DetailsShown = shown;
  PlaceControls();
}

void TExceptionDialogMail::PlaceControls() {
  const int w = width();
  const int textLeft = kMargin + 32 + kIconGap;
  TextLabel->setGeometry(textLeft, kMargin, w - textLeft - kMargin, 60);
  const int buttonsTop = kMargin + 60 + kMargin;
  int x = w - kMargin - kButtonWidth;
  for (QPushButton* b : {DetailsBtn, SendBtn, OkBtn}) {
    b->setGeometry(x, buttonsTop, kButtonWidth, kButtonHeight);
    x -= kButtonWidth + 6;
  }
  Bevel1->setGeometry(kMargin, buttonsTop + kButtonHeight + kMargin, w - 2 * kMargin, 2);
  const int memoTop = Bevel1->geometry().bottom() + 1 + 4;
  DetailsMemo->setGeometry(kMargin, memoTop, w - 2 * kMargin, std::max(0, height() - memoTop - 3));
  AdjustTextScrollBar();
}

// A scroll bar exactly when the lines do not fit.
void TExceptionDialogMail::AdjustTextScrollBar() {
  int lines = 0;
  for (QTextBlock b = TextLabel->document()->begin(); b.isValid(); b = b.next()) {
    lines += std::max(1, b.layout() != nullptr ? b.layout()->lineCount() : 1);
  }
  const int lineHeight = TextLabel->fontMetrics().boundingRect(QStringLiteral("Wg")).height();
  const bool tooMany = lines * lineHeight > TextLabel->viewport()->height();
  TextLabel->setVerticalScrollBarPolicy(tooMany ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TExceptionDialogMail::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  PlaceControls();
}

void TExceptionDialogMail::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  QPainter painter(this);
  const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
  painter.drawPixmap(TextLabel->x() - kIconGap - 32, TextLabel->y(), icon.pixmap(32, 32));
}

void TExceptionDialogMail::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (reportBuilt_) return;
  SendBtn->setEnabled(false);
  QApplication::beep();
  // From the main thread the report waits for the dialog to be painted first.
  if (ShownFromMainThread) {
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kBuildReportEvent)));
  } else {
    BuildReport();
  }
}

bool TExceptionDialogMail::event(QEvent* e) {
  if (e->type() == kBuildReportEvent) {
    BuildReport();
    return true;
  }
  return QDialog::event(e);
}

bool TExceptionDialogMail::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->matches(QKeySequence::Copy)) {
      if (e->type() == QEvent::KeyPress) CopyReportToClipboard();
      e->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TExceptionDialogMail::CopyReportToClipboard() {
  QGuiApplication::clipboard()->setText(Q(ReportText()));
  QApplication::beep();
}

// --- Send ---------------------------------------------------------------------------------

void TExceptionDialogMail::ShowSendError(const std::string& text) {
  ShowPlainBox(Q(text));
}

void TExceptionDialogMail::SendBtnClick() {
  QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                        QStringLiteral("Roriroz bug report"), QStringLiteral("--body"),
                        Q(ReportText())};
  const QString address = QStringLiteral(RORIROZ_SUPPORT_EMAIL);
  if (!address.isEmpty()) arguments << address;
  QProcess mail;  // started directly, without a shell: the body is one argument
  mail.setProgram(QStringLiteral("xdg-email"));
  mail.setArguments(arguments);
  RunMailer(mail);
  ReportMailerFailure(mail);
}

// The program's other windows are disabled while the mail program has the report.
void TExceptionDialogMail::RunMailer(QProcess& mail) {
  QList<QPointer<QWidget>> disabled;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isEnabled()) {
      disabled << w;
      w->setEnabled(false);
    }
  }
  SendBtn->setEnabled(false);
  QEventLoop loop;
  connect(&mail, &QProcess::finished, &loop, &QEventLoop::quit);
  connect(&mail, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  mail.start();
  if (mail.state() != QProcess::NotRunning) loop.exec();
  for (const QPointer<QWidget>& w : disabled) {
    if (w) w->setEnabled(true);
  }
  SendBtn->setEnabled(true);
}

void TExceptionDialogMail::ReportMailerFailure(QProcess& mail) {
  if (mail.error() == QProcess::FailedToStart) {
    ShowSendError(FormatText(
        Translator.Translate(
            "SendStartError", "ExceptionDialog",
            "The mail program xdg-email could not be started (%s); the report was not sent."),
        {mail.errorString().toStdString()}));
  } else if (mail.exitStatus() != QProcess::NormalExit || mail.exitCode() != 0) {
    std::string why = "exit code " + std::to_string(mail.exitCode());
    const QString said = QString::fromLocal8Bit(mail.readAllStandardError()).trimmed();
    if (!said.isEmpty()) why += ": " + said.toStdString();
    ShowSendError(FormatText(
        Translator.Translate(
            "SendFailed", "ExceptionDialog",
            "xdg-email could not hand the report to a mail program (%s); the report was not sent."),
        {why}));
  }
}

// --- The handler and its installation -----------------------------------------------------

void ShowException(const TCrashInfo& info) {
  // Owned by the application, not by a window: any window may be the one that failed.
  auto dialog = std::make_unique<TExceptionDialogMail>();
  dialog->ShownFromMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  dialog->ActiveControl = QApplication::focusWidget();
  dialog->SetError(info);
  RunModal(*dialog);
}

void ExceptionHandler(QObject*, const TCrashInfo& info) {
  if (gShowing) {
    ShowPlainBox(Q(NormaliseCrashMessage(info.message)));
    return;
  }
  gShowing = true;
  try {
    ShowException(info);
  } catch (...) {
    gShowing = false;
    throw;
  }
  gShowing = false;
}

bool TRorirozApplication::notify(QObject* receiver, QEvent* e) {
  try {
    return QApplication::notify(receiver, e);
  } catch (...) {
    if (!gInstalled) throw;
    ExceptionHandler(receiver, DescribeException(std::current_exception()));
    return false;
  }
}

namespace {

[[noreturn]] void OnTerminate() {
  TCrashInfo info;
  if (std::exception_ptr error = std::current_exception()) {
    info = DescribeException(error);
  } else {
    info.message = "The program called std::terminate";
    info.className = "std::terminate";
    info.stack = CaptureStack();
    if (info.stack.count > 0) info.address = info.stack.frames[0];
  }
  // abort() below is this error's end, not a second one for the signal handler.
  RemoveFatalSignalHandlers();
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread() && !gShowing) {
    ExceptionHandler(nullptr, info);
  } else {
    WriteCrashFile(CrashReportFilePath(), info);
  }
  std::abort();
}

}  // namespace

void InstallCrashDialog() {
  if (gInstalled) return;
  StartThrowStackRecording();
  InstallFatalSignalHandlers(CrashReportFilePath());
  gPreviousTerminate = std::set_terminate(OnTerminate);
  // A signal handler may not ask Qt for the focus; it finds the chain kept here.
  gFocusTracking =
      QObject::connect(qApp, &QApplication::focusChanged, qApp,
                       [](QWidget*, QWidget* now) { SetCrashFocusChain(ChainOf(now)); });
  gInstalled = true;
}

void RemoveCrashDialog() {
  if (!gInstalled) return;
  gInstalled = false;
  QObject::disconnect(gFocusTracking);
  std::set_terminate(gPreviousTerminate);
  RemoveFatalSignalHandlers();
  StopThrowStackRecording();
}

bool ShowPendingCrashReport() {
  std::optional<TPendingCrash> crash =
      TakePendingCrashReport(CrashReportFilePath(), RORIROZ_VERSION);
  if (!crash) return false;
  TCrashInfo info = crash->info;
  info.message = Translator.Translate("LastRunEnded", "ExceptionDialog",
                                      "Roriroz ended unexpectedly the last time it ran") +
                 " (" + info.message + ")";
  auto dialog = std::make_unique<TExceptionDialogMail>();
  dialog->ShownFromMainThread = true;
  dialog->SetError(info);
  dialog->SetPendingCrash(*crash);
  gShowing = true;
  RunModal(*dialog);
  gShowing = false;
  return true;
}
