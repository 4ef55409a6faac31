<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>LoginWindowController</name>
    <message>
        <source>LoginButtonTitle</source>
        <translation>登入</translation>
    </message>
    <message>
        <source>LoginingButtonTitle</source>
        <translation>正在登入…</translation>
    </message>
    <message>
        <source>ThirdPartyButtonTitle</source>
        <translation>第三方認證登入</translation>
    </message>
    <message>
        <source>ChangeLoginModeButtonTitle</source>
        <translation>切換登入方式</translation>
    </message>
    <message>
        <source>Username.placeholderString</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>Password.placeholderString</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>RememberPasswordTitle</source>
        <translation>記住密碼</translation>
    </message>
    <message>
        <source>AutoLoginTitle</source>
        <translation>自動登入</translation>
    </message>
    <message>
        <source>NoKeyringTitle</source>
        <translation>無法安全保存登入資訊</translation>
    </message>
    <message>
        <source>NoKeyringMessage</source>
        <translation>Dorvane 把登入憑據保存在桌面的金鑰圈裡，但目前沒有可用的 Secret Service（例如 GNOME Keyring 或 KeePassXC）。請安裝並啟動其中一個，然後重新登入。</translation>
    </message>
</context>
</TS>
