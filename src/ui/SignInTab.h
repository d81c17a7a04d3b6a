#pragma once
// The page of the tab "京东签到领京豆": the sign-in list on the left and, in the right-hand
// column, the two imports with their hint, the start and the clear buttons. Every member carries
// its control's name, which is also its objectName.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ui/RunEnvironment.h"
#include "http/HostRoles.h"

class QLabel;
class QPushButton;

namespace ravo {

class ReportListView;
class RunButton;

class SignInTab : public QWidget {
  Q_OBJECT

 public:
  // The size of the tab control; children are placed in its coordinates.
  static constexpr int kWidth = 702;
  static constexpr int kHeight = 552;

  explicit SignInTab(QWidget* parent = nullptr);
  ~SignInTab() override;

  // Hands the tab what its runs need of the window; called once, after construction.
  void Connect(const RunEnvironment& environment);

  ReportListView* 超级列表框_签到;

  QLabel* 标签15;
  QLabel* 标签14;
  QPushButton* 按钮_签到剪辑板导入;
  QPushButton* 按钮_签到文件导入;
  QLabel* 标签16;
  QLabel* 标签4;
  QLabel* 标签3;
  QLabel* 标签22;
  QPushButton* 按钮_签到开始领取;
  QPushButton* 按钮_签到清空列表;

 private:
  RunEnvironment environment_;
  std::unique_ptr<RunButton> startButton_;
};

}  // namespace ravo
