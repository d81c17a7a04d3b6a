#include "reports/ReportsTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/ReportList.h"
#include "app/FormBuilder.h"
#include "app/Widgets.h"

namespace ravo {

using namespace form;

namespace {

// The face is named in the style sheet as well: once a page with a style sheet is moved into the
// tab control, its children drop a font given by setFont, while a style-sheet font reaches them
// wherever the page sits.
constexpr char kPageStyle[] =
    "* { font-family: \"Noto Sans CJK SC\"; font-size: 9pt; }"
    // Captions fill their controls nearly edge to edge, so the style's padding would clip them.
    "QPushButton { padding: 0px; }"
    "QLineEdit { padding: 0px; }";

}  // namespace

ReportsTab::ReportsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReportsTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));
  setStyleSheet(QString::fromLatin1(kPageStyle));

  超级列表框_试用报告 = new ReportListView(QStringLiteral("超级列表框_试用报告"),
                                           {{QStringLiteral("ID"), 40},
                                            {QStringLiteral("商品名称"), 348},
                                            {QStringLiteral("发布时间"), 118},
                                            {QStringLiteral("报告链接"), 0},
                                            {QStringLiteral("商品链接"), 0}},
                                           false, this);
  超级列表框_试用报告->setGeometry(0, 22, 529, 522);

  // The total is a fixed text: no search updates it.
  标签_服务器试用报告数量 = Label(this, "标签_服务器试用报告数量", "总报告数：78203条", 534, 202, 152, 20);
  标签_试用报告下载进度 = Label(this, "标签_试用报告下载进度", "获取进度：0/0页", 534, 226, 152, 16);
  标签_试用相关条数 = Label(this, "标签_试用相关条数", "相关条数：0条", 534, 248, 152, 16);
  // The initial text is the placeholder the focus handlers clear and restore, not a hint text.
  编辑框_报告采集关键词 = Place(new QLineEdit(QStringLiteral("输入搜索关键词"), this), "编辑框_报告采集关键词",
                               534, 270, 102, 22);
  按钮_获取试用报告 = Place(new QPushButton(QStringLiteral("开始采集"), this), "按钮_获取试用报告", 639, 269, 58, 24);
  标签32 = Label(this, "标签32",
                 "使用说明：\n\n输入关键词后进行采集，\n采集完成后右键点击商品\n名称选择->查看试用详情\n即可",
                 536, 306, 152, 176);

  试用报告菜单 = new QMenu(this);
  试用报告菜单->setObjectName(QStringLiteral("试用报告菜单"));
  试用报告菜单->setTitle(QStringLiteral("试用报告菜单"));
  viewReportAction = 试用报告菜单->addAction(QStringLiteral("查看试用报告"));
  viewProductAction = 试用报告菜单->addAction(QStringLiteral("查看相关商品"));
  clearReportsAction = 试用报告菜单->addAction(QStringLiteral("清空报告列表"));
}

}  // namespace ravo
