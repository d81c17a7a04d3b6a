#pragma once
// The page of the tab "京东试用申请": the trial list under two rows of category boxes and a row of
// filters, and in the right-hand column the thumbnail, the function settings, the price range, the
// application interval and the start buttons. Every member carries its control's name, which is
// also its objectName.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trials/TrialApi.h"
#include "trials/TrialRuns.h"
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

class ReportListView;
class RunButton;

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

  // The trial list, one checkable row per offer. What the rows stand for is kept typed beside it
  // (Offers), not as list text.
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

  // The offers of the list's rows, in row order.
  const std::vector<TrialOffer>& Offers() const { return offers_; }
  // Appends one row per offer, numbered after the rows the list holds, as a fetch does.
  void AddOffers(std::vector<TrialListing> listings);

 protected:
  // The keyword placeholder, the price range check and the two link labels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Columns of the list, and the name column's widths: narrowed to make room for the scroll bar
  // once the list is long.
  static constexpr int kColumnName = 1;
  static constexpr int kColumnStatus = 5;
  static constexpr int kNameWidth = 228;
  static constexpr int kNarrowNameWidth = 210;
  static constexpr int kRowsBeforeNarrowing = 20;

  void ConnectFilters();
  void ConnectListCommands();
  void ConnectRuns();

  // A message box of the tab, on the window thread.
  void Tell(const QString& text, const QString& title);

  // Besides AddOffers, the rows and the typed offers change together only through these.
  void RemoveRows(const std::vector<bool>& which);
  void ClearRows();
  // The row that holds the offer with this key now, or -1; `hint` is where it was last seen.
  int RowOfKey(std::uint64_t key, int hint) const;

  // The three filters of "过滤", then the summary.
  void RunFilters();
  // Removes the rows of trials the account has applied for already.
  void FilterApplied();
  void ClearAppliedRecords();
  // The account's trial records when they are open, else null.
  RecordStores* TrialRecords() const;
  void CheckPriceRange();
  void CheckInterval();
  // Reads the boxes the runs follow into their live settings.
  void SyncPriceSettings();
  void SyncApplySettings();
  void FollowShutdownBox();

  void SetAllChecked(bool checked);
  void SelectAllPressed();
  void CheckFromCurrentRow();
  void ClearList();
  void ApplyCurrentRow();
  void SingleApplicationAnswered(std::uint64_t key, int hint, const std::optional<std::string>& status);
  void LoadThumbnail(int row);
  void ThumbnailArrived(std::uint64_t request, std::uint64_t key, const std::string& bytes);
  void OpenForCurrentRow(bool trialPage);

  RunEnvironment environment_;
  std::unique_ptr<RunButton> fetchButton_;
  std::unique_ptr<RunButton> applyButton_;

  // The offers of the rows in row order, and the key each row keeps while it stays: an answer
  // that comes back later finds its row by the key, whatever was removed meanwhile.
  std::vector<TrialOffer> offers_;
  std::vector<std::uint64_t> rowKeys_;
  std::uint64_t nextRowKey_ = 1;

  // What the runs read of the form while they go, kept current by the form.
  std::shared_ptr<LiveValue<TrialPriceSettings>> priceSettings_;
  std::shared_ptr<LiveValue<TrialApplySettings>> applySettings_;
  // The newest thumbnail asked for; older answers are not shown.
  std::uint64_t thumbnailRequest_ = 0;
  // One single application at a time; its command waits meanwhile.
  bool singleApplying_ = false;
};

}  // namespace ravo
