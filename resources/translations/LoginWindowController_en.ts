<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>LoginWindowController</name>
    <message>
        <source>LoginButtonTitle</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>LoginingButtonTitle</source>
        <translation>Signing In…</translation>
    </message>
    <message>
        <source>ThirdPartyButtonTitle</source>
        <translation>Sign In with Identity Service</translation>
    </message>
    <message>
        <source>ChangeLoginModeButtonTitle</source>
        <translation>Change Sign-In Method</translation>
    </message>
    <message>
        <source>Username.placeholderString</source>
        <translation>User Name</translation>
    </message>
    <message>
        <source>Password.placeholderString</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>RememberPasswordTitle</source>
        <translation>Remember Password</translation>
    </message>
    <message>
        <source>AutoLoginTitle</source>
        <translation>Sign In Automatically</translation>
    </message>
    <message>
        <source>NoKeyringTitle</source>
        <translation>Your sign-in cannot be kept safely</translation>
    </message>
    <message>
        <source>NoKeyringMessage</source>
        <translation>Dorvane keeps your sign-in in the desktop's keyring, but no Secret Service (such as GNOME Keyring or KeePassXC) is running. Install and start one, then sign in again.</translation>
    </message>
</context>
</TS>
