<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BackUpMessages</name>
    <message>
        <source>400000</source>
        <translation>The request holds a wrong value.</translation>
    </message>
    <message>
        <source>400003</source>
        <translation>The request is not valid.</translation>
    </message>
    <message>
        <source>400012</source>
        <translation>The name is not valid.</translation>
    </message>
    <message>
        <source>401001</source>
        <translation>The sign-in token is not valid.</translation>
    </message>
    <message>
        <source>403002</source>
        <translation>Not enough rights.</translation>
    </message>
    <message>
        <source>403014</source>
        <translation>The file has been uploaded already.</translation>
    </message>
    <message>
        <source>404000</source>
        <translation>The requested service does not exist.</translation>
    </message>
    <message>
        <source>501002</source>
        <translation>The server does not support this operation.</translation>
    </message>
</context>
</TS>
