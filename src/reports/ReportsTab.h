#pragma once
// The page of the tab "试用报告": the report list on the left and, in the right-hand column, the
// report count, the progress of a search, the keyword box with its start button and a usage note.
// Every member carries its control's name, which is also its objectName.
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ravo {

class ReportListView;

class ReportsTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit ReportsTab(QWidget* parent = nullptr);

  // One row per report; the two link columns are hidden.
  ReportListView* 超级列表框_试用报告;

  QLabel* 标签_服务器试用报告数量;
  QLabel* 标签_试用报告下载进度;
  QLabel* 标签_试用相关条数;
  QLineEdit* 编辑框_报告采集关键词;
  QPushButton* 按钮_获取试用报告;
  QLabel* 标签32;

  // The list's popup menu and its commands, in menu order.
  QMenu* 试用报告菜单;
  QAction* viewReportAction;
  QAction* viewProductAction;
  QAction* clearReportsAction;
};

}  // namespace ravo
