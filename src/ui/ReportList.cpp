#include "ui/ReportList.h"

#include <QTextDocument>

#include <QContextMenuEvent>
#include <QThread>

#include <algorithm>
#include <functional>
#include <QApplication>
#include <QCache>
#include <QHeaderView>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace ravo {

namespace {

// The view catches up with a worker's new rows this often while it fills a list.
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

void ReportListModel::AppendCells(const QStringList& cells) {
  for (int i = 0; i < ColumnCount(); ++i) cells_.push_back(i < cells.size() ? cells[i] : QString());
  checked_.push_back(false);
}

void ReportListModel::ScheduleFlush() {
  if (flushScheduled_.exchange(true)) return;
  // The window thread's own writes come in batches already (a run's batch, a command's rows): the
  // view hears of them once the turn that made them is over. Only a worker writing the list
  // directly waits for the timer's batch.
  const bool own = OnWindowThread(this);
  QMetaObject::invokeMethod(
      this,
      [this, own] {
        if (!flushScheduled_) return;  // flushed meanwhile
        if (own) Flush();
        else flushTimer_->start();
      },
      Qt::QueuedConnection);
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
    size = StoredRows();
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
  return StoredRows();
}

int ReportListModel::AddRow(const QStringList& cells) {
  int index;
  {
    std::lock_guard lock(mutex_);
    index = StoredRows();
    AppendCells(cells);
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
    const size_t needed = cells_.size() + rows.size() * columns_.size();
    if (needed > cells_.capacity()) cells_.reserve(std::max(needed, cells_.capacity() * 2));
    for (const QStringList& cells : rows) AppendCells(cells);
  }
  if (OnWindowThread(this)) Flush();
  else ScheduleFlush();
}

QString ReportListModel::CellText(int row, int column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= StoredRows() || column < 0 || column >= ColumnCount()) return {};
  return Cell(row, column);
}

void ReportListModel::SetCellText(int row, int column, const QString& text) {
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= StoredRows() || column < 0 || column >= ColumnCount()) return;
    Cell(row, column) = text;
    MarkChanged(row);
  }
  ScheduleFlush();
}

bool ReportListModel::IsChecked(int row) const {
  std::lock_guard lock(mutex_);
  return row >= 0 && row < StoredRows() && checked_[static_cast<size_t>(row)];
}

void ReportListModel::SetChecked(int row, bool checked) {
  if (!checkable_) return;
  {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= StoredRows()) return;
    checked_[static_cast<size_t>(row)] = checked;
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
      const auto first = cells_.begin() + static_cast<long>(static_cast<size_t>(row) * columns_.size());
      cells_.erase(first, first + static_cast<long>(columns_.size()));
      checked_.erase(checked_.begin() + row);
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
      cells_.clear();
      cells_.shrink_to_fit();
      checked_.clear();
      checked_.shrink_to_fit();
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
  const QString& text = Cell(index.row(), index.column());
  if (role == Qt::DisplayRole) return text;
  // A tooltip guesses rich text, and cells hold what servers sent: a name with an <img> in it would
  // make the window open whatever file it names. The text goes out escaped, so it shows as it is.
  if (role == Qt::ToolTipRole) return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text));
  if (role == Qt::CheckStateRole && checkable_ && index.column() == 0)
    return checked_[static_cast<size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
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

// Draws a cell as the style does, but its text from a cache of shaped lines. The style lays every
// cell's text out afresh on every paint, twice when it elides, and a list filling up repaints its
// whole page every batch: shaping was most of the window's work during a fetch. The lists' texts
// are one line each and many repeat down a column (a type, a price, a state), so a line shaped
// once is drawn many times.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // One line of text: a cell that wraps, or shows rich content, is left to the style.
    if (cell.text.isEmpty() || (cell.features & QStyleOptionViewItem::WrapText) || !cell.icon.isNull()) {
      style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
      return;
    }
    // The style would measure the text to place it, only to give it the rest of the cell anyway.
    const QString text = std::move(cell.text);
    cell.text = QString();
    const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    // The margin, colours and placement the style gives a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = textArea.adjusted(margin, 0, -margin, 0);
    if (area.width() <= 0) return;
    QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QStaticText& line = Shaped(text, area.width(), cell.font, cell.textElideMode);
    const QSize size = line.size().toSize();
    const Qt::Alignment alignment = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
    const QRect placed = QStyle::alignedRect(cell.direction, alignment, size, area);
    painter->save();
    painter->setPen(cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
    painter->setFont(cell.font);
    painter->setClipRect(area, Qt::IntersectClip);
    painter->drawStaticText(placed.topLeft(), line);
    painter->restore();
  }

 private:
  struct Key {
    QString text;
    int width;
    Qt::TextElideMode elide;
    bool operator==(const Key& other) const {
      return width == other.width && elide == other.elide && text == other.text;
    }
  };
  friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.text, key.width, int(key.elide)); }

  const QStaticText& Shaped(const QString& text, int width, const QFont& font, Qt::TextElideMode elide) const {
    if (font != font_) {
      lines_.clear();
      font_ = font;
    }
    Key key{text, width, elide};
    if (QStaticText* known = lines_.object(key)) return *known;
    const QFontMetrics metrics(font);
    auto* line = new QStaticText(metrics.elidedText(text, elide, width));
    line->setTextFormat(Qt::PlainText);
    line->prepare(QTransform(), font);
    lines_.insert(key, line);
    return *line;
  }

  // Enough for every cell of a full page several times over, while a long list is scrolled through.
  static constexpr int kLines = 1024;
  mutable QCache<Key, QStaticText> lines_{kLines};
  mutable QFont font_;
};

}  // namespace

ReportListView::ReportListView(const QString& name, std::vector<ListColumn> columns, bool checkable, QWidget* parent)
    : QTableView(parent), model_(new ReportListModel(columns, checkable, this)) {
  setObjectName(name);
  setHorizontalHeader(new ListHeader(this));
  setModel(model_);
  setShowGrid(false);
  setItemDelegate(new CellDelegate(this));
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
