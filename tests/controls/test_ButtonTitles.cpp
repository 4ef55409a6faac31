// Every key the buttons' title operations are given has its text in each language (these lookups take
// the key as an argument, so the source scan of the string tables cannot follow them).
#include "controls/ControlsLook.h"
#include "session/Localization.h"

#include <gtest/gtest.h>

TEST(ButtonTitles, EveryKeyHasItsTextInEveryLanguage)
{
    const std::pair<const char*, const char*> keys[] = {
        {"LoginWindowController", "LoginButtonTitle"},
        {"LoginWindowController", "LoginingButtonTitle"},
        {"LoginWindowController", "ThirdPartyButtonTitle"},
        {"ServerSettingWindowController", "ConfirmBtnTitle"},
        {"ServerSettingWindowController", "CancelBtnTitle"},
    };
    for (const auto language : {Localization::Language::SimplifiedChinese, Localization::Language::TraditionalChinese,
                                Localization::Language::English}) {
        Localization::setLanguage(language);
        for (const auto& [table, key] : keys) {
            SCOPED_TRACE(std::string(table) + " " + key + " " + Localization::fileSuffix(language).toStdString());
            const QString text = ControlsLook::tableText(QString::fromLatin1(table), QString::fromLatin1(key));
            EXPECT_FALSE(text.isEmpty());
            EXPECT_NE(text, QString::fromLatin1(key));
        }
    }
    Localization::setLanguage(std::nullopt);
}
