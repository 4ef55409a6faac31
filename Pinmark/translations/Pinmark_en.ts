<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Pinmark</name>
    <message>
        <source>外链共享</source>
        <translation>Share by External Link</translation>
    </message>
    <message>
        <source>内链共享</source>
        <translation>Share by Internal Link</translation>
    </message>
    <message>
        <source>收藏</source>
        <translation>Add to Favorites</translation>
    </message>
    <message>
        <source>取消收藏</source>
        <translation>Remove from Favorites</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>发送到云盘</source>
        <translation>Send to Cloud Disk</translation>
    </message>
</context>
</TS>
