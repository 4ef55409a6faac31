#pragma once
// A folder made locally: a folder the user made where nothing is synchronised, the root's ".Trashes" and
// each category's ".localized" folder.
#include "store/FileSystem/DVItem.h"

class DVDirectory : public DVItem {
public:
    quint64 itemType() const override { return 4; }

    // A transient flag that nothing sets or reads so far.
    bool unremovable() const;
    void setUnremovable(bool v);
};
