#include "app/frmAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "core/frmProcessing.h"
#include "core/functions.h"

namespace {

// The product logo, drawn rather than shipped as a picture: a record with an R on its label.
class TLogo : public QWidget {
 public:
  TLogo() { setFixedSize(64, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x28));
    p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    p.setPen(QPen(QColor(0x50, 0x50, 0x60), 1));
    p.setBrush(Qt::NoBrush);
    for (int r = 26; r > 14; r -= 4) p.drawEllipse(rect().center() + QPointF(0.5, 0.5), r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd0, 0x40, 0x30));
    p.drawEllipse(rect().center() + QPointF(0.5, 0.5), 12, 12);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("R"));
  }
};

}  // namespace

Tfrm_About::Tfrm_About(const std::string& versionText, QWidget* centreOver)
    : QDialog(nullptr, Qt::Tool), centreOver_(centreOver) {
  setObjectName(QStringLiteral("frm_About"));
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(
      QString::fromStdString(WithoutMnemonic(Translator.Translate("About", "Menu", "&About..."))));
  const std::string shortVersion =
      versionText.size() >= 2 ? versionText.substr(0, versionText.size() - 2) : std::string();

  lbl_Heading = new QLabel(QString::fromStdString(FormatText("Roriroz v. %s", {shortVersion})));
  lbl_Heading->setObjectName(QStringLiteral("lbl_Heading"));
  QFont heading = lbl_Heading->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.4);
  lbl_Heading->setFont(heading);
  img_Logo = new TLogo;
  img_Logo->setObjectName(QStringLiteral("img_Logo"));
  const QString address = QString::fromStdString(HomePageAddress());
  lbl_HomePage = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
  lbl_HomePage->setObjectName(QStringLiteral("lbl_HomePage"));
  lbl_HomePage->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(lbl_HomePage, &QLabel::linkActivated, this,
          [](const QString& link) { OpenWebAddress(link.toStdString()); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  column->addWidget(lbl_Heading, 0, Qt::AlignHCenter);
  column->addWidget(img_Logo, 0, Qt::AlignHCenter);
  column->addWidget(lbl_HomePage, 0, Qt::AlignHCenter);
  setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

void Tfrm_About::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(e);  // Escape rejects
}

void Tfrm_About::showEvent(QShowEvent* e) {
  if (centreOver_ != nullptr) {
    move(centreOver_->frameGeometry().center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(e);
}
