<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DVError</name>
    <message>
        <source>无法执行重命名操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>Cannot rename: the file “&lt;%@&gt;” is locked by &lt;%@&gt;</translation>
    </message>
    <message>
        <source>无法执行删除操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>Cannot delete: the file “&lt;%@&gt;” is locked by &lt;%@&gt;</translation>
    </message>
    <message>
        <source>无法执行移动操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>Cannot move: the file “&lt;%@&gt;” is locked by &lt;%@&gt;</translation>
    </message>
    <message>
        <source>重命名失败，文件 “%@” 的格式已被管理员禁用</source>
        <translation>Rename failed: the administrator has disabled the format of the file “%@”</translation>
    </message>
    <message>
        <source>文件 “%@” 的格式已被禁止上传</source>
        <translation>Files of the format of “%@” may not be uploaded</translation>
    </message>
    <message>
        <source>文件 “%@” 已大于%@文件大小的限制</source>
        <translation>The file “%@” is larger than the size limit of %@</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行上传操作。</source>
        <translation>You have not completed real-name authentication and cannot upload.</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行上传操作。</source>
        <translation>The creator of this document has not completed real-name authentication: uploads into their documents are not possible.</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行重名操作。</source>
        <translation>You have not completed real-name authentication and cannot rename.</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行重命名操作。</source>
        <translation>The creator of this document has not completed real-name authentication: renaming in their documents is not possible.</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行新建操作。</source>
        <translation>You have not completed real-name authentication and cannot create items.</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行新建操作。</source>
        <translation>The creator of this document has not completed real-name authentication: creating items in their documents is not possible.</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行移动操作。</source>
        <translation>You have not completed real-name authentication and cannot move.</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行移动操作。</source>
        <translation>The creator of this document has not completed real-name authentication: moving in their documents is not possible.</translation>
    </message>
    <message>
        <source>立即认证</source>
        <translation>Authenticate now</translation>
    </message>
</context>
</TS>
