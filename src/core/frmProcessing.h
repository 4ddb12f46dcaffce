#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QEvent;
class QKeyEvent;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

// The small progress window a worker opens over its owner: a bar fed by the worker's
// progress messages, a moving dot as its title and a Stop button. It cannot be closed; it
// keeps the owner disabled while it exists and disappears on the worker's close message.
// Stop (or Escape) only asks: the run ends after the file in hand.
class Tfrm_Processing : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrm_Processing(QWidget* owner);
  ~Tfrm_Processing() override;

  QWidget* Owner() const { return owner_; }
  // One step of the title animation (what Timer1 does every 60 ms).
  void Timer1Timer();
  // Places the window centred over its owner.
  void CentreOverOwner();

  // What the Stop button and Escape do: emits StopClicked once and disables the button.
  void btn_StopClick();

  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* btn_Stop = nullptr;
  QTimer* Timer1 = nullptr;
  int Tag = 0;           // animation steps of Timer1
  int CaptionWidth = 0;  // the highest position of the moving dot

 signals:
  void StopClicked();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void DisableOwner();
  void OnProgress(long long index, long long count);
  void OnClose();

  QPointer<QWidget> owner_;
};

// Creates a progress window owned by `owner`, shows it (not modal) and returns it.
Tfrm_Processing* ShowProgressWindow(QWidget* owner);

// n + 1 fill characters with one mark: at index p when p <= n, else at index 2n - p.
std::string BuildDotCaption(char fill, char mark, int n, int p);

// The four boxes, application-modal, titled "Roriroz: " + the translated title. The
// two-button ones return true only for OK; Escape or closing the box counts as Cancel.
// A question's `details` are lines shown below its text, in the details area when long.
bool AskQuestion(const std::string& text);
bool AskQuestion(const std::string& text, const std::vector<std::string>& details);
void ShowError(const std::string& text);
void ShowInfo(const std::string& text);
// Enter takes the default button: OK, or Cancel for a warning whose OK loses data.
enum class TDefaultButton { Ok, Cancel };
bool ShowWarning(const std::string& text);
bool ShowWarning(const std::string& text, TDefaultButton defaultButton);
// An information box with a title of its own (no prefix).
void ShowInfoBox(const std::string& title, const std::string& text);

// A menu caption as a window title: its mnemonic marks go ("&About..." -> "About...",
// "R&&B" -> "R&B").
std::string WithoutMnemonic(const std::string& caption);

// Test hook: while set, a box is prepared as usual but not run modally; the hook gets the
// box and acts on it as a user would (clicks a button, presses Escape, or does nothing),
// and the box's result is read from what was clicked. Runs on the user-interface thread.
using TBoxHook = std::function<void(QMessageBox& box)>;
void SetBoxHook(TBoxHook hook);

// Shows a dialog modally (exec) and returns its result. While the dialog hook is set the
// hook drives the dialog instead (accept, reject, or nothing, which counts as rejected).
int RunModal(QDialog& dialog);
using TDialogHook = std::function<void(QDialog& dialog)>;
void SetDialogHook(TDialogHook hook);
