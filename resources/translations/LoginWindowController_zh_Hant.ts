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
</context>
</TS>
