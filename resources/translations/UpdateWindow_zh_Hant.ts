<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>UpdateWindow</name>
    <message>
        <source>当前版本已过期，请退出后重新登录。</source>
        <translation>目前版本已過期，請退出後重新登入。</translation>
    </message>
</context>
</TS>
