// SPDX-License-Identifier: Apache-2.0
// Table models over the core's lists.
#include "ui/list_models.h"

#include "desktop/results_page.h"
#include "threats/threat_list.h"

#include <QColor>

namespace quorvane::ui {
namespace {

// Reads the colour as 0x00BBGGRR: for 0x3020FF, red is 0xFF, green 0x20 and blue 0x30.
QColor colorOf(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

} // namespace

// A flat table: items under a valid parent have no children.
int ThreatListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(results_.rows.size());
}

int ThreatListModel::columnCount(const QModelIndex& parent) const {
  // One tick column plus one per heading, so three headings give four columns.
  return parent.isValid() ? 0 : static_cast<int>(headings_.size()) + 1;
}

// Column 0 answers only the check state. The other columns show the core's texts, with column n
// taking text n-1, and take their foreground from the row's colour when the core gives one.
QVariant ThreatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= results_.rows.size())
    return {};
  const threats::ThreatRow& row = results_.rows[static_cast<std::size_t>(index.row())];
  if (index.column() == 0 && role == Qt::CheckStateRole)
    return row.checked ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole && index.column() > 0) {
    std::vector<std::string> texts = desktop::threatRowTexts(row);
    auto column = static_cast<std::size_t>(index.column() - 1);
    // A row with fewer texts than headings leaves the remaining cells empty.
    return column < texts.size() ? q(texts[column]) : QVariant();
  }
  if (role == Qt::ForegroundRole && index.column() > 0)
    if (std::optional<std::uint32_t> colour = desktop::rowColour(row))
      return colorOf(*colour);
  return {};
}

// Only the tick column is editable. The tick goes through tickThreatRow into the core's results,
// and the whole row is reported changed.
bool ThreatListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
    return false;
  std::size_t row = static_cast<std::size_t>(index.row());
  threats::tickThreatRow(results_, row, value.toInt() == Qt::Checked);
  Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return true;
}

// Every cell is enabled and selectable; only the first column can be ticked.
Qt::ItemFlags ThreatListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
}

QVariant ThreatListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  // The tick column has an empty heading, and section n shows heading n-1.
  if (section == 0)
    return QString();
  return section > 0 && section <= headings_.size() ? QVariant(headings_[section - 1]) : QVariant();
}

// An empty reset: the data lives in the core's results, so views simply reread everything.
void ThreatListModel::reload() {
  beginResetModel();
  endResetModel();
}

// Replaces all rows, and every new row starts unticked.
void RecordListModel::setRecords(std::vector<threats::ThreatRecord> records) {
  beginResetModel();
  rows_.clear();
  for (threats::ThreatRecord& record : records)
    rows_.push_back({std::move(record), false, {}});
  endResetModel();
}

// Returns a copy, ticks included.
std::vector<threats::QuarantineRow> RecordListModel::rows() const {
  return rows_;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  // No column is added for the tick, so when the list is checkable the first heading belongs to
  // the tick column. With four headings, the columns are tick, name, date and path.
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size())
    return {};
  const threats::QuarantineRow& row = rows_[static_cast<std::size_t>(index.row())];
  // The tick column shifts the data columns by one, so the name is in column 1 when checkable and
  // in column 0 when not.
  int column = index.column() - (checkable_ ? 1 : 0);
  if (checkable_ && index.column() == 0)
    return role == Qt::CheckStateRole ? QVariant(row.checked ? Qt::Checked : Qt::Unchecked)
                                      : QVariant();
  if (role != Qt::DisplayRole)
    return {};
  switch (column) {
  case 0:
    return q(row.record.name);
  case 1:
    return q(row.record.date);
  case 2:
    return q(row.record.path);
  default:
    return {};
  }
}

// Ticking applies only to checkable lists and only to column 0, and just that cell is reported
// changed.
bool RecordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkable_ || !index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
    return false;
  rows_[static_cast<std::size_t>(index.row())].checked = value.toInt() == Qt::Checked;
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return checkable_ && index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
}

// Headings map straight to sections, and sections out of range get no heading.
QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= headings_.size())
    return {};
  return headings_[section];
}

} // namespace quorvane::ui
