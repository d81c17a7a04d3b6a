#pragma once
// The page of the tab "试用报告": the report list on the left and, in the right-hand column, the
// report count, the progress of a search, the keyword box with its start button and a usage note.
// Every member carries its control's name, which is also its objectName.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "session/RunControl.h"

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
struct ReportSearchPage;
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

  // One row per report; its two links are kept beside the list (see links_).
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
  struct ReportLinks {
    std::string report;
    std::string product;
  };

  // Window thread: the labels and rows of one page; IDs continue from the list's current count.
  void ShowPage(const ReportSearchPage& page);
  // The selected row, or -1.
  int SelectedRow() const;
  // Opens one link of the selected row in the browser, when the row has it.
  void OpenSelected(std::string ReportLinks::*link);

  Services* services_ = nullptr;
  // The keyword box as the search reads it, kept current on every edit.
  std::shared_ptr<LiveValue<std::string>> keyword_;
  // The links of the list's rows, by row. Window thread only; emptied with the list.
  std::vector<ReportLinks> links_;
  std::unique_ptr<RunButton> searchButton_;
};

}  // namespace ravo
