#pragma once
// The report-style list views: a flat table model with an optional check box per row, and the view
// that shows it. Rows hold plain texts; every access goes through a row index that may have become
// stale, so a row removed while a worker still refers to it reads as empty and ignores writes.
//
// The model may be called from any thread. Rows and cells are stored at once, under a lock, so a
// worker reads back what it wrote; the view learns of a worker's new rows and changed cells on the
// window thread, in batches (of the window thread's own rows at once, of its changed cells at the end
// of the turn that changed them). A worker filling a list row by row thus neither waits for the
// window thread nor makes the view lay out and repaint after every row. Removing rows and clearing change the
// view's structure and are carried out on the window thread (the caller waits).
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>

namespace ravo {

struct ListColumn {
  QString title;
  int width;
};

class ReportListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  ReportListModel(std::vector<ListColumn> columns, bool checkable, QObject* parent = nullptr);

  // Appends a row (missing cells are empty) and returns its 0-based index.
  int AddRow(const QStringList& cells);
  // Appends many rows with one notification.
  void AddRows(std::vector<QStringList> rows);
  int RowCount() const;
  // Window thread: tells the view of the rows and cells changed since the last batch.
  void Flush();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // "" for a row or column that does not exist.
  QString CellText(int row, int column) const;
  // Ignored for a row or column that does not exist.
  void SetCellText(int row, int column, const QString& text);
  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  void RemoveRow(int row);
  void Clear();
  const std::vector<ListColumn>& Columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // Appends a row's cells (missing ones empty), with the lock held.
  void AppendCells(const QStringList& cells);
  int StoredRows() const { return static_cast<int>(checked_.size()); }  // with the lock held
  QString& Cell(int row, int column) {
    return cells_[static_cast<size_t>(row) * columns_.size() + static_cast<size_t>(column)];
  }
  const QString& Cell(int row, int column) const {
    return cells_[static_cast<size_t>(row) * columns_.size() + static_cast<size_t>(column)];
  }
  // Asks the window thread for a Flush: at the end of this turn when called there, after a worker
  // batch's period from a worker. Call without the lock held.
  void ScheduleFlush();
  void MarkChanged(int row);  // with the lock held

  std::vector<ListColumn> columns_;
  bool checkable_;
  mutable std::mutex mutex_;
  // Every row's cells one after the other, a row's columns together: one block for the whole list
  // rather than one per row. The deals list keeps every row of the session, and a block of its own
  // per row cost more than the row's texts.
  std::vector<QString> cells_;
  std::vector<bool> checked_;  // one per row
  int changedFirst_ = -1, changedLast_ = -1;  // rows written since the last batch
  int announced_ = 0;                        // window thread: rows the view knows of
  std::atomic<bool> flushScheduled_{false};
  QTimer* flushTimer_;
};

// A report list view with its columns at their widths, full-row selection and grid-free rows of one
// fixed height.
class ReportListView : public QTableView {
  Q_OBJECT

 public:
  ReportListView(const QString& name, std::vector<ListColumn> columns, bool checkable, QWidget* parent);
  ReportListModel* Model() const { return model_; }
  void SetColumnWidth(int column, int width);
  QHeaderView* header() const { return horizontalHeader(); }

 signals:
  void rightClicked(int row, QPoint globalPos);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ReportListModel* model_;
};

}  // namespace ravo
