<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>MainMenu</name>
    <message>
        <source>Disk.title</source>
        <translation>打開網盤</translation>
    </message>
    <message>
        <source>Safari.title</source>
        <translation>打開網頁版</translation>
    </message>
    <message>
        <source>Logout.title</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>Exit.title</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Search.title</source>
        <translation>搜尋</translation>
    </message>
    <message>
        <source>Setting.title</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Synchronization.title</source>
        <translation>傳輸列表</translation>
    </message>
</context>
</TS>
