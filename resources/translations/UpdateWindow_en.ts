<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>UpdateWindow</name>
    <message>
        <source>当前版本已过期，请退出后重新登录。</source>
        <translation>This version is out of date. Quit and sign in again.</translation>
    </message>
    <message>
        <source>发现新版本%@，是否需要更新？</source>
        <translation>Version %@ is available. Update now?</translation>
    </message>
    <message>
        <source>当前版本%@</source>
        <translation>Current version %@</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>Update Now</translation>
    </message>
    <message>
        <source>正在更新，请稍候......</source>
        <translation>Updating, please wait...</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>Software Update</translation>
    </message>
</context>
</TS>
