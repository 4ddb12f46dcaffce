#include "freedb/frmFreeDBIDsInputBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/clTrans.h"
#include "core/functions.h"

namespace {

// The dialog's caption is fixed, not translated.
constexpr const char* kCaption = "Input FreeDB IDs";

QString Tr(const char* key, const char* section, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

}  // namespace

Tfrm_FreeDBIDsInputBox::Tfrm_FreeDBIDsInputBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_FreeDBIDsInputBox"));
  setWindowTitle(QString::fromUtf8(kCaption));
  lbl_id = new QLabel(Tr("Manual_DiscID", "FreeDB", "FreeDB Disc ID"));
  ed_id = new QLineEdit;
  lbl_categ = new QLabel(Tr("Manual_Category", "FreeDB", "FreeDB Category"));
  ed_categ = new QLineEdit;
  btn_OK = new QPushButton(Tr("OK", "General", "OK"));
  btn_Cancel = new QPushButton(Tr("Cancel", "General", "Cancel"));
  ed_id->setObjectName(QStringLiteral("ed_id"));
  ed_categ->setObjectName(QStringLiteral("ed_categ"));
  btn_OK->setObjectName(QStringLiteral("btn_OK"));
  btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
  lbl_id->setBuddy(ed_id);
  lbl_categ->setBuddy(ed_categ);
  btn_OK->setDefault(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(lbl_id, 0, 0);
  grid->addWidget(ed_id, 0, 1);
  grid->addWidget(lbl_categ, 1, 0);
  grid->addWidget(ed_categ, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);

  connect(btn_OK, &QPushButton::clicked, this, [this] { btn_OKClick(); });
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string Tfrm_FreeDBIDsInputBox::DiscID() const {
  return Trim(ed_id->text().toStdString());
}

std::string Tfrm_FreeDBIDsInputBox::Category() const {
  return Trim(ed_categ->text().toStdString());
}

void Tfrm_FreeDBIDsInputBox::btn_OKClick() {
  ed_id->setText(QString::fromStdString(DiscID()));
  ed_categ->setText(QString::fromStdString(Category()));
  accept();
}
