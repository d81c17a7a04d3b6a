#include "ui/Widgets.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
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

namespace {

class CaptionClicks : public QObject {
 public:
  // As a child of the caption the filter is deleted with it; the box is only borrowed and must
  // outlive clicks on the caption.
  CaptionClicks(QLabel* caption, QAbstractButton* box) : QObject(caption), box_(box) {}

 protected:
  // The toolkit may or may not send a press before the double-click of a quick second click; the
  // click toggles once either way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
        type == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (type == QEvent::MouseButtonRelease) {
          down_ = false;
        } else if (!down_) {
          // Press, release, double-click, release toggles twice. With an extra press before the
          // double-click it is still twice, since down_ is already set.
          down_ = true;
          if (box_->isEnabled()) box_->toggle();
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QAbstractButton* box_;
  bool down_ = false;
};

}  // namespace

void MakeCaptionOf(QLabel* caption, QAbstractButton* box) { caption->installEventFilter(new CaptionClicks(caption, box)); }

QFont FormFont(QFont base) {
  base.setPointSize(9);
  // base.family() is read before setFamilies replaces it, so the caller's family stays as second
  // choice.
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

FittingLabel::FittingLabel(const QString& name, const QString& text, const QRect& geometry, QWidget* parent)
    : QLabel(text, parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);
  setGeometry(geometry);
}

QFont FittingLabel::FittedFont() const {
  QFont face = font();
  const int room = contentsRect().width() - 2 * margin();
  const int wide = fontMetrics().horizontalAdvance(text());
  if (wide <= room || room <= 0 || face.pointSizeF() <= 0) return face;
  // Below six points a CJK face is no longer read; the text is then cut as a plain label cuts it.
  constexpr qreal kSmallestPoints = 6.0;
  qreal points = std::max(kSmallestPoints, face.pointSizeF() * room / wide);
  face.setPointSizeF(points);
  // Advances do not scale exactly with the size: step down until the text really fits.
  while (points > kSmallestPoints && QFontMetrics(face).horizontalAdvance(text()) > room) {
    points = std::max(kSmallestPoints, points - 0.25);
    face.setPointSizeF(points);
  }
  return face;
}

void FittingLabel::paintEvent(QPaintEvent* event) {
  const QFont face = FittedFont();
  if (face == font()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  painter.setFont(face);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin())),
                   static_cast<int>(alignment()) | Qt::TextSingleLine, text());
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
  // Scaled once, to the label's size at this call; a later resize does not rescale it, so set the
  // geometry first.
  setPixmap(pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace ravo
