<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>MainMenu</name>
    <message>
        <source>Disk.title</source>
        <translation>打开网盘</translation>
    </message>
    <message>
        <source>Safari.title</source>
        <translation>打开网页版</translation>
    </message>
    <message>
        <source>Logout.title</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Exit.title</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Search.title</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>Setting.title</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Synchronization.title</source>
        <translation>传输列表</translation>
    </message>
</context>
</TS>
