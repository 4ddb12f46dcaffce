#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <string>

class QPainter;

// Paired combo items hold "display text;|;value"; only the display text is painted.
// Paints the display text of item `index` of `combo`, clipped to `rect`, 2 pixels right of
// its left edge and 1 pixel below its top.
void DrawPairedComboItem(QPainter& painter, const QComboBox& combo, const QRect& rect, int index);
// The value part of the selected item; empty when nothing is selected.
std::string GetPairedComboValue(const QComboBox& combo);

// Makes `combo` an editable box whose list only offers texts: no inline completion from the
// list and nothing typed is added to it, so what the user typed is what runs. Every
// editable combo box of the program is made through this.
void MakeTypedTextCombo(QComboBox& combo);

// Paints the list items through DrawPairedComboItem.
class TPairedComboDelegate : public QStyledItemDelegate {
 public:
  TPairedComboDelegate(QComboBox* combo);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QComboBox* combo_;
};

// A combo box whose closed face and list show only the display texts of paired items.
class TPairedComboBox : public QComboBox {
 public:
  explicit TPairedComboBox(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
