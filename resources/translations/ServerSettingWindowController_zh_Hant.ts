<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>ServerSettingWindowController</name>
    <message>
        <source>ConfirmBtnTitle</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>CancelBtnTitle</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>ServerAddressTitle</source>
        <translation>伺服器位址</translation>
    </message>
    <message>
        <source>AppPortTitle</source>
        <translation>應用連接埠</translation>
    </message>
    <message>
        <source>DataPortTitle</source>
        <translation>資料連接埠</translation>
    </message>
</context>
</TS>
