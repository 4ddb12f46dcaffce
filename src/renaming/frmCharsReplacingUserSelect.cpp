#include "renaming/frmCharsReplacingUserSelect.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/clTrans.h"
#include "core/frmProcessing.h"

namespace {

QString Tr(const char* section, const char* key, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

QLineEdit* OneCharEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(1);
  edit->setFixedWidth(32);
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

}  // namespace

Tfrm_CharsReplacingUserSelect::Tfrm_CharsReplacingUserSelect(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_CharsReplacingUserSelect"));
  setWindowTitle(Tr("Renaming", "CharacterSubtsFea_SelectChars", "user select..."));
  lbl_ReplacedChar =
      new QLabel(Tr("Renaming", "CharacterSubtsFea_SelectChars_ReplacedChar", "Replaced char"));
  lbl_WithChar =
      new QLabel(Tr("Renaming", "CharacterSubtsFea_SelectChars_ReplaceWith", "Replace with"));
  ed_ReplacedChar = OneCharEdit("ed_ReplacedChar");
  ed_WithChar = OneCharEdit("ed_WithChar");
  lbl_ReplacedChar->setBuddy(ed_ReplacedChar);
  lbl_WithChar->setBuddy(ed_WithChar);
  btn_OK = new QPushButton(Tr("General", "OK", "OK"));
  btn_OK->setObjectName(QStringLiteral("btn_OK"));
  btn_OK->setEnabled(false);
  btn_OK->setAutoDefault(false);
  btn_Cancel = new QPushButton(Tr("General", "Cancel", "Cancel"));
  btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
  btn_Cancel->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(lbl_ReplacedChar, 0, 0);
  grid->addWidget(ed_ReplacedChar, 0, 1);
  grid->addWidget(lbl_WithChar, 1, 0);
  grid->addWidget(ed_WithChar, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  setFixedSize(sizeHint());

  connect(ed_ReplacedChar, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(ed_WithChar, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_CharsReplacingUserSelect::EditChange() {
  const bool both = !ed_ReplacedChar->text().isEmpty() && !ed_WithChar->text().isEmpty();
  btn_OK->setEnabled(both);
  btn_OK->setDefault(both);
}

bool SelectReplacedChars(std::string& replaced, std::string& with) {
  Tfrm_CharsReplacingUserSelect dialog;
  if (RunModal(dialog) != QDialog::Accepted) return false;
  const QString r = dialog.ed_ReplacedChar->text();
  const QString w = dialog.ed_WithChar->text();
  // OK is only enabled with both characters, but the result must not depend on that alone.
  if (r.isEmpty() || w.isEmpty()) return false;
  replaced = r.left(1).toStdString();
  with = w.left(1).toStdString();
  return true;
}
