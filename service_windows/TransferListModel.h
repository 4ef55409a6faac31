#pragma once
// The rows of one transfer-window list as a view sees them: only their number and, for accessibility,
// their names; the delegate draws each row from the controller's lists.
#include <QAbstractListModel>
#include <functional>

class TransferListModel : public QAbstractListModel {
    Q_OBJECT
public:
    TransferListModel(std::function<int()> count, std::function<QString(int)> name, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The list was fetched anew.
    void reload();
    // One row changed, or is about to go / has just come (call around the change of the list).
    void rowChanged(int row);
    void beginRemove(int row) { beginRemoveRows({}, row, row); }
    void endRemove() { endRemoveRows(); }
    void beginInsert(int row) { beginInsertRows({}, row, row); }
    void endInsert() { endInsertRows(); }

private:
    std::function<int()> count_;
    std::function<QString(int)> name_;
};
