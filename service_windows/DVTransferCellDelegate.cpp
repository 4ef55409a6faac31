/*
 * Paints a transfer row from the cell its source supplies and turns mouse releases and tool-tip
 * requests into button hits. The cell is fetched anew for each paint, click and tip, so the
 * delegate holds no row data of its own. Painting and both hit tests take the button positions
 * from the same function, which keeps the clickable areas under the pictures. The layout runs from
 * both edges: pictures and text from the left, buttons from the right, with the progress or size
 * column in between.
 */
#include "service_windows/DVTransferCellDelegate.h"

#include "service_windows/DVprogressView.h"
#include "service_windows/TransferPictures.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int kDocSide = 32;
constexpr int kOpSide = 16;
constexpr int kLeft = 16;
// 16 + 32 + 12 puts the text 60 pixels from the row's left edge.
constexpr int kTextLeft = kLeft + kDocSide + 12;
constexpr int kButtonGap = 10;
constexpr int kRightMargin = 18;
constexpr int kProgressWidth = 150;

// Requests the picture for the device's pixel ratio, so it stays sharp on scaled screens. An empty
// name or a null picture draws nothing.
void drawPicture(QPainter* painter, const QString& name, const QRect& where)
{
    if (name.isEmpty())
        return;
    const QPixmap picture = TransferPictures::draw(name, where.size(), painter->device()->devicePixelRatioF());
    if (!picture.isNull())
        painter->drawPixmap(where.topLeft(), picture);
}

} // namespace

// The source must be callable: it is used without a test, and an empty std::function throws when
// called.
DVTransferCellDelegate::DVTransferCellDelegate(CellSource source, QObject* parent)
    : QStyledItemDelegate(parent), source_(std::move(source))
{
}

// Counts back from the right edge. For a row 400 wide starting at 0, right() is 399 and the margin
// leaves 381; of two buttons, the first starts at 381 - 44 - 10 = 327 and the second at 381 - 22 =
// 359.
QRect DVTransferCellDelegate::buttonRect(const QRect& rowRect, int index, int count)
{
    const int right = rowRect.right() - kRightMargin;
    const int x = right - (count - index) * kButtonSide - (count - index - 1) * kButtonGap;
    return QRect(x, rowRect.center().y() - kButtonSide / 2, kButtonSide, kButtonSide);
}

void DVTransferCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TransferCell cell = source_(index.row());
    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, Qt::white);
    if (option.state & QStyle::State_HasFocus) {
        // Keyboard users see which row their keys act on; the mouse leaves no highlight.
        painter->fillRect(row, QColor(0xf2, 0xf2, 0xf2));
    }
    painter->setPen(QColor(0xe6, 0xe6, 0xe6));
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    drawPicture(painter, cell.docImage, QRect(row.left() + kLeft, row.center().y() - kDocSide / 2, kDocSide, kDocSide));
    // Text ends 12 pixels before the first button, or at the right margin when the row has none.
    const int buttonsLeft = cell.buttons.isEmpty() ? row.right() - kRightMargin
                                                   : buttonRect(row, 0, int(cell.buttons.size())).left() - 12;
    // A negative progressValue marks a row without a bar; 0 is an upload that has just begun and
    // still gets one.
    const bool uploading = cell.progressValue >= 0;
    // Continuing the 400-pixel row with two buttons, buttonsLeft is 315, so the column starts at
    // 153 for an upload and at 205 for the other rows.
    const int columnLeft = uploading ? buttonsLeft - kProgressWidth - 12 : buttonsLeft - 110;
    int textLeft = row.left() + kTextLeft;
    const int topLine = row.top() + 8;
    if (!cell.opImage.isEmpty()) {
        drawPicture(painter, cell.opImage, QRect(textLeft, topLine + 1, kOpSide, kOpSide));
        // Only the name moves right to make room for the operation picture; the detail line below
        // keeps the plain text margin.
        textLeft += kOpSide + 6;
    }
    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    painter->setPen(QColor(0x33, 0x33, 0x33));
    const QRect nameRect(textLeft, topLine, columnLeft - textLeft - 8, metrics.height());
    // Shortened in the middle, so the start of the name and its extension stay readable.
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(cell.fileName, Qt::ElideMiddle, nameRect.width()));
    painter->setPen(QColor(0x8a, 0x8a, 0x8a));
    const QRect detailRect(row.left() + kTextLeft, row.bottom() - 8 - metrics.height(), columnLeft - kTextLeft - row.left() - 8,
                           metrics.height());
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(cell.detail, Qt::ElideMiddle, detailRect.width()));

    if (uploading) {
        // The bar takes 106 of the column's 150 pixels and leaves the rest for the percentage
        // beside it.
        const QRect bar(columnLeft, topLine + 2, kProgressWidth - 44, 10);
        DVprogressView::drawRect(*painter, bar, cell.progressValue);
        painter->setPen(QColor(0x55, 0x55, 0x55));
        painter->drawText(QRect(bar.right() + 6, topLine - 2, 44, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          cell.progressText);
        painter->drawText(QRect(columnLeft, detailRect.top(), kProgressWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(cell.stateText, Qt::ElideRight, kProgressWidth));
    } else if (!cell.sizeText.isEmpty()) {
        painter->setPen(QColor(0x55, 0x55, 0x55));
        // The size gets 100 of the 110 pixels reserved above, which keeps a gap before the
        // buttons.
        painter->drawText(QRect(columnLeft, row.top(), 100, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                          metrics.elidedText(cell.sizeText, Qt::ElideRight, 100));
    }
    for (int i = 0; i < cell.buttons.size(); ++i)
        drawPicture(painter, cell.buttons.at(i).image, buttonRect(row, i, int(cell.buttons.size())));
    painter->restore();
}

QSize DVTransferCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kRowHeight);
}

// Reacts to the release of the left button only. Returning false leaves other events, and clicks
// beside the buttons, to the view.
bool DVTransferCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const qsizetype count = source_(index.row()).buttons.size();
    for (int i = 0; i < count; ++i) {
        if (buttonRect(option.rect, i, int(count)).contains(mouse->position().toPoint())) {
            // Returns straight after the signal without using index again, because a connected
            // slot may have removed the row.
            emit buttonClicked(index.row(), i);
            return true;
        }
    }
    return false;
}

bool DVTransferCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TransferCell cell = source_(index.row());
    // The file name is the default tip, which lets a shortened name be read in full; over a
    // button, that button's own tip replaces it.
    QString tip = cell.fileName;
    for (int i = 0; i < cell.buttons.size(); ++i) {
        if (buttonRect(option.rect, i, int(cell.buttons.size())).contains(event->pos()))
            tip = cell.buttons.at(i).toolTip;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
