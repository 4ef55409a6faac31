<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>MainMenu</name>
    <message>
        <source>Disk.title</source>
        <translation>Open Disk</translation>
    </message>
    <message>
        <source>Safari.title</source>
        <translation>Open Web Client</translation>
    </message>
    <message>
        <source>Logout.title</source>
        <translation>Sign Out</translation>
    </message>
    <message>
        <source>Exit.title</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Search.title</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Setting.title</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Synchronization.title</source>
        <translation>Transfers</translation>
    </message>
</context>
</TS>
