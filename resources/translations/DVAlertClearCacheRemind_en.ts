<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DVAlertClearCacheRemind</name>
    <message>
        <source>跳过之后所有相同的冲突提示</source>
        <translation>Skip all later alerts like this one</translation>
    </message>
    <message>
        <source>如果您使用的是公共电脑，建议您清除缓存，以保证数据安全</source>
        <translation>If you are using a public computer, clear the cache to keep your data safe</translation>
    </message>
    <message>
        <source>清除缓存</source>
        <translation>Clear Cache</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>下次不再提示</source>
        <translation>Don't remind me again</translation>
    </message>
    <message>
        <source>缓存已清除完成</source>
        <translation>The cache has been cleared</translation>
    </message>
</context>
</TS>
