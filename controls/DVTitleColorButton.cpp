/*
 * Stores the three title colours without applying one; applyTitleColour is still pure virtual
 * here.
 */
#include "controls/DVTitleColorButton.h"

DVTitleColorButton::DVTitleColorButton(QWidget* parent, const QColor& normal, const QColor& enter, const QColor& down)
    : DVCustomButton(parent)
    , normal_(normal)
    , enter_(enter)
    , down_(down)
{
}
