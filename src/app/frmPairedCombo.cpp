#include "app/frmPairedCombo.h"

#include <QPainter>
#include <QStylePainter>

#include "app/clTrans.h"

namespace {

QString DisplayText(const QComboBox& combo, int index) {
  const std::string item = combo.itemText(index).toStdString();
  return QString::fromStdString(GetPairedComboText(item));
}

}  // namespace

void DrawPairedComboItem(QPainter& painter, const QComboBox& combo, const QRect& rect, int index) {
  if (index < 0 || index >= combo.count()) return;
  painter.save();
  painter.setClipRect(rect);
  const QRect textRect = rect.adjusted(2, 1, 0, 0);
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   DisplayText(combo, index));
  painter.restore();
}

std::string GetPairedComboValue(const QComboBox& combo) {
  if (combo.currentIndex() < 0) return {};
  return GetPairedComboValue(combo.currentText().toStdString());
}

void MakeTypedTextCombo(QComboBox& combo) {
  combo.setEditable(true);
  combo.setInsertPolicy(QComboBox::NoInsert);
  // An editable box completes from its list by default: "%Track - " became a preset.
  combo.setCompleter(nullptr);
}

TPairedComboDelegate::TPairedComboDelegate(QComboBox* combo)
    : QStyledItemDelegate(combo), combo_(combo) {}

void TPairedComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  opt.text.clear();  // the style paints the background and selection, we paint the text
  combo_->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  DrawPairedComboItem(*painter, *combo_, option.rect, index.row());
  painter->restore();
}

QSize TPairedComboDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  const QFontMetrics metrics(option.font);
  const QString text = DisplayText(*combo_, index.row());
  return {metrics.horizontalAdvance(text) + 8, metrics.height() + 4};
}

TPairedComboBox::TPairedComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new TPairedComboDelegate(this));
}

QSize TPairedComboBox::sizeHint() const {
  return minimumSizeHint();
}

QSize TPairedComboBox::minimumSizeHint() const {
  // The full item texts would make the box as wide as "text;|;value".
  QSize size = QComboBox::minimumSizeHint();
  size.setWidth(120);
  return size;
}

void TPairedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  painter.drawComplexControl(QStyle::CC_ComboBox, opt);
  if (currentIndex() >= 0) opt.currentText = DisplayText(*this, currentIndex());
  painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
