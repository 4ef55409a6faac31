#pragma once
// What the extension's logic needs of the file manager, implemented by the module that the file manager
// loads (and by a recording stand-in in the tests).
#include <string>
#include <vector>

class FinderSyncController {
public:
    virtual ~FinderSyncController() = default;
    // The badge kept for the item at the full path changed (set or dropped): the file manager is to ask
    // for the item's badge again. Called on the main context.
    virtual void setBadgeChanged(const std::string& path) = 0;
    // The full paths of the selected items, in the file manager's order.
    virtual std::vector<std::string> selectedItemPaths() const = 0;
};
