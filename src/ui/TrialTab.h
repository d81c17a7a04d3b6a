#pragma once
// The page of the tab "京东试用申请": the trial list under two rows of category boxes and a row of
// filters, and in the right-hand column the thumbnail, the function settings, the price range, the
// application interval and the start buttons. Every member carries its control's name, which is
// also its objectName.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "ui/RunEnvironment.h"
#include "ui/Widgets.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ravo {

class HostRoles;
class StoreSession;
class ReportListView;
class RunButton;
class RunContext;

class TrialTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit TrialTab(QWidget* parent = nullptr);
  ~TrialTab() override;

  // Hands the tab what its runs need of the window; called once, after construction.
  void Connect(const RunEnvironment& environment);

  // The trial list, one checkable row per offer (columns 6 to 11 are hidden value columns).
  ReportListView* 超级列表框_试用;

  // Categories: "全部分类" and the twelve category boxes, in the order their ids are sent.
  QCheckBox* 选择框_试用_试用全部;
  QCheckBox* 选择框_试用_家用电器;
  QCheckBox* 选择框_试用_手机数码;
  QCheckBox* 选择框_试用_电脑办公;
  QCheckBox* 选择框_试用_家居家装;
  QCheckBox* 选择框_试用_个护美妆;
  QCheckBox* 选择框_试用_服饰鞋包;
  QCheckBox* 选择框_试用_母婴玩具;
  QCheckBox* 选择框_试用_生鲜美食;
  QCheckBox* 选择框_试用_图书音像;
  QCheckBox* 选择框_试用_钟表奢品;
  QCheckBox* 选择框_试用_食品饮料;
  QCheckBox* 选择框_试用_更多惊喜;
  // Trial type; each entry's item value is the activity type the list request sends.
  QComboBox* 组合框_试用类型;
  QLabel* 标签17;

  // Filters.
  QCheckBox* 选择框_关键词筛选;
  QComboBox* 组合框_关键词筛选;
  QLineEdit* 编辑框_试用过滤词;
  QCheckBox* 选择框_份数筛选;
  QLabel* 标签37;
  QLineEdit* 编辑框_份数筛选;
  QCheckBox* 选择框_时间筛选;
  QLabel* 标签40;
  QLineEdit* 编辑框_时间筛选;
  QPushButton* 按钮_试用过滤关键词;

  // Links to the store's trial pages.
  QLabel* 标签30;
  QLabel* 标签29;

  // Right-hand column.
  PictureBox* 图片框_试用缩略图;
  QLabel* 标签23;
  QLabel* 标签24;
  QPushButton* 按钮_过滤已申请试用;
  QPushButton* 按钮_试用清除本地记录;
  QCheckBox* 选择框_申请成功关注商品;
  QCheckBox* 选择框_是否显示试用商品价格;
  QLabel* 标签25;
  QLineEdit* 编辑框_试用价格最低;
  QLabel* 标签27;
  QLineEdit* 编辑框_试用价格最高;
  QLabel* 标签28;
  QLineEdit* 编辑框_试用申请延迟;
  QCheckBox* 选择框_随机试用间隔;
  QLabel* 标签31;
  QPushButton* 按钮_开始获取试用商品;
  QPushButton* 按钮_试用全选;
  QPushButton* 按钮_开始申请试用;

  // The list's popup menu and its commands, in menu order.
  QMenu* 试用商品列表菜单;
  QAction* applyItemAction;
  QAction* deleteItemAction;
  QAction* clearListAction;
  QAction* openTrialPageAction;
  QAction* openItemPageAction;
  QAction* checkFromHereAction;

  // The category text the list request carries, from the boxes as they stand.
  std::string CategoryIds() const;
  // The list row that is selected, or -1.
  int CurrentRow() const;

 protected:
  // The keyword placeholder, the price range check and the two link labels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Shared;

  void ConnectFilters();
  void ConnectListCommands();
  void ConnectRuns();

  // Window thread. The three filters of "过滤", then the summary.
  void RunFilters();
  // Window thread. Removes the rows of trials the account has applied for already.
  void FilterApplied();
  void ClearAppliedRecords();
  // The account's trial records when they are open, else null.
  RecordStores* TrialRecords() const;
  // After an application: the trial goes into the account's records when it counts as applied for.
  void RecordApplication(const std::string& activityId, const std::string& status);
  void CheckPriceRange();
  void CheckInterval();

  void SetAllChecked(bool checked);
  void SelectAllPressed();
  void CheckFromCurrentRow();
  void ClearList();
  void ApplyCurrentRow();
  void LoadThumbnail(int row);
  void OpenForCurrentRow(bool trialPage);

  // The worker bodies; they reach the tab only through the guard, as the window may close mid-run.
  static void FetchRun(const std::shared_ptr<Shared>& shared, const HostRoles& hosts, const std::string& type,
                       const std::string& categories, RunContext& context);
  static void ApplyRun(const QPointer<TrialTab>& tab, StoreSession& session, RunContext& context);

  RunEnvironment environment_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<RunButton> fetchButton_;
  std::unique_ptr<RunButton> applyButton_;
};

}  // namespace ravo
