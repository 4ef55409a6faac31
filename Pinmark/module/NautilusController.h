#pragma once
// The file manager's side of the extension's logic: a changed badge makes Nautilus ask the info provider
// again for that file, and the selection is the file list Nautilus handed the menu provider (kept with
// the menu items, for when one is chosen).
#include "Pinmark/FinderSyncController.h"

class NautilusController : public FinderSyncController {
public:
    void setBadgeChanged(const std::string& path) override;
    std::vector<std::string> selectedItemPaths() const override { return selection_; }
    void setSelection(std::vector<std::string> paths) { selection_ = std::move(paths); }

private:
    std::vector<std::string> selection_;
};
