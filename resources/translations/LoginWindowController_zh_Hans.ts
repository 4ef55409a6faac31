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
    <message>
        <source>Username.placeholderString</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password.placeholderString</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>RememberPasswordTitle</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>AutoLoginTitle</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>NoKeyringTitle</source>
        <translation>无法安全保存登录信息</translation>
    </message>
    <message>
        <source>NoKeyringMessage</source>
        <translation>Dorvane 把登录凭据保存在桌面的密钥环里，但当前没有可用的 Secret Service（例如 GNOME Keyring 或 KeePassXC）。请安装并启动其中一个，然后重新登录。</translation>
    </message>
</context>
</TS>
