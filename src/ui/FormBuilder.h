#pragma once
// Building the forms: every control gets its object name and its place in one call, as the form
// tables give them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ravo::form {

template <class W>
W* Place(W* w, const char* name, int x, int y, int width, int height) {
  w->setObjectName(QString::fromUtf8(name));
  w->setGeometry(x, y, width, height);
  return w;
}

// Plain text, never rich text; a text of several lines starts at the top left.
QLabel* Label(QWidget* page, const char* name, const char* text, int x, int y, int w, int h);

// A label the user clicks to open a web page.
QLabel* Link(QWidget* page, const char* name, const char* text, int x, int y, int w, int h);

// A heading that sits on a separator line: it paints the page's background so the line appears
// broken around it, and it stays above the line whatever the creation order.
QLabel* Heading(QWidget* page, const char* name, const char* text, int x, int y, int w, int h);

// A separator line drawn as a row of underscores reaching the right edge. Hinting draws them
// narrower than the font metrics measure, so the row is made long enough for glyphs of two pixels
// and the label clips the rest.
QLabel* Separator(QWidget* page, const char* name, int x, int y, int w, int h);

QPushButton* Button(QWidget* page, const char* name, const char* text, int x, int y, int w, int h);
QCheckBox* Check(QWidget* page, const char* name, const char* text, bool checked, int x, int y, int w, int h);
QCheckBox* Check(QWidget* page, const char* name, const char* text, int x, int y, int w, int h);
QLineEdit* Edit(QWidget* page, const char* name, const char* text, bool enabled, int x, int y, int w, int h);

// The style sheet of a page whose captions sit tight in their controls. The face is named in the
// style sheet as well: once a page with a style sheet is moved into the tab control, its children
// drop a font given by setFont, while a style-sheet font reaches them wherever the page sits.
void UsePageStyle(QWidget* page);

}  // namespace ravo::form
