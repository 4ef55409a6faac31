<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>您的客户端已离线，无法上传文档。</source>
        <translation>Your client is offline and cannot upload documents.</translation>
    </message>
    <message>
        <source>请检查网络状态后重试</source>
        <translation>Check your network connection and try again.</translation>
    </message>
    <message>
        <source>您的客户端已离线。</source>
        <translation>Your client is offline.</translation>
    </message>
    <message>
        <source>您的客户端已离线，无法下载文档。</source>
        <translation>Your client is offline and cannot download documents.</translation>
    </message>
    <message>
        <source>无法执行下载操作.</source>
        <translation>The download cannot be performed.</translation>
    </message>
    <message>
        <source>文档创建失败。</source>
        <translation>The document could not be created.</translation>
    </message>
    <message>
        <source>您不能在此位置上传文档</source>
        <translation>You cannot upload documents to this location.</translation>
    </message>
    <message>
        <source>目标文件夹不存在，可能其所在路径发生变更</source>
        <translation>The destination folder does not exist; its path may have changed.</translation>
    </message>
    <message>
        <source>无法执行下载操作</source>
        <translation>The download cannot be performed</translation>
    </message>
    <message>
        <source>路径"%@"不存在，可能其所在路径发生变更</source>
        <translation>The path "%@" does not exist; it may have changed.</translation>
    </message>
    <message>
        <source>无法执行上传操作</source>
        <translation>The upload cannot be performed</translation>
    </message>
    <message>
        <source>您对目标文件夹"%@"没有新建权限</source>
        <translation>You are not allowed to create items in the folder "%@"</translation>
    </message>
    <message>
        <source>文档名称不能包含下列任何字符：\ / : * ? " &lt; &gt; |</source>
        <translation>A document name cannot contain any of these characters: \ / : * ? " &lt; &gt; |</translation>
    </message>
    <message>
        <source>无法执行删除操作</source>
        <translation>The deletion cannot be performed</translation>
    </message>
    <message>
        <source>您对目标文件夹"%@"没有删除权限</source>
        <translation>You are not allowed to delete in the folder "%@"</translation>
    </message>
    <message>
        <source>您对目标文件夹"%@"没有下载权限</source>
        <translation>You are not allowed to download from the folder "%@"</translation>
    </message>
    <message>
        <source>无法执行收藏操作，您对文件夹"%@"没有显示权限</source>
        <translation>Cannot add to favourites: you are not allowed to view the folder "%@"</translation>
    </message>
    <message>
        <source>管理员已禁止此类客户端登陆</source>
        <translation>The administrator does not allow this kind of client to sign in</translation>
    </message>
    <message>
        <source>无法执行删除操作，您没有对发送文件箱目录的操作权限。</source>
        <translation>Cannot delete: you have no rights on the outbox folder.</translation>
    </message>
    <message>
        <source>无法执行重命名操作，您没有对发送文件箱目录的操作权限。</source>
        <translation>Cannot rename: you have no rights on the outbox folder.</translation>
    </message>
    <message>
        <source>无法执行移动操作，您没有对发送文件箱目录的操作权限。</source>
        <translation>Cannot move: you have no rights on the outbox folder.</translation>
    </message>
    <message>
        <source>无法执行此操作，文件正在上传。</source>
        <translation>This cannot be done while the file is uploading.</translation>
    </message>
    <message>
        <source>无法执行上传操作，您的账号已被冻结</source>
        <translation>Cannot upload: your account has been frozen</translation>
    </message>
    <message>
        <source>无法执行上传操作，该文档已被冻结</source>
        <translation>Cannot upload: this document has been frozen</translation>
    </message>
    <message>
        <source>无法执行重命名操作，您的账号已被冻结</source>
        <translation>Cannot rename: your account has been frozen</translation>
    </message>
    <message>
        <source>无法执行重命名操作，该文档已冻结</source>
        <translation>Cannot rename: this document is frozen</translation>
    </message>
    <message>
        <source>无法执行重命名操作，操作的对象类型不正确</source>
        <translation>Cannot rename: this kind of item cannot be renamed</translation>
    </message>
    <message>
        <source>无法执行移动操作，您的账号已被冻结</source>
        <translation>Cannot move: your account has been frozen</translation>
    </message>
    <message>
        <source>无法执行移动操作，该文档已被冻结</source>
        <translation>Cannot move: this document has been frozen</translation>
    </message>
    <message>
        <source>无法执行新建操作，您的账号已被冻结</source>
        <translation>Cannot create: your account has been frozen</translation>
    </message>
    <message>
        <source>无法执行新建操作，该文档已被冻结</source>
        <translation>Cannot create: this document has been frozen</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>您确定要移动文件夹 “&lt;%@&gt;” 吗？该文件夹下的某些子文件已被锁定，这些文件无法被移动，所在路径将保留。</source>
        <translation>Are you sure you want to move the folder “&lt;%@&gt;”? Some files in it are locked by others; they cannot be moved and stay where they are.</translation>
    </message>
    <message>
        <source>当前文件已被&lt;%@&gt;锁定，您将以只读方式打开。</source>
        <translation>The file is locked by &lt;%@&gt;; it will open read-only.</translation>
    </message>
    <message>
        <source>pwdcontrolInfo</source>
        <translation>Your password is managed by your administrator. Ask your administrator to change it.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>文件已下载，但无法放到目标位置。文件已保存在：%@</source>
        <translation>The file was downloaded but could not be put in its place. It was saved at: %@</translation>
    </message>
    <message>
        <source>链接地址无效</source>
        <translation>Invalid link address</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>Cannot open</translation>
    </message>
    <message>
        <source>链接地址已失效</source>
        <translation>The link has expired</translation>
    </message>
    <message>
        <source>无法开启链接共享</source>
        <translation>Cannot share by link</translation>
    </message>
    <message>
        <source>您的账号已被冻结</source>
        <translation>Your account has been frozen</translation>
    </message>
    <message>
        <source>无法进行权限配置</source>
        <translation>Cannot configure permissions</translation>
    </message>
    <message>
        <source>您没有共享个人文档权限</source>
        <translation>You are not allowed to share personal documents</translation>
    </message>
    <message>
        <source>您没有共享群组文档权限</source>
        <translation>You are not allowed to share group documents</translation>
    </message>
    <message>
        <source>您不是该文件所有者</source>
        <translation>You are not the owner of this file</translation>
    </message>
    <message>
        <source>文件未同步至服务器</source>
        <translation>The file has not been synchronised to the server yet</translation>
    </message>
    <message>
        <source>文件直传</source>
        <translation>Direct Upload</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Change Password</translation>
    </message>
    <message>
        <source>我的收藏</source>
        <translation>My Favorites</translation>
    </message>
    <message>
        <source>请安装云盘所需依赖库FUSE %@</source>
        <translation>Please install FUSE %@, which the cloud disk needs</translation>
    </message>
    <message>
        <source>现在安装</source>
        <translation>Install Now</translation>
    </message>
    <message>
        <source>暂不</source>
        <translation>Not Now</translation>
    </message>
    <message>
        <source>您有在Dorvane中打开的文件未关闭</source>
        <translation>You have files open in Dorvane</translation>
    </message>
    <message>
        <source>强制退出可能导致未保存的修改失效</source>
        <translation>Forcing the quit may lose unsaved changes</translation>
    </message>
    <message>
        <source>强制退出</source>
        <translation>Force Quit</translation>
    </message>
    <message>
        <source>取消退出</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>重命名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>覆盖</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>取消上传</source>
        <translation>Cancel Upload</translation>
    </message>
    <message>
        <source>目标位置已存在同名文档</source>
        <translation>A document with the same name already exists at the destination</translation>
    </message>
    <message>
        <source>选择重命名，当前文件夹将重命名为%@</source>
        <translation>Choose Rename to upload it as &quot;%@&quot;</translation>
    </message>
    <message>
        <source>合并上传</source>
        <translation>Merge Upload</translation>
    </message>
    <message>
        <source>选择重命名，当前文件夹自动重命名为%@</source>
        <translation>Choose Rename to upload the folder as &quot;%@&quot;</translation>
    </message>
    <message>
        <source>DVLogo</source>
        <translation>DVLogo</translation>
    </message>
    <message>
        <source>统一的文档云</source>
        <translation>One document cloud</translation>
    </message>
    <message>
        <source>用户协议</source>
        <translation>Terms of Use</translation>
    </message>
    <message>
        <source>打开云盘</source>
        <translation>Open the Volume</translation>
    </message>
    <message>
        <source>已阅读并同意用户协议</source>
        <translation>I have read and agree to the terms of use</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>服务器的回复无法识别。</source>
        <translation>The server's reply could not be read.</translation>
    </message>
    <message>
        <source>服务器没有及时响应，请稍后重试。</source>
        <translation>The server did not answer in time. Try again later.</translation>
    </message>
    <message>
        <source>无法与服务器建立安全连接。</source>
        <translation>A secure connection to the server could not be made.</translation>
    </message>
    <message>
        <source>无法连接到服务器，请检查服务器地址和端口。</source>
        <translation>Cannot connect to the server. Check its address and ports.</translation>
    </message>
    <message>
        <source>服务器设置</source>
        <translation>Server Settings</translation>
    </message>
    <message>
        <source>无法打开网页客户端</source>
        <translation>The web client cannot be opened</translation>
    </message>
    <message>
        <source>没有找到可以打开网页的浏览器。</source>
        <translation>No web browser was found to open it.</translation>
    </message>
    <message>
        <source>无法打开云盘</source>
        <translation>The disk cannot be opened</translation>
    </message>
    <message>
        <source>没有找到可以显示文件夹的文件管理器。</source>
        <translation>No file manager was found to show the folder.</translation>
    </message>
    <message>
        <source>没有找到云盘服务程序，请重新安装 Dorvane。</source>
        <translation>The disk service program is missing. Install Dorvane again.</translation>
    </message>
    <message>
        <source>查找定位</source>
        <translation>Find a Link</translation>
    </message>
    <message>
        <source>请输入内链地址或外链地址</source>
        <translation>Enter a document link or a web link</translation>
    </message>
    <message>
        <source>确认新密码：</source>
        <translation>Confirm:</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>旧密码：</source>
        <translation>Old password:</translation>
    </message>
    <message>
        <source>账号：</source>
        <translation>Account:</translation>
    </message>
    <message>
        <source>强密码提示</source>
        <translation>Use 8 to 100 characters with upper and lower case letters, digits and symbols.</translation>
    </message>
    <message>
        <source>弱密码提示</source>
        <translation>Use 6 to 100 characters.</translation>
    </message>
    <message>
        <source>旧密码不能为空。</source>
        <translation>Enter the old password.</translation>
    </message>
    <message>
        <source>新密码不能为空。</source>
        <translation>Enter a new password.</translation>
    </message>
    <message>
        <source>确认新密码不能为空。</source>
        <translation>Enter the new password once more.</translation>
    </message>
    <message>
        <source>两次输入的密码不一致。</source>
        <translation>The two new passwords differ.</translation>
    </message>
    <message>
        <source>新密码不能和旧密码相同。</source>
        <translation>The new password must differ from the old one.</translation>
    </message>
    <message>
        <source>修改成功</source>
        <translation>Password changed</translation>
    </message>
    <message>
        <source>账号已被锁定。</source>
        <translation>The account is locked.</translation>
    </message>
    <message>
        <source>新密码不符合要求。</source>
        <translation>The new password does not meet the requirements.</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>显示名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>用户角色</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>邮箱</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>配额空间</source>
        <translation>Quota</translation>
    </message>
    <message>
        <source>直属部门</source>
        <translation>Departments</translation>
    </message>
    <message>
        <source>文档审核员</source>
        <translation>Document reviewer</translation>
    </message>
    <message>
        <source>普通用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>账户</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>常用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>注销或退出时，自动清除所有缓存</source>
        <translation>Clear the whole cache when signing out or quitting</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>发布时间</source>
        <translation>Released January 2027</translation>
    </message>
    <message>
        <source>版权所有</source>
        <translation>© 2027 Valcrest. All rights reserved.</translation>
    </message>
    <message>
        <source>已使用%@G/共%@G</source>
        <translation>%@G of %@G used</translation>
    </message>
    <message>
        <source>请先使用账号和密码登录，再修改密码。</source>
        <translation>Sign in with your account and password first, then change the password.</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>传输列表</source>
        <translation>Transfers</translation>
    </message>
    <message>
        <source>正在上传</source>
        <translation>Uploading</translation>
    </message>
    <message>
        <source>同步完成</source>
        <translation>Synchronized</translation>
    </message>
    <message>
        <source>同步失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>未同步</source>
        <translation>Not synchronized</translation>
    </message>
    <message>
        <source>全部暂停</source>
        <translation>Pause all</translation>
    </message>
    <message>
        <source>全部开始</source>
        <translation>Start all</translation>
    </message>
    <message>
        <source>全部清除</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>全部重新上传</source>
        <translation>Upload all again</translation>
    </message>
    <message>
        <source>当前没有正在上传的文档~</source>
        <translation>Nothing is being uploaded.</translation>
    </message>
    <message>
        <source>当前没有同步完成的记录~</source>
        <translation>No synchronized operations yet.</translation>
    </message>
    <message>
        <source>当前没有同步失败的记录~</source>
        <translation>No failed operations.</translation>
    </message>
    <message>
        <source>当前没有未同步文档~</source>
        <translation>No documents wait to be synchronized.</translation>
    </message>
    <message>
        <source>共有 %ld 个任务正在上传</source>
        <translation>%ld uploads in progress</translation>
    </message>
    <message>
        <source>共有 %ld 个任务同步完成</source>
        <translation>%ld operations synchronized</translation>
    </message>
    <message>
        <source>共有 %ld 个任务同步失败</source>
        <translation>%ld operations failed</translation>
    </message>
    <message>
        <source>共有 %ld 个任务未同步</source>
        <translation>%ld documents not synchronized</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>等待上传</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>打开所在位置</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>重新上传</source>
        <translation>Upload again</translation>
    </message>
    <message>
        <source>当前路径不存在</source>
        <translation>The path does not exist</translation>
    </message>
    <message>
        <source>安装文件夹不可写，无法在此更新。请联系管理员安装新版本。</source>
        <translation>The install folder cannot be written, so Dorvane cannot update itself here. Ask your administrator to install the new version.</translation>
    </message>
    <message>
        <source>此服务器未启用 HTTPS，无法安全地下载更新。</source>
        <translation>This server does not use HTTPS, so the update cannot be downloaded safely.</translation>
    </message>
    <message>
        <source>无法连接服务器，请检查服务器设置。</source>
        <translation>Cannot reach the server. Check the server settings.</translation>
    </message>
    <message>
        <source>服务器给出的更新文件名无效。</source>
        <translation>The server gave an invalid name for the update file.</translation>
    </message>
    <message>
        <source>无法在下载文件夹中保存更新。</source>
        <translation>The update cannot be saved in the Downloads folder.</translation>
    </message>
    <message>
        <source>下载更新失败（HTTP 状态 %@）。</source>
        <translation>The update download failed (HTTP status %@).</translation>
    </message>
    <message>
        <source>下载的更新不完整或已损坏。</source>
        <translation>The downloaded update is incomplete or damaged.</translation>
    </message>
    <message>
        <source>更新文件不完整或含有不安全的内容，未安装。</source>
        <translation>The update file is incomplete or holds unsafe content; it was not installed.</translation>
    </message>
    <message>
        <source>无法启动更新程序，未安装。</source>
        <translation>The updater could not be started; nothing was installed.</translation>
    </message>
    <message>
        <source>发送至:</source>
        <translation>Send to:</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>将文档拖拽到此处进行上传</source>
        <translation>Drag documents here to upload them</translation>
    </message>
    <message>
        <source>拖拽文档到此处可以继续添加上传</source>
        <translation>Drag more documents here to add them</translation>
    </message>
    <message>
        <source>正在计算大小</source>
        <translation>Calculating size</translation>
    </message>
    <message>
        <source>共%@,%ld项</source>
        <translation>%@, %ld items</translation>
    </message>
    <message>
        <source>已添加至上传任务</source>
        <translation>Added to the uploads</translation>
    </message>
    <message>
        <source>点击查看同步详情</source>
        <translation>Click to see the transfer details</translation>
    </message>
</context>
</TS>
