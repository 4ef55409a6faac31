<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>UpdateWindow</name>
    <message>
        <source>当前版本已过期，请退出后重新登录。</source>
        <translation>当前版本已过期，请退出后重新登录。</translation>
    </message>
</context>
</TS>
