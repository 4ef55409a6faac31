<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Messages</name>
    <message>
        <source>401001</source>
        <translation>Your session has ended. Please sign in again.</translation>
    </message>
    <message>
        <source>401003</source>
        <translation>The account or the password is wrong.</translation>
    </message>
    <message>
        <source>401004</source>
        <translation>Your sign-in has expired. Please sign in again.</translation>
    </message>
    <message>
        <source>401012</source>
        <translation>Your password has expired. Please change it.</translation>
    </message>
    <message>
        <source>401013</source>
        <translation>Please change your initial password at your first sign-in.</translation>
    </message>
    <message>
        <source>401017</source>
        <translation>Your password is not strong enough. Please change it.</translation>
    </message>
    <message>
        <source>401020</source>
        <translation>The account is locked. Please try again in 1 hour.</translation>
    </message>
    <message>
        <source>401026</source>
        <translation>The new password must differ from the old one.</translation>
    </message>
    <message>
        <source>401033</source>
        <translation>Your account has signed in on another device. Please sign in again.</translation>
    </message>
    <message>
        <source>401035</source>
        <translation>The new password does not follow the password rules.</translation>
    </message>
    <message>
        <source>401036</source>
        <translation>The administrator has disabled your account.</translation>
    </message>
    <message>
        <source>403002</source>
        <translation>You are not allowed to do this.</translation>
    </message>
    <message>
        <source>403031</source>
        <translation>The file is locked by another user.</translation>
    </message>
    <message>
        <source>403039</source>
        <translation>A file or folder of this name exists already.</translation>
    </message>
    <message>
        <source>403070</source>
        <translation>The file is larger than allowed.</translation>
    </message>
    <message>
        <source>403155</source>
        <translation>You have no rights on the outbox folder.</translation>
    </message>
    <message>
        <source>403171</source>
        <translation>Your account has been frozen.</translation>
    </message>
    <message>
        <source>403172</source>
        <translation>This document has been frozen.</translation>
    </message>
    <message>
        <source>403175</source>
        <translation>The file is locked by another user; this cannot be done.</translation>
    </message>
    <message>
        <source>403176</source>
        <translation>The file is locked by another user and cannot be moved.</translation>
    </message>
    <message>
        <source>403179</source>
        <translation>You have not completed real-name authentication.</translation>
    </message>
    <message>
        <source>403180</source>
        <translation>The creator of this document has not completed real-name authentication.</translation>
    </message>
    <message>
        <source>403181</source>
        <translation>Files of this format may not be uploaded.</translation>
    </message>
    <message>
        <source>403182</source>
        <translation>The administrator has disabled this file format.</translation>
    </message>
    <message>
        <source>404006</source>
        <translation>The document does not exist or has been deleted.</translation>
    </message>
    <message>
        <source>404027</source>
        <translation>Your account does not exist or has been deleted. Please contact the administrator.</translation>
    </message>
    <message>
        <source>LoginFailedBy</source>
        <translation>Sign-in failed: </translation>
    </message>
    <message>
        <source>AlertLoginFailedTitle</source>
        <translation>Sign-In Failed</translation>
    </message>
    <message>
        <source>AlertLoginFailedGo</source>
        <translation>Change Password</translation>
    </message>
    <message>
        <source>AlertLoginFailedBack</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>InputDomainError</source>
        <translation>The server's host name is not valid.</translation>
    </message>
    <message>
        <source>InputIPError</source>
        <translation>The server's IP address is not valid.</translation>
    </message>
    <message>
        <source>ServerConfigChecking</source>
        <translation>Checking the server…</translation>
    </message>
    <message>
        <source>ServerConfigFailed</source>
        <translation>Cannot connect to the server. Check its address and ports.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
