#pragma once
// Small widgets the forms share.
#include <QFont>
#include <QLabel>

class QAbstractButton;

namespace ravo {

// A label that reports a left mouse press, as the forms use labels for clickable captions.
class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(const QString& name, const QString& text, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Makes a label the caption of a check box: every left click on it toggles the box, as a click on
// the box's own text does. A quick second click arrives as a double-click; it toggles too.
void MakeCaptionOf(QLabel* caption, QAbstractButton* box);

// The forms place their controls for a 9-point CJK face; the toolkit's default face may be wider.
// The family is named, not looked up: where it is missing, font matching falls back by itself, and a
// look-up would scan every installed font at start-up.
QFont FormFont(QFont base);

// A plain-text label with the given object name, text and geometry.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry);

// A one-line plain-text label that draws a text wider than itself in a smaller face rather than
// cut it: a fixed form leaves some states' texts less room than they need.
class FittingLabel : public QLabel {
  Q_OBJECT

 public:
  FittingLabel(const QString& name, const QString& text, const QRect& geometry, QWidget* parent);
  // The face the text is drawn in: the label's own, or one small enough for the text to fit.
  QFont FittedFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A picture box: shows image bytes as received and stays blank for bytes that are not an image.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  PictureBox(const QString& name, QWidget* parent);
  // False, and the box blank, when the bytes are not an image.
  bool ShowImageBytes(const QByteArray& bytes);
  void ShowPixmap(const QPixmap& pixmap);
};

}  // namespace ravo
