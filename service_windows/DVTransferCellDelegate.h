#pragma once
// Draws the rows of one transfer-window list from their TransferCell and reports a click on a row's
// button as buttonClicked(row, button index). Tool tips of the buttons and of the name come from the cell.
#include "service_windows/TransferCell.h"

#include <QStyledItemDelegate>
#include <functional>

class DVTransferCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using CellSource = std::function<TransferCell(int row)>;
    explicit DVTransferCellDelegate(CellSource source, QObject* parent = nullptr);

    static constexpr int kRowHeight = 54;
    static constexpr int kButtonSide = 22;
    // Where button index of count sits in a row drawn in rowRect.
    static QRect buttonRect(const QRect& rowRect, int index, int count);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void buttonClicked(int row, int button);

private:
    CellSource source_;
};
