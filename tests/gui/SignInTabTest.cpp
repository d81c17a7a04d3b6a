#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "ui/ReportList.h"
#include "ui/SignInTab.h"

namespace {

using ravo::SignInTab;

QApplication& App() {
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// x, y, width, height: printed readably when a place is wrong.
std::array<int, 4> Edges(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

enum class Kind { Label, Line, Button };

struct Control {
  const char* name;
  QWidget* (*member)(const SignInTab&);
  Kind kind;
  QRect place;
  const char* text;
};

// The member and the objectName come from one spelling, so a renamed member or a misspelt name
// shows up as a mismatch.
#define CONTROL(n) #n, [](const SignInTab& t) -> QWidget* { return t.n; }

const Control kControls[] = {
    {CONTROL(标签15), Kind::Line, {535, 222, 161, 24}, ""},
    {CONTROL(标签14), Kind::Label, {568, 231, 97, 16}, "导入签到店铺列表"},
    {CONTROL(按钮_签到剪辑板导入), Kind::Button, {533, 254, 80, 26}, "剪辑板导入"},
    {CONTROL(按钮_签到文件导入), Kind::Button, {616, 254, 80, 26}, "从文件导入"},
    {CONTROL(标签16), Kind::Line, {534, 277, 161, 24}, ""},
    {CONTROL(标签4), Kind::Label, {591, 286, 47, 16}, "导入说明"},
    {CONTROL(标签3), Kind::Label, {537, 311, 144, 160},
     "导入文件格式不限，只\n要文本包含签到链接即可\n\n推荐使用剪辑板导入，\n"
     "将任意格式的文本CTRL+A\n全选后CTRL+C复制，点击\n->剪辑板导入<-即可"},
    {CONTROL(标签22), Kind::Line, {536, 502, 161, 16}, ""},
    {CONTROL(按钮_签到开始领取), Kind::Button, {534, 520, 78, 24}, "开始领取"},
    {CONTROL(按钮_签到清空列表), Kind::Button, {619, 520, 78, 24}, "清空列表"},
};

#undef CONTROL

// Checks one control of the page against its row: kind, place and caption.
void ExpectControl(const QWidget& page, QWidget* member, const Control& c) {
  SCOPED_TRACE(c.name);
  const QString name = QString::fromUtf8(c.name);
  auto* w = page.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
  ASSERT_NE(w, nullptr) << "no control named " << c.name;
  EXPECT_EQ(w, member) << "the member does not hold the control of its name";
  EXPECT_EQ(Edges(w->geometry()), Edges(c.place));
  // Every control of this page opens enabled and shown.
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(w->isVisibleTo(&page));
  const std::string text = c.text;
  switch (c.kind) {
    case Kind::Label: {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr) << "not a label";
      EXPECT_EQ(label->text().toStdString(), text);
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_FALSE(label->wordWrap());
      break;
    }
    case Kind::Line: {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr) << "not a label";
      ASSERT_FALSE(label->text().isEmpty());
      EXPECT_EQ(label->text().count(u'_'), label->text().size()) << "not a row of underscores";
      EXPECT_GE(label->fontMetrics().horizontalAdvance(label->text()), w->width()) << "line stops short";
      break;
    }
    case Kind::Button: {
      auto* button = qobject_cast<QPushButton*>(w);
      ASSERT_NE(button, nullptr) << "not a button";
      EXPECT_EQ(button->text().toStdString(), text);
      break;
    }
  }
}

TEST(SignInTab, EveryControlOpensAtItsPlaceWithItsCaptionAndState) {
  App();
  SignInTab tab;
  EXPECT_EQ(tab.size(), QSize(702, 552));
  EXPECT_EQ(tab.minimumSize(), tab.maximumSize());
  EXPECT_EQ(tab.font().pointSize(), 9);

  std::set<std::string> expected{"超级列表框_签到"};
  for (const Control& c : kControls) {
    ExpectControl(tab, c.member(tab), c);
    expected.insert(c.name);
  }
  // Nothing on the page beyond the form's controls, and no two controls with one name.
  std::set<std::string> found;
  const auto children = tab.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* w : children) found.insert(w->objectName().toStdString());
  EXPECT_EQ(found, expected);
  EXPECT_EQ(size_t(children.size()), expected.size());
}

TEST(SignInTab, SignInListHasItsThreeColumnsAndNoRowCheckBoxes) {
  App();
  SignInTab tab;
  ravo::ReportListView* list = tab.超级列表框_签到;
  ASSERT_EQ(tab.findChild<ravo::ReportListView*>(QStringLiteral("超级列表框_签到")), list);
  EXPECT_EQ(Edges(list->geometry()), Edges(QRect(0, 22, 529, 522)));

  const std::pair<const char*, int> columns[] = {{"ID", 40}, {"店铺ID", 100}, {"签到结果", 388}};
  ravo::ReportListModel* model = list->Model();
  ASSERT_EQ(model->ColumnCount(), int(std::size(columns)));
  for (int i = 0; i < model->ColumnCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), columns[i].first);
    EXPECT_EQ(list->header()->sectionSize(i), columns[i].second);
  }
  EXPECT_EQ(model->RowCount(), 0);
  model->AddRow({QStringLiteral("1"), QStringLiteral("1000003886")});
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model->data(model->index(0, 0), Qt::CheckStateRole).isValid());
}

}  // namespace
