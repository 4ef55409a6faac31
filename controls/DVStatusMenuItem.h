#pragma once
// The common part of the status-menu items: each prepares its whole look once when made (an icon and a
// title in the normal, highlighted and gray looks) and shows itself through a view of its own class, which
// reads that look and moves only the highlight flag. The standard title is the action's text(); the
// enabled state and the trigger are the action's own. Main thread only.
#include "controls/DVAttributedTitle.h"

#include <QAction>
#include <QPixmap>
#include <QPointer>
#include <atomic>

class DVStatusMenu;
class DVStatusMenuItemView;

class DVStatusMenuItem : public QAction {
    Q_OBJECT
    Q_PROPERTY(bool DVHighlighted READ DVHighlighted WRITE setDVHighlighted)
public:
    // One member's row: the names of its three images, their side in points, its title text (already
    // looked up in its table), whether the title is also the standard title (the items made in code, which
    // the application finds by it) and the pad right of the title.
    struct Member {
        QString normalImage;
        QString highlightedImage;
        QString grayImage;
        int imageSize = 16;
        QString title;
        bool setsStandardTitle = false;
        int pad = 30;
    };

    ~DVStatusMenuItem() override;

    bool DVHighlighted() const { return highlighted_.load(); }
    void setDVHighlighted(bool highlighted) { highlighted_.store(highlighted); }
    const DVAttributedTitle& DVTitle() const { return title_; }
    void setDVTitle(const DVAttributedTitle& title) { title_ = title; }
    const DVAttributedTitle& DVHighlightedTitle() const { return highlightedTitle_; }
    void setDVHighlightedTitle(const DVAttributedTitle& title) { highlightedTitle_ = title; }
    const DVAttributedTitle& DVGrayTitle() const { return grayTitle_; }
    void setDVGrayTitle(const DVAttributedTitle& title) { grayTitle_ = title; }
    const QPixmap& DVImage() const { return image_; }
    void setDVImage(const QPixmap& image) { image_ = image; }
    const QPixmap& DVHighlightedImage() const { return highlightedImage_; }
    void setDVHighlightedImage(const QPixmap& image) { highlightedImage_ = image; }
    const QPixmap& DVGrayImage() const { return grayImage_; }
    void setDVGrayImage(const QPixmap& image) { grayImage_ = image; }

    // The item's view (owned by the item; null once a menu holding it was destroyed).
    DVStatusMenuItemView* view() const;
    // The menu that holds the item, or null.
    DVStatusMenu* menu() const;

protected:
    DVStatusMenuItem(const Member& member, QObject* parent);
    // Builds the look from the member's row and installs the view, sized to the measured title.
    void setUp(DVStatusMenuItemView* view);

private:
    friend class DVStatusMenu;
    void setMenu(DVStatusMenu* menu);

    Member member_;
    std::atomic<bool> highlighted_{false};
    DVAttributedTitle title_;
    DVAttributedTitle highlightedTitle_;
    DVAttributedTitle grayTitle_;
    QPixmap image_;
    QPixmap highlightedImage_;
    QPixmap grayImage_;
    QPointer<DVStatusMenuItemView> view_;
    QPointer<DVStatusMenu> menu_;
};
