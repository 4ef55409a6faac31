#pragma once
// The notice that the cache has been cleared: a small black window without title or window buttons,
// centred on the screen, with the picture "clearCachefinished" and the text "缓存已清除完成" (table
// "DVAlertClearCacheRemind"). Laid out by the interface file of the same name; the Chinese texts are
// shorter, so the window is 55 pixels narrower with them. Main thread only.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class DVSuccessClearCacheWindowController;
}

class DVSuccessClearCacheWindowController : public QWidget {
    Q_OBJECT
public:
    // Loads the interface file, then windowDidLoad.
    explicit DVSuccessClearCacheWindowController(QWidget* parent = nullptr);
    ~DVSuccessClearCacheWindowController() override;

    // The outlets set by the interface file.
    QLabel* imageSuccess() const { return imageSuccess_; }
    QLabel* txtSuccessClearCache() const { return txtSuccessClearCache_; }

    void windowDidLoad();
    // Styles the window and fills the picture and the text.
    void initialSuccessClearCacheWindow();

private:
    std::unique_ptr<Ui::DVSuccessClearCacheWindowController> ui_;
    QPointer<QLabel> imageSuccess_;
    QPointer<QLabel> txtSuccessClearCache_;
};
