#pragma once
// What one row of the transfer window shows, made afresh from the store for every paint: the rows are
// drawn, not made of widgets, so a log of thousands of rows stays light. The cell views fill it
// (DVTransferCellViews.h), the delegate draws it and turns clicks on its buttons into row actions.
#include <QList>
#include <QString>

struct TransferCellButton {
    QString image;   // a TransferPictures name
    QString toolTip; // looked up already
};

struct TransferCell {
    QString fileName;
    QString docImage;     // document type picture
    QString opImage;      // operation picture; empty for none
    QString detail;       // second line: time, failure text or full path
    QString sizeText;     // size column; empty for none
    QString stateText;    // uploading rows: speed or state
    QString progressText; // uploading rows: "n%"
    double progressValue = -1; // uploading rows: 0 to 100; below 0: no bar
    QList<TransferCellButton> buttons;
};
