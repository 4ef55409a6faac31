<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>Pinmark</name>
    <message>
        <source>外链共享</source>
        <translation>外鏈共享</translation>
    </message>
    <message>
        <source>内链共享</source>
        <translation>內鏈共享</translation>
    </message>
    <message>
        <source>收藏</source>
        <translation>收藏</translation>
    </message>
    <message>
        <source>取消收藏</source>
        <translation>取消收藏</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>預覽</translation>
    </message>
    <message>
        <source>发送到云盘</source>
        <translation>發送到雲盤</translation>
    </message>
</context>
</TS>
