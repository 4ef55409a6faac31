<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ServerSettingWindowController</name>
    <message>
        <source>ConfirmBtnTitle</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>CancelBtnTitle</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ServerAddressTitle</source>
        <translation>Server Address</translation>
    </message>
    <message>
        <source>AppPortTitle</source>
        <translation>Application Port</translation>
    </message>
    <message>
        <source>DataPortTitle</source>
        <translation>Data Port</translation>
    </message>
</context>
</TS>
