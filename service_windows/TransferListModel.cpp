/*
 * A flat list model that stores no rows: count and text come from two callbacks at each request,
 * so the owner must announce changes through reload or rowChanged.
 */
#include "service_windows/TransferListModel.h"

TransferListModel::TransferListModel(std::function<int()> count, std::function<QString(int)> name, QObject* parent)
    : QAbstractListModel(parent), count_(std::move(count)), name_(std::move(name))
{
}

int TransferListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_(); }

QVariant TransferListModel::data(const QModelIndex& index, int role) const
{
    // The count is asked again because the source may have shrunk since the view made its index.
    if (!index.isValid() || index.row() >= count_())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return name_(index.row());
    return {};
}

void TransferListModel::reload()
{
    // The empty reset makes the views drop their indexes and ask for everything again.
    beginResetModel();
    endResetModel();
}

void TransferListModel::rowChanged(int row)
{
    if (row >= 0 && row < count_())
        emit dataChanged(index(row), index(row));
}
