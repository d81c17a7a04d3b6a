#pragma once
// The page of the tab "试用报告": the report list on the left and, in the right-hand column, the
// report count, the progress of a search, the keyword box with its start button and a usage note.
// Every member carries its control's name, which is also its objectName.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "http/HostRoles.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ravo {

class BusyFlag;
class ReportListView;
struct RunHost;
class RunButton;
class RunContext;
struct ReportPageData;
struct Services;

class ReportsTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit ReportsTab(QWidget* parent = nullptr);
  ~ReportsTab() override;

  // Gives the tab its behaviour: the search behind the start button, the popup commands and the
  // browser. The services must outlive the tab.
  void Connect(Services& services, QWidget* messageParent, BusyFlag& busy, RunHost& host);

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

 protected:
  // The keyword's placeholder goes away when the box gains focus and comes back when it is left empty.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The search on its worker: pages one after another until one fails or the user stops it.
  // The tab is reached only through the guard, on the window thread: the worker may outlive it
  // when the window closes mid-search.
  static void RunSearch(const QPointer<ReportsTab>& tab, const HostRoles& hosts, RunContext& context);
  // Window thread: the labels and rows of one page; IDs continue from the list's current count.
  void ShowPage(const QString& page, const ReportPageData& data);
  // The selected row, or -1.
  int SelectedRow() const;
  void OpenCell(int column);

  Services* services_ = nullptr;
  std::unique_ptr<RunButton> searchButton_;
};

}  // namespace ravo
