#include "ui/SignInTab.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>

#include "ui/ReportList.h"
#include "ui/FormBuilder.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"
#include "ui/ShopListCommands.h"
#include "session/StoreSession.h"
#include "signin/SignInRun.h"
#include "ui/RunChannel.h"

namespace ravo {

using namespace form;

SignInTab::SignInTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SignInTab"));
  setFixedSize(kWidth, kHeight);
  setFont(FormFont(font()));

  超级列表框_签到 = new ReportListView(QStringLiteral("超级列表框_签到"),
                                       {{QStringLiteral("ID"), 40},
                                        {QStringLiteral("店铺ID"), 100},
                                        {QStringLiteral("签到结果"), 388}},
                                       false, this);
  // The columns add up to 40 + 100 + 388 = 528, which just fits the width of 529. With the result
  // column at its scrolled width of 370 they take 510 and leave room for a scroll bar.
  超级列表框_签到->setGeometry(0, 22, 529, 522);

  标签15 = Separator(this, "标签15", 535, 222, 161, 24);
  标签14 = Heading(this, "标签14", "导入签到店铺列表", 568, 231, 97, 16);
  按钮_签到剪辑板导入 = Button(this, "按钮_签到剪辑板导入", "剪辑板导入", 533, 254, 80, 26);
  按钮_签到文件导入 = Button(this, "按钮_签到文件导入", "从文件导入", 616, 254, 80, 26);
  标签16 = Separator(this, "标签16", 534, 277, 161, 24);
  标签4 = Heading(this, "标签4", "导入说明", 591, 286, 47, 16);
  标签3 = Label(this, "标签3",
                "导入文件格式不限，只\n"
                "要文本包含签到链接即可\n"
                "\n"
                "推荐使用剪辑板导入，\n"
                "将任意格式的文本CTRL+A\n"
                "全选后CTRL+C复制，点击\n"
                "->剪辑板导入<-即可",
                537, 311, 144, 160);
  标签22 = Separator(this, "标签22", 536, 502, 161, 16);
  按钮_签到开始领取 = Button(this, "按钮_签到开始领取", "开始领取", 534, 520, 78, 24);
  按钮_签到清空列表 = Button(this, "按钮_签到清空列表", "清空列表", 619, 520, 78, 24);
}

// Defined here because RunButton is only forward-declared in the header, and unique_ptr needs the
// complete type to delete it.
SignInTab::~SignInTab() = default;

void SignInTab::Connect(const RunEnvironment& environment) {
  environment_ = environment;
  Services& services = *environment_.services;
  QWidget* owner = environment_.messageParent;

  connect(按钮_签到文件导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopFile(kSignInShops, 超级列表框_签到, services, owner); });
  connect(按钮_签到剪辑板导入, &QPushButton::clicked, this,
          [this, &services, owner] { ImportShopClipboard(kSignInShops, 超级列表框_签到, services, owner); });
  connect(按钮_签到清空列表, &QPushButton::clicked, this, [this] { ClearShopList(kSignInShops, 超级列表框_签到); });
  connect(超级列表框_签到, &QAbstractItemView::doubleClicked, this,
          [this, &services] { OpenSelectedShop(kSignInShops, 超级列表框_签到, services); });

  RunDefinition run;
  run.idleCaption = QStringLiteral("开始领取");
  run.runningCaption = QStringLiteral("停止领取");
  run.preCheck = [this, &services, owner] {
    return RequireLogin(*services.messages, owner, environment_.Session().get());
  };
  // One pass at a time per account, also against the terminal and the timer.
  run.passLock = [this] { return environment_.AccountPassLock(); };
  run.passKind = PassKind::SignIn;
  run.sessionCheck = environment_.checkSession;
  run.sessionRefused = environment_.sessionRefused;
  // The pass works on a copy of the list's shop ids; its results come back as row changes.
  run.start = [this](RunTicket ticket) -> std::function<void()> {
    SignInInput input;
    ReportListModel* model = 超级列表框_签到->Model();
    for (int row = 0, rows = model->RowCount(); row < rows; ++row)
      input.shopIds.push_back(model->CellText(row, 1).toStdString());
    QPointer<ReportListModel> list(model);
    ChannelSink<SignInRow>::Handlers handlers;
    handlers.changed = [list](int row, SignInRow change) {
      if (list) list->SetCellText(row, kSignInResultColumn, QString::fromStdString(SignInRowText(change)));
    };
    handlers.finished = ticket.finish;
    handlers.login = ticket.login;
    handlers.itemFailed = [](const SignInRow& row) -> std::optional<bool> {
      if (row.state == SignInState::SigningIn) return std::nullopt;
      return row.state == SignInState::Failed;
    };
    auto sink = std::make_shared<ChannelSink<SignInRow>>(environment_.Outlet(ticket), std::move(handlers));
    std::shared_ptr<PauseClock> pauses = environment_.services->pauses;
    input.pauses = pauses.get();
    input.records = environment_.records;
    return [session = environment_.Session(), input = std::move(input), stop = ticket.stop, sink, pauses] {
      SignInPass(*session, input, stop, *sink);
    };
  };
  run.closingMessage = QStringLiteral("全部签到完成，请刷新京豆数据");
  startButton_ = std::make_unique<RunButton>(按钮_签到开始领取, std::move(run), services.messages, owner,
                                             *environment_.busy, environment_.host);
}

}  // namespace ravo
