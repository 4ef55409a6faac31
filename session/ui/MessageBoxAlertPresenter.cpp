#include "session/ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {

QMessageBox::Icon iconOf(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    case Alert::Style::Warning:
        break;
    }
    return QMessageBox::Warning;
}

// Texts of the system are shown as they are, never read as markup.
QString asHtml(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); }

// The informative area: the informative text, then the link line. Rich text either way (a "<qt>" text),
// so that a name like "<b>" in a message is shown, not interpreted.
QString informativeHtml(const Alert& alert)
{
    QStringList parts;
    if (!alert.informativeText().isEmpty())
        parts << asHtml(alert.informativeText());
    if (alert.hasLink()) {
        parts << QStringLiteral("<a href=\"%1\">%2</a>")
                     .arg(QString::fromUtf8(alert.linkURL().toEncoded()).toHtmlEscaped(), asHtml(alert.linkText()));
    }
    return parts.isEmpty() ? QString() : QStringLiteral("<qt>") + parts.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

} // namespace

MessageBoxAlertPresenter::~MessageBoxAlertPresenter()
{
    if (current_)
        current_->reject(); // finishes the alert with its escape button
}

void MessageBoxAlertPresenter::present(const Alert& alert, Alert::Completion done)
{
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(iconOf(alert.alertStyle()));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText());

    const QString informative = informativeHtml(alert);
    if (!informative.isEmpty()) {
        box->setInformativeText(informative);
        if (alert.hasLink()) {
            // The link opens in the browser and the box stays open.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
                label->setOpenExternalLinks(false);
                label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
                QObject::connect(label, &QLabel::linkActivated, box,
                                 [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
            }
        }
    }

    QList<QPushButton*> buttons;
    const QStringList titles = alert.buttonTitles();
    for (int i = 0; i < titles.size(); ++i)
        buttons << box->addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box->setDefaultButton(buttons.first());
    box->setEscapeButton(buttons.value(alert.escapeButtonIndex(), buttons.first()));

    if (alert.showsSuppressionButton()) {
        auto* check = new QCheckBox(alert.suppressionButtonTitle());
        box->setCheckBox(check);
    }

    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    box->setPalette(palette);
    box->setAutoFillBackground(true);

    // Answered once, when the box finishes (a button, Escape, or the window's close button).
    auto answered = std::make_shared<bool>(false);
    const int escapeIndex = alert.escapeButtonIndex();
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, escapeIndex, done, answered](int) {
        if (*answered)
            return;
        *answered = true;
        AlertResponse response;
        const int clicked = int(buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
        response.buttonIndex = clicked >= 0 ? clicked : escapeIndex;
        response.suppressionButtonChecked = box->checkBox() && box->checkBox()->isChecked();
        if (done)
            done(response);
    });

    // A box destroyed without finishing (the application going away) still answers its caller.
    QObject::connect(box, &QObject::destroyed, [escapeIndex, done, answered] {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(AlertResponse{escapeIndex, false});
    });

    current_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}
