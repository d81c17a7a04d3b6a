#pragma once
// The page of the tab "京东关注领京豆": the gift list on the left and, in the right-hand column,
// the mode switch with the controls of list mode and of exhaustive mode on the same place (only
// one set is shown at a time), the interval, beans-only and start/clear controls. Every member
// carries its control's name, which is also its objectName.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "gifts/GiftRuns.h"
#include "ui/RunChannel.h"
#include "ui/RunEnvironment.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ravo {

class ReportListView;
class RunButton;

class GiftTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit GiftTab(QWidget* parent = nullptr);
  ~GiftTab() override;

  // Hands the tab what its runs need of the window; called once, after construction.
  void Connect(const RunEnvironment& environment);

  // Brings a run's latest row into view at the end of its batch (ShowBatch), once however many rows
  // the batch holds.
  void FollowRow(int row);

  ReportListView* 超级列表框_京豆;

  // Mode switch.
  QRadioButton* 单选框_列表模式;
  QRadioButton* 单选框_穷举模式;

  // List mode: packaged data, imports, the start row and the local record.
  QLabel* 标签6;
  QLabel* 标签5;
  QLabel* 标签_封装数据;
  QLabel* 标签_封装数据1;
  QPushButton* 按钮_导入本地封装数据;
  QLabel* 标签9;
  QLabel* 标签8;
  QPushButton* 按钮_剪辑板导入;
  QPushButton* 按钮_文件导入;
  QLabel* 标签33;
  QLabel* 标签2;
  QCheckBox* 选择框_指定领取初始ID;
  QLineEdit* 编辑框_初始ID;
  QPushButton* 按钮_清空本地记录;

  // Exhaustive mode.
  QLabel* 标签_穷举开始ID;
  QLineEdit* 编辑框_穷举开始ID;
  QLabel* 标签_穷举次数;
  QLineEdit* 编辑框_穷举数量;
  QLabel* 标签_穷举功能说明;

  // Both modes: interval, beans only, start and clear.
  QLabel* 标签10;
  QCheckBox* 选择框_启用关注领取间隔;
  QLineEdit* 编辑框_关注领取间隔起始;
  QLabel* 标签11;
  QLineEdit* 编辑框_关注领取间隔结束;
  QCheckBox* 选择框_不领取无京豆礼包;
  QLabel* 标签12;
  QPushButton* 按钮_开始领取;
  QPushButton* 按钮_清空列表;

 private:
  // Copies the controls a run reads while it goes into the snapshot; called on every change of them.
  void PublishSettings();
  // Shows the controls of the selected mode and hides the other mode's.
  void ShowModeControls();
  // A second after the last change of their box (a single-shot timer each): judge the value, and
  // correct it with a message.
  void CheckStartRow();
  void CheckIntervalEnd();
  // The start button's check after the busy check: clearing an earlier list-mode list before an
  // exhaustive run.
  bool BeforeRun();
  // Takes the snapshot of the list and the form and returns the run for the worker.
  std::function<void()> StartRun(RunTicket ticket);
  // Window thread, from the run's sink: rows an exhaustive pass found, numbered here; a list row's
  // new texts.
  void AddFoundRows(std::vector<GiftRow> rows);
  void ShowRowChange(int row, const GiftRow& change);
  // After each batch of the run's rows: the view hears of the batch's changes and follows its row.
  void ShowBatch();

  RunEnvironment environment_;
  std::unique_ptr<RunButton> startButton_;
  std::shared_ptr<GiftSettingsSnapshot> settings_ = std::make_shared<GiftSettingsSnapshot>();
  // Where the list stands between passes; shared with the runs.
  std::shared_ptr<GiftProgress> progress_ = std::make_shared<GiftProgress>();
  // The row ShowBatch brings into view; -1 none.
  int followRow_ = -1;

 public:
  GiftProgress& progress() { return *progress_; }
};

}  // namespace ravo
