<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>DVError</name>
    <message>
        <source>无法执行重命名操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>无法执行重命名操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</translation>
    </message>
    <message>
        <source>无法执行删除操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>无法执行删除操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</translation>
    </message>
    <message>
        <source>无法执行移动操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</source>
        <translation>无法执行移动操作，文件 “&lt;%@&gt;” 已被 &lt;%@&gt; 锁定</translation>
    </message>
    <message>
        <source>重命名失败，文件 “%@” 的格式已被管理员禁用</source>
        <translation>重命名失败，文件 “%@” 的格式已被管理员禁用</translation>
    </message>
    <message>
        <source>文件 “%@” 的格式已被禁止上传</source>
        <translation>文件 “%@” 的格式已被禁止上传</translation>
    </message>
    <message>
        <source>文件 “%@” 已大于%@文件大小的限制</source>
        <translation>文件 “%@” 已大于%@文件大小的限制</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行上传操作。</source>
        <translation>您未完成实名认证，无法执行上传操作。</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行上传操作。</source>
        <translation>该文档的创建者未完成实名认证，无法在其文档下执行上传操作。</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行重名操作。</source>
        <translation>您未完成实名认证，无法执行重名操作。</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行重命名操作。</source>
        <translation>该文档的创建者未完成实名认证，无法在其文档下执行重命名操作。</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行新建操作。</source>
        <translation>您未完成实名认证，无法执行新建操作。</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行新建操作。</source>
        <translation>该文档的创建者未完成实名认证，无法在其文档下执行新建操作。</translation>
    </message>
    <message>
        <source>您未完成实名认证，无法执行移动操作。</source>
        <translation>您未完成实名认证，无法执行移动操作。</translation>
    </message>
    <message>
        <source>该文档的创建者未完成实名认证，无法在其文档下执行移动操作。</source>
        <translation>该文档的创建者未完成实名认证，无法在其文档下执行移动操作。</translation>
    </message>
    <message>
        <source>立即认证</source>
        <translation>立即认证</translation>
    </message>
</context>
</TS>
