#pragma once
// The pictures of the transfer window, drawn as shapes so that they are sharp at every scale: the
// document types ("folder_normal", "file_doc", "file_xls", "file_ppt", "file_pdf", "file_txt", "file_img",
// "file_media", "file_zip", "file_other"), the operations ("icon_upload", "icon_delete", "icon_rename",
// "icon_dupload"), the state button ("icon_start" on a running or waiting row, "icom_pause" on a paused
// one) and the row buttons ("btn_cancel", "btn_reveal", "btn_open", "btn_clear", "btn_reupload").
// Main thread only.
#include <QPixmap>
#include <QSize>
#include <QString>

namespace TransferPictures {

bool has(const QString& name);
// The picture at the size in points for the device pixel ratio; an empty pixmap for an unknown name.
QPixmap draw(const QString& name, const QSize& points, qreal devicePixelRatio);

} // namespace TransferPictures
