#pragma once
// A file made locally (never uploaded), also the string files of a ".localized" folder.
#include "store/FileSystem/DVItem.h"

class DVFile : public DVItem {
public:
    quint64 itemType() const override { return 4; }
};
