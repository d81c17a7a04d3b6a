#include "ui/FormBuilder.h"

namespace ravo::form {

QLabel* Label(QWidget* page, const char* name, const char* text, int x, int y, int w, int h) {
  auto* label = Place(new QLabel(page), name, x, y, w, h);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  label->setText(QString::fromUtf8(text));
  if (label->text().contains(u'\n')) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLabel* Link(QWidget* page, const char* name, const char* text, int x, int y, int w, int h) {
  QLabel* label = Label(page, name, text, x, y, w, h);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet(QStringLiteral("color: #1a5fb4;"));
  return label;
}

QLabel* Heading(QWidget* page, const char* name, const char* text, int x, int y, int w, int h) {
  QLabel* label = Label(page, name, text, x, y, w, h);
  label->setAutoFillBackground(true);
  label->setAlignment(Qt::AlignCenter);
  label->raise();
  return label;
}

QLabel* Separator(QWidget* page, const char* name, int x, int y, int w, int h) {
  QLabel* label = Label(page, name, "", x, y, w, h);
  label->setText(QString(w / 2 + 1, u'_'));
  label->lower();
  return label;
}

QPushButton* Button(QWidget* page, const char* name, const char* text, int x, int y, int w, int h) {
  return Place(new QPushButton(QString::fromUtf8(text), page), name, x, y, w, h);
}

QCheckBox* Check(QWidget* page, const char* name, const char* text, bool checked, int x, int y, int w, int h) {
  auto* box = Place(new QCheckBox(QString::fromUtf8(text), page), name, x, y, w, h);
  box->setChecked(checked);
  return box;
}

QCheckBox* Check(QWidget* page, const char* name, const char* text, int x, int y, int w, int h) {
  return Check(page, name, text, false, x, y, w, h);
}

QLineEdit* Edit(QWidget* page, const char* name, const char* text, bool enabled, int x, int y, int w, int h) {
  auto* edit = Place(new QLineEdit(QString::fromUtf8(text), page), name, x, y, w, h);
  edit->setEnabled(enabled);
  return edit;
}

namespace {

constexpr char kPageStyle[] =
    "* { font-family: \"Noto Sans CJK SC\"; font-size: 9pt; }"
    // Captions fill their controls nearly edge to edge, so the style's padding would clip them.
    "QPushButton { padding: 0px; }"
    "QLineEdit { padding: 0px; }"
    "QComboBox { padding: 0px 0px 0px 2px; }"
    "QCheckBox { spacing: 3px; }";

}  // namespace

void UsePageStyle(QWidget* page) { page->setStyleSheet(QString::fromLatin1(kPageStyle)); }

}  // namespace ravo::form
