#include "ui/Widgets.h"

#include <QMouseEvent>
#include <QPixmap>

namespace ravo {

ClickableLabel::ClickableLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(text, parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

QFont FormFont(QFont base) {
  base.setPointSize(9);
  base.setFamilies({QStringLiteral("Noto Sans CJK SC"), base.family()});
  return base;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  return label;
}

PictureBox::PictureBox(const QString& name, QWidget* parent) : QLabel(parent) {
  setObjectName(name);
  setAlignment(Qt::AlignCenter);
}

bool PictureBox::ShowImageBytes(const QByteArray& bytes) {
  QPixmap pixmap;
  if (bytes.isEmpty() || !pixmap.loadFromData(bytes)) {
    clear();
    return false;
  }
  ShowPixmap(pixmap);
  return true;
}

void PictureBox::ShowPixmap(const QPixmap& pixmap) {
  setPixmap(pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace ravo
