<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>LoginWindowController</name>
    <message>
        <source>LoginButtonTitle</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>LoginingButtonTitle</source>
        <translation>正在登录…</translation>
    </message>
    <message>
        <source>ThirdPartyButtonTitle</source>
        <translation>第三方认证登录</translation>
    </message>
    <message>
        <source>ChangeLoginModeButtonTitle</source>
        <translation>切换登录方式</translation>
    </message>
</context>
</TS>
