#pragma once
// A modal alert, described as a value: message, informative text, buttons, an optional suppression check
// box and an optional link line. Building one touches no user interface, so any thread may build it;
// showing it goes through the installed AlertPresenter on the main thread (AlertPresenter.h).
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

struct AlertResponse {
    // The button that ended the alert, 0 for the first one added (the default button).
    int buttonIndex = 0;
    // The state of the suppression check box when the alert closed (false when it had none).
    bool suppressionButtonChecked = false;

    bool isFirstButton() const { return buttonIndex == 0; }
};

class Alert {
public:
    enum class Style { Warning, Informational, Critical };
    using Completion = std::function<void(const AlertResponse&)>;

    QString messageText() const { return messageText_; }
    void setMessageText(const QString& text) { messageText_ = text; }
    QString informativeText() const { return informativeText_; }
    void setInformativeText(const QString& text) { informativeText_ = text; }
    Style alertStyle() const { return style_; }
    void setAlertStyle(Style style) { style_ = style; }

    // Buttons in the order added; the first is the default one (Return), the last of several answers
    // Escape and the window's close button. An alert without buttons shows one, "确定" (localized).
    void addButtonWithTitle(const QString& title) { buttonTitles_ << title; }
    QStringList buttonTitles() const;
    // The title of a button, or an empty text for an index out of range.
    QString buttonTitle(int index) const { return buttonTitles().value(index); }
    int escapeButtonIndex() const { return buttonTitles_.size() > 1 ? int(buttonTitles_.size()) - 1 : 0; }

    bool showsSuppressionButton() const { return showsSuppressionButton_; }
    void setShowsSuppressionButton(bool shows) { showsSuppressionButton_ = shows; }
    QString suppressionButtonTitle() const { return suppressionButtonTitle_; }
    void setSuppressionButtonTitle(const QString& title) { suppressionButtonTitle_ = title; }

    // A line below the texts whose whole text is a link; a click opens the URL in the web browser and
    // leaves the alert open.
    void setLink(const QString& text, const QUrl& url)
    {
        linkText_ = text;
        linkURL_ = url;
    }
    QString linkText() const { return linkText_; }
    QUrl linkURL() const { return linkURL_; }
    bool hasLink() const { return !linkText_.isEmpty() && linkURL_.isValid(); }

    // The answer given without asking anyone: the first button, the box unticked.
    AlertResponse defaultResponse() const { return {}; }

    // Shows the alert after those queued before it and waits for the answer. From a worker thread the
    // call blocks until the main thread has shown it; on the main thread the event loop keeps running
    // meanwhile, as in any modal run.
    AlertResponse runModal() const;
    // Queues the alert and returns at once; the completion (may be empty) runs on the main thread after
    // the alert has closed, before the next alert shows.
    void beginModal(Completion completion = {}) const;

private:
    QString messageText_;
    QString informativeText_;
    Style style_ = Style::Warning;
    QStringList buttonTitles_;
    bool showsSuppressionButton_ = false;
    QString suppressionButtonTitle_;
    QString linkText_;
    QUrl linkURL_;
};
