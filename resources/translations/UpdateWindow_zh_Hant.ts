<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>UpdateWindow</name>
    <message>
        <source>当前版本已过期，请退出后重新登录。</source>
        <translation>目前版本已過期，請退出後重新登入。</translation>
    </message>
    <message>
        <source>发现新版本%@，是否需要更新？</source>
        <translation>發現新版本%@，是否需要更新？</translation>
    </message>
    <message>
        <source>当前版本%@</source>
        <translation>目前版本%@</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>以後再說</translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>正在更新，请稍候......</source>
        <translation>正在更新，請稍候......</translation>
    </message>
    <message>
        <source>软件更新</source>
        <translation>軟體更新</translation>
    </message>
</context>
</TS>
