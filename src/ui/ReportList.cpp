#include "ui/ReportList.h"

#include <QTextDocument>

#include <QContextMenuEvent>
#include <QThread>

#include <algorithm>
#include <functional>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>

namespace ravo {

namespace {

// The view catches up with new rows this often while a list is being filled.
constexpr int kFlushIntervalMs = 25;

bool OnWindowThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

// Runs fn on the object's thread and waits; directly when already there.
void OnObjectThread(QObject* object, const std::function<void()>& fn) {
  if (OnWindowThread(object)) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(object, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

ReportListModel::ReportListModel(std::vector<ListColumn> columns, bool checkable, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), checkable_(checkable), flushTimer_(new QTimer(this)) {
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(kFlushIntervalMs);
  connect(flushTimer_, &QTimer::timeout, this, &ReportListModel::Flush);
}

ReportListModel::Row ReportListModel::MakeRow(const QStringList& cells) const {
  Row row;
  row.cells.resize(columns_.size());
  for (int i = 0; i < cells.size() && i < static_cast<int>(columns_.size()); ++i) row.cells[i] = cells[i];
  return row;
}

void ReportListModel::ScheduleFlush() {
  if (flushScheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { flushTimer_->start(); }, Qt::QueuedConnection);
}

void ReportListModel::MarkChanged(int row) {
  if (changedFirst_ < 0 || row < changedFirst_) changedFirst_ = row;
  if (row > changedLast_) changedLast_ = row;
}

void ReportListModel::Flush() {
  flushTimer_->stop();
  flushScheduled_ = false;
  int size, first, last;
  {
    std::lock_guard lock(mutex_);
    size = static_cast<int>(rows_.size());
    first = changedFirst_;
    last = changedLast_;
    changedFirst_ = changedLast_ = -1;
  }
  if (announced_ < size) {
    beginInsertRows({}, announced_, size - 1);
    announced_ = size;
    endInsertRows();
  }
  last = std::min(last, announced_ - 1);
  if (first >= 0 && first <= last) emit dataChanged(index(first, 0), index(last, ColumnCount() - 1));
}

int ReportListModel::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

int ReportListModel::AddRow(const QStringList& cells) {
  Row row = MakeRow(cells);
  int index;
  {
    std::lock_guard lock(mutex_);
    index = static_cast<int>(rows_.size());
    rows_.push_back(std::move(row));
  }
  // On the window thread the view hears of the row at once; only workers' rows wait for a batch.
  if (OnWindowThread(this)) Flush();
  else ScheduleFlush();
  return index;
}

void ReportListModel::AddRows(std::vector<QStringList> rows) {
  {
    std::lock_guard lock(mutex_);
    // Reserving the exact size would move every row on each batch, making a batch on a long list
    // cost as much as the whole list; grow geometrically as push_back would.
    const size_t needed = rows_.size() + rows.size();
    if (needed > rows_.capacity()) rows_.reserve(std::max(needed, rows_.capacity() * 2));
    for (const QStringList& cells : rows) rows_.push_back(MakeRow(cells));
  }
  if (OnWindowThread(this)) Flush();
  else ScheduleFlush();
}

QString ReportListModel::CellText(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount()) return {};
  return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

void ReportListModel::SetCellText(int row, int column, const QString& text) {
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount()) return;
    rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = text;
    MarkChanged(row);
  }
  ScheduleFlush();
}

bool ReportListModel::IsChecked(int row) const {
  std::lock_guard lock(mutex_);
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].checked;
}

void ReportListModel::SetChecked(int row, bool checked) {
  if (!checkable_) return;
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<size_t>(row)].checked = checked;
    MarkChanged(row);
  }
  if (OnWindowThread(this)) Flush();
  else ScheduleFlush();
}

void ReportListModel::RemoveRow(int row) {
  OnObjectThread(this, [this, row] {
    Flush();
    if (row < 0 || row >= announced_) return;
    beginRemoveRows({}, row, row);
    {
      std::lock_guard lock(mutex_);
      rows_.erase(rows_.begin() + row);
    }
    --announced_;
    endRemoveRows();
  });
}

void ReportListModel::Clear() {
  OnObjectThread(this, [this] {
    beginResetModel();
    flushTimer_->stop();
    {
      std::lock_guard lock(mutex_);
      rows_.clear();
      rows_.shrink_to_fit();
      changedFirst_ = changedLast_ = -1;
    }
    announced_ = 0;
    endResetModel();
  });
}

int ReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : announced_; }

int ReportListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= announced_) return {};
  std::lock_guard lock(mutex_);
  const Row& row = rows_[static_cast<size_t>(index.row())];
  const QString& text = row.cells[static_cast<size_t>(index.column())];
  if (role == Qt::DisplayRole) return text;
  // A tooltip guesses rich text, and cells hold what servers sent: a name with an <img> in it would
  // make the window open whatever file it names. The text goes out escaped, so it shows as it is.
  if (role == Qt::ToolTipRole) return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text));
  if (role == Qt::CheckStateRole && checkable_ && index.column() == 0)
    return row.checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool ReportListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || !checkable_ || index.column() != 0) return false;
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount())
    return columns_[static_cast<size_t>(section)].title;
  return {};
}

namespace {

// Qt measures header sections in bold, for a highlighted look these lists never use. Measuring in the
// header's own font spares loading a bold CJK face, megabytes of font file, when the window opens.
class ListHeader : public QHeaderView {
 public:
  explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  // Only the height of a list's header counts, and every caption is one line in one font: one
  // measurement gives it, where Qt's own hint measures every caption again after each change.
  QSize sizeHint() const override {
    QSize section = SectionSize(QStringLiteral("京"), 0);
    return {length(), section.height()};
  }

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    return SectionSize(model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString(),
                       logicalIndex);
  }

 private:
  QSize SectionSize(const QString& text, int logicalIndex) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.text = text;
    option.fontMetrics = fontMetrics();
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
  }
};

}  // namespace

ReportListView::ReportListView(const QString& name, std::vector<ListColumn> columns, bool checkable, QWidget* parent)
    : QTableView(parent), model_(new ReportListModel(columns, checkable, this)) {
  setObjectName(name);
  setHorizontalHeader(new ListHeader(this));
  setModel(model_);
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  // Every row has one line of text: fixed row heights keep 100,000 rows as fast as ten.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Some forms give a column less width than the style's minimum.
  horizontalHeader()->setMinimumSectionSize(0);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  horizontalHeader()->setStretchLastSection(false);
  // The forms size their columns to fill the list exactly and narrow one column when the vertical
  // scroll bar appears, so a horizontal bar would only ever hide a pixel or two.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalHeader()->setSectionsMovable(false);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[static_cast<size_t>(i)].width);
}

void ReportListView::SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

void ReportListView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
  if (at.isValid()) setCurrentIndex(at);
  emit rightClicked(at.isValid() ? at.row() : -1, event->globalPos());
}

}  // namespace ravo
