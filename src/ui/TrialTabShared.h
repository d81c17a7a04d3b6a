#pragma once
// What the trial page shares with its worker runs. A worker may still be adding a row when the
// window closes, so it reaches the list only through this guard, which the page disconnects before
// the list goes away.
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ui/ReportList.h"
#include "ui/TrialTab.h"

namespace ravo {

struct TrialTab::Shared {
  // The price settings as the fetch reads them before each offer; the page keeps them current, so
  // the worker never waits for the window thread to read a box.
  std::atomic<bool> pricesOn{false};
  std::atomic<std::int64_t> lowPrice{0};
  std::atomic<std::int64_t> highPrice{0};

  // Appends a row numbered after the rows the list holds; false once the page is gone.
  bool AddRow(QStringList cells) {
    std::lock_guard lock(mutex);
    if (model == nullptr) return false;
    cells[0] = QString::number(model->RowCount() + 1);
    model->AddRow(cells);
    return true;
  }
  // Window thread: the view catches up with every row added so far.
  void Flush() {
    std::lock_guard lock(mutex);
    if (model != nullptr) model->Flush();
  }
  void Disconnect() {
    std::lock_guard lock(mutex);
    model = nullptr;
  }

  std::mutex mutex;
  ReportListModel* model = nullptr;
};

// Column numbers of the trial list.
inline constexpr int kTrialColumnName = 1;
inline constexpr int kTrialColumnCount = 3;
inline constexpr int kTrialColumnStatus = 5;
inline constexpr int kTrialColumnActivity = 6;
inline constexpr int kTrialColumnSku = 7;
inline constexpr int kTrialColumnImage = 8;
inline constexpr int kTrialColumnShop = 9;
inline constexpr int kTrialColumnEnd = 11;

inline constexpr int kNameWidth = 228;
inline constexpr int kNarrowNameWidth = 210;
inline constexpr int kRowsBeforeNarrowing = 20;

inline constexpr char kKeywordPlaceholder[] = "请输入要筛选的关键词";
inline constexpr char kPromptTitle[] = "提示信息";

}  // namespace ravo
