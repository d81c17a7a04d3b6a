/*
 * Keeps a list of text rows, with an optional check box in the first column, and shows it as a
 * flat table in a tree view. The view creates the model as its child and gives it the same
 * columns, which fix the cells per row, the titles and the starting widths. Rows change through
 * the model's own methods, which put each insertion, removal or reset between the begin and end
 * calls Qt requires, so that the view stays in step with the stored rows.
 */
#include "app/ReportList.h"

#include <QContextMenuEvent>
#include <QHeaderView>

namespace ravo {

ReportListModel::ReportListModel(std::vector<ListColumn> columns, bool checkable, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), checkable_(checkable) {}

// Gives the row exactly one cell per column, so the other methods can index by column without
// checking a row's length. With three columns, two texts leave the third cell empty and a fourth
// text is dropped.
ReportListModel::Row ReportListModel::MakeRow(const QStringList& cells) const {
  Row row;
  row.cells.resize(columns_.size());
  for (int i = 0; i < cells.size() && i < static_cast<int>(columns_.size()); ++i) row.cells[i] = cells[i];
  return row;
}

int ReportListModel::AddRow(const QStringList& cells) {
  int index = RowCount();
  beginInsertRows({}, index, index);
  rows_.push_back(MakeRow(cells));
  endInsertRows();
  return index;
}

// Announces the whole batch once instead of row by row. With 5 rows present and 3 added, the range
// is 5 to 7. An empty batch must return first, as its last index would lie before its first.
void ReportListModel::AddRows(std::vector<QStringList> rows) {
  if (rows.empty()) return;
  int first = RowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.reserve(rows_.size() + rows.size());
  for (const QStringList& cells : rows) rows_.push_back(MakeRow(cells));
  endInsertRows();
}

QString ReportListModel::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
  return rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
}

void ReportListModel::SetCellText(int row, int column, const QString& text) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
  rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = text;
  QModelIndex at = index(row, column);
  emit dataChanged(at, at, {Qt::DisplayRole});
}

bool ReportListModel::IsChecked(int row) const {
  return row >= 0 && row < RowCount() && rows_[static_cast<size_t>(row)].checked;
}

// The check box sits in column 0, so only that cell is reported as changed.
void ReportListModel::SetChecked(int row, bool checked) {
  if (!checkable_ || row < 0 || row >= RowCount()) return;
  rows_[static_cast<size_t>(row)].checked = checked;
  QModelIndex at = index(row, 0);
  emit dataChanged(at, at, {Qt::CheckStateRole});
}

void ReportListModel::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

// Clearing a vector keeps its capacity; the shrink asks for the memory of a long list to be given
// back.
void ReportListModel::Clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  endResetModel();
}

// A valid parent is one of the rows. Answering 0 for it tells the tree view that rows have no
// children.
int ReportListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int ReportListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount(); }

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  // The tooltip repeats the cell's text, so a text the view has cut short can still be read in
  // full.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return row.cells[static_cast<size_t>(index.column())];
  if (role == Qt::CheckStateRole && checkable_ && index.column() == 0)
    return row.checked ? Qt::Checked : Qt::Unchecked;
  return {};
}

// Takes the user's click on a check box and leaves the change and its signal to SetChecked(). A
// value other than Checked counts as unchecked.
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

ReportListView::ReportListView(const QString& name, std::vector<ListColumn> columns, bool checkable, QWidget* parent)
    : QTreeView(parent), model_(new ReportListModel(columns, checkable, this)) {
  setObjectName(name);
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Every row has one line of text: fixed row heights keep 100,000 rows as fast as ten.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  header()->setStretchLastSection(false);
  // The forms size their columns to fill the list exactly and narrow one column when the vertical
  // scroll bar appears, so a horizontal bar would only ever hide a pixel or two.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  header()->setSectionsMovable(false);
  // Widths can be set only after setModel(), because the header has no sections before that. The
  // model was given a copy of the columns, so they can still be read here.
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[static_cast<size_t>(i)].width);
}

void ReportListView::SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

// Makes the row under the pointer current before the signal goes out, so a menu acts on the row it
// was opened over. Over empty space the row is -1 and the current row stays.
void ReportListView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex at = indexAt(viewport()->mapFromGlobal(event->globalPos()));
  if (at.isValid()) setCurrentIndex(at);
  emit rightClicked(at.isValid() ? at.row() : -1, event->globalPos());
}

}  // namespace ravo
