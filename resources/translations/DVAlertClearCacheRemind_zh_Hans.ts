<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>DVAlertClearCacheRemind</name>
    <message>
        <source>跳过之后所有相同的冲突提示</source>
        <translation>跳过之后所有相同的冲突提示</translation>
    </message>
    <message>
        <source>如果您使用的是公共电脑，建议您清除缓存，以保证数据安全</source>
        <translation>如果您使用的是公共电脑，建议您清除缓存，以保证数据安全</translation>
    </message>
    <message>
        <source>清除缓存</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>下次不再提示</source>
        <translation>下次不再提示</translation>
    </message>
    <message>
        <source>缓存已清除完成</source>
        <translation>缓存已清除完成</translation>
    </message>
</context>
</TS>
