#pragma once
// The frame around a text field of the sign-in and server-settings windows: white, corner radius 3, a
// border whose colour shows whether the field has the focus.
class QColor;
class QFrame;

namespace FieldBox {

void paint(QFrame* box, const QColor& border);

} // namespace FieldBox
