#pragma once
// Checks a page of the window against its form table: every control at its place, with its kind,
// caption and initial state, reached through the member of its name, and nothing else on the page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QWidget>

#include <span>
#include <utility>

namespace ravo::test::form {

// Line: a separator drawn with underscores. Bars: a vertical separator drawn with "|" lines.
// Link: a caption the user clicks, so nothing may cover it. Picture: a picture box. Hidden: on the
// page but not shown as the page opens.
enum class Kind { Label, Line, Bars, Link, Picture, Button, Check, Radio, Edit, Combo };
enum State : unsigned { kPlain = 0, kChecked = 1, kDisabled = 2, kHasPicture = 4, kHidden = 8 };

template <class Tab>
struct Control {
  const char* name;
  QWidget* (*member)(const Tab&);
  Kind kind;
  QRect place;
  const char* text;  // the caption, the edit text or the combo's current entry; null: not fixed
  unsigned state;
};

// The member and the objectName come from one spelling, so a renamed member or a misspelt name
// shows up as a mismatch.
#define FORM_CONTROL(Tab, n) #n, [](const Tab& t) -> QWidget* { return t.n; }

// The box around every pixel that differs from the widget's background, in widget coordinates.
inline QRect Ink(QWidget* w) {
  QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = w->palette().color(w->backgroundRole()).rgb();
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
  return ink;
}

inline void ExpectControl(const QWidget& page, QWidget* member, Kind kind, const QRect& place, const char* text,
                   unsigned state) {
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->parentWidget(), &page);
  EXPECT_EQ(member->geometry(), place);
  EXPECT_EQ(member->isEnabled(), !(state & kDisabled));
  EXPECT_EQ(member->isVisibleTo(&page), !(state & kHidden));
  EXPECT_EQ(QFontInfo(member->font()).family(), QFontInfo(page.font()).family());
  EXPECT_EQ(member->font().pointSize(), 9);
  const QString caption = QString::fromUtf8(text ? text : "");
  if (kind == Kind::Label || kind == Kind::Line || kind == Kind::Bars || kind == Kind::Link ||
      kind == Kind::Picture) {
    auto* label = qobject_cast<QLabel*>(member);
    ASSERT_NE(label, nullptr) << "not a label";
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->wordWrap());
    if (text) {
      EXPECT_EQ(label->text(), caption);
    }
    EXPECT_EQ(!label->pixmap().isNull(), bool(state & kHasPicture));
    if (kind == Kind::Line) {
      ASSERT_FALSE(label->text().isEmpty());
      EXPECT_EQ(label->text(), QString(label->text().size(), u'_'));
      // Judged on the drawn line: measured advances can be wider than what hinting draws.
      EXPECT_GE(Ink(label).right(), label->width() - 3) << "line stops short";
    } else if (kind == Kind::Bars) {
      const QStringList lines = label->text().split(u'\n');
      EXPECT_EQ(lines, QStringList(lines.size(), QStringLiteral("|")));
      EXPECT_GE(Ink(label).bottom(), label->height() - label->fontMetrics().lineSpacing()) << "bars stop short";
    } else if (kind == Kind::Link) {
      EXPECT_EQ(page.childAt(place.center()), member) << "the link is covered";
      EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    } else if (kind == Kind::Picture) {
      EXPECT_TRUE(label->text().isEmpty());
    }
  } else if (kind == Kind::Button) {
    auto* button = qobject_cast<QPushButton*>(member);
    ASSERT_NE(button, nullptr) << "not a button";
    EXPECT_EQ(button->text(), caption);
  } else if (kind == Kind::Check) {
    auto* box = qobject_cast<QCheckBox*>(member);
    ASSERT_NE(box, nullptr) << "not a check box";
    EXPECT_EQ(box->text(), caption);
    EXPECT_EQ(box->isChecked(), bool(state & kChecked));
  } else if (kind == Kind::Radio) {
    auto* radio = qobject_cast<QRadioButton*>(member);
    ASSERT_NE(radio, nullptr) << "not a radio button";
    EXPECT_EQ(radio->text(), caption);
    EXPECT_EQ(radio->isChecked(), bool(state & kChecked));
  } else if (kind == Kind::Edit) {
    auto* edit = qobject_cast<QLineEdit*>(member);
    ASSERT_NE(edit, nullptr) << "not an edit box";
    EXPECT_EQ(edit->text(), caption);
  } else if (kind == Kind::Combo) {
    auto* combo = qobject_cast<QComboBox*>(member);
    ASSERT_NE(combo, nullptr) << "not a combo box";
    EXPECT_EQ(combo->currentText(), caption);
  }
}

// Checks the page's size and face, every control of the table and that the page holds nothing
// else: `others` names the children checked elsewhere (lists, menus).
template <class Tab>
void ExpectForm(const Tab& tab, std::span<const Control<Tab>> controls, QSet<QString> others) {
  EXPECT_EQ(tab.size(), QSize(702, 552));
  EXPECT_EQ(tab.minimumSize(), tab.maximumSize());
  EXPECT_EQ(tab.font().pointSize(), 9);
  const QString cjk = QStringLiteral("Noto Sans CJK SC");
  if (QFontDatabase::hasFamily(cjk)) {
    EXPECT_EQ(QFontInfo(tab.font()).family(), cjk);
  }
  QSet<QString> expected = std::move(others);
  for (const Control<Tab>& c : controls) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(tab.template findChild<QWidget*>(name, Qt::FindDirectChildrenOnly), c.member(tab))
        << "the member does not hold the control of its name";
    ExpectControl(tab, c.member(tab), c.kind, c.place, c.text, c.state);
    expected.insert(name);
  }
  QSet<QString> found;
  const auto children = tab.template findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* w : children) found.insert(w->objectName());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(children.size(), expected.size()) << "two controls share a name";
}

}  // namespace ravo::test::form
