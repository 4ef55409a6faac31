/*
 * Supplies the default button title and passes an alert on to AlertPresenter, which queues it.
 */
#include "session/Alert.h"

#include "session/AlertPresenter.h"
#include "session/Localization.h"

QStringList Alert::buttonTitles() const
{
    // Looked up on each call and not stored, so the list itself stays empty.
    if (buttonTitles_.isEmpty())
        return {Localization::text(LocalizationDefaultTable, QStringLiteral("确定"))};
    return buttonTitles_;
}

AlertResponse Alert::runModal() const { return AlertPresenter::runModal(*this); }

void Alert::beginModal(Completion completion) const { AlertPresenter::beginModal(*this, std::move(completion)); }
