<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>ServerSettingWindowController</name>
    <message>
        <source>ConfirmBtnTitle</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>CancelBtnTitle</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>ServerAddressTitle</source>
        <translation>服务器地址</translation>
    </message>
    <message>
        <source>AppPortTitle</source>
        <translation>应用端口</translation>
    </message>
    <message>
        <source>DataPortTitle</source>
        <translation>数据端口</translation>
    </message>
</context>
</TS>
