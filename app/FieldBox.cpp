/*
 * Styles the box through a sheet that selects it by object name, so nested frames with other names
 * stay untouched.
 */
#include "app/FieldBox.h"

#include <QColor>
#include <QFrame>

namespace FieldBox {

void paint(QFrame* box, const QColor& border)
{
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgb(255, 255, 255); border: 1px solid %2; border-radius: 3px; }")
                           .arg(box->objectName(), border.name(QColor::HexArgb)));
}

} // namespace FieldBox
